// The program's data segment: 64 KB of emulated memory that the program owns for the whole run,
// taken from DOS (int 21h 48h) the first time the run needs it. An address that a program passes
// as a 16-bit integer (the data buffer of RM_CALL) is an offset in this segment. Buffers are
// placed here by place(), written and read by offset, and given back by release(); a Buffer does
// all three for one buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qx/values.h"

namespace qx::data {

// The data segment of this run. A program that wants it at the bottom of free memory asks for it
// at start-up. Run-time error 7 (out of memory) when DOS has no 64 KB block left.
std::uint16_t segment();

// Reserves `bytes` bytes (1 to 65,520) in the data segment, filled with zero bytes, and returns
// their offset as the integer that RM_CALL takes (offsets above 32,767 read as negative numbers).
// Run-time error 7 when no free run of that size is left, 5 for a size of 0 or above 65,520.
Int place(std::size_t bytes);

// Gives back the buffer placed at the offset; an offset that is not a placed buffer is ignored.
void release(Int offset);

// Copies bytes into and out of the data segment from an offset; offsets wrap within the segment
// as the processor's addressing does.
void write(Int offset, const Text& bytes);
Text read(Int offset, std::size_t length);

// One placed buffer, given back when the object goes (unless the machine was reset since: a new
// run has a new data segment).
class Buffer {
 public:
  explicit Buffer(std::size_t bytes);
  ~Buffer();
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  Int address() const { return offset_; }
  std::size_t size() const { return size_; }
  // The whole buffer, or its first n bytes.
  Text read() const { return data::read(offset_, size_); }
  Text read(std::size_t n) const { return data::read(offset_, n < size_ ? n : size_); }
  // Writes bytes from the buffer's start, at most its size.
  void write(const Text& bytes) const;

 private:
  Int offset_;
  std::size_t size_;
  std::uint64_t run_;
};

}  // namespace qx::data
