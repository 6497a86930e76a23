// Direct video-memory access shared by the screen routines and the window store: the segment
// and retrace-wait switch of the routines that SET_VIDEO governs, the cell address rule, and
// the wait for a horizontal retrace on the adapter's status port.
#pragma once

#include <cstdint>

#include "pc/bios/bda.h"
#include "pc/machine.h"
#include "run/frame/module_state.h"

namespace qx::screen {

inline constexpr int kColumns = 80;
inline constexpr int kRowBytes = kColumns * 2;
inline constexpr int kPageBytes = 4096;

// True when the equipment word shows an 80-column monochrome adapter (bits 5-4 both set).
bool equipment_mono();
// The video segment the equipment word selects: B000h for monochrome, B800h otherwise.
std::uint16_t equipment_segment();

// The segment and wait switch that SET_VIDEO governs, shared by the screen routines and the
// window store. Inline, because every PRINT_AT asks for both.
struct VideoChoice {
  bool segment_known = false;
  std::uint16_t segment = 0;
  bool retrace_wait = true;
};
extern frame::ModuleState<VideoChoice> video_choice;

// Decides the segment from the equipment word (a monochrome adapter then also turns the retrace
// wait off); the first use of the routines below.
std::uint16_t decide_video_segment();

// The remembered segment of the SET_VIDEO routines; decided from the equipment word on first
// use.
inline std::uint16_t video_segment() {
  return video_choice->segment_known ? video_choice->segment : decide_video_segment();
}
// Whether cell copies wait for a retrace: the wait is on and the segment is not B000h.
inline bool copies_wait() {
  std::uint16_t segment = video_segment();
  return video_choice->retrace_wait && segment != pc::bda::kMonoVideoSegment;
}
// Whether frame lines and block moves wait: the wait is on and the segment is B800h.
inline bool frames_wait() {
  std::uint16_t segment = video_segment();
  return video_choice->retrace_wait && segment == pc::bda::kColourVideoSegment;
}

// Byte offset of (row, column) of a page, both from 1, in 16 bits as the CPU computes it: an
// address off the screen wraps within the segment rather than leaving it.
inline std::uint16_t cell_offset(int page, int row, int column) {
  return std::uint16_t(page * kPageBytes + (row - 1) * kRowBytes + (column - 1) * 2);
}

inline pc::Memory& memory() {
  return pc::machine().memory;
}

inline std::uint8_t read8(std::uint16_t segment, std::uint16_t offset) {
  return memory().read8(pc::FarPtr{segment, offset});
}
inline void write8(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) {
  memory().write8(pc::FarPtr{segment, offset}, value);
}
inline std::uint16_t read16(std::uint16_t segment, std::uint16_t offset) {
  return memory().read16(segment, offset);
}
inline void write16(std::uint16_t segment, std::uint16_t offset, std::uint16_t value) {
  memory().write16(segment, offset, value);
}

// Host pointer to n bytes at segment:offset when they lie one after another: neither the
// offset wraps within the segment nor the address at 1 MiB. Null otherwise.
inline std::uint8_t* contiguous(pc::Memory& memory, std::uint16_t segment, std::uint16_t offset,
                               std::uint32_t n) {
  std::uint32_t linear = (std::uint32_t(segment) << 4) + offset;
  if (std::uint32_t(offset) + n > 0x10000 || linear + n > pc::Memory::kSize) return nullptr;
  return memory.data() + linear;
}
inline std::uint8_t* contiguous(std::uint16_t segment, std::uint16_t offset, std::uint32_t n) {
  return contiguous(memory(), segment, offset, n);
}

// The wait that keeps a write to colour video memory from showing as snow. begin() returns
// with interrupts disabled at the start of a horizontal retrace; end() enables them again.
class Retrace {
 public:
  Retrace()
      : machine_(pc::machine()),
        port_(std::uint16_t(machine_.memory.read16(pc::bda::kSegment, pc::bda::kCrtcBase) +
                            pc::bda::kStatusPortOffset)) {}

  // Held for the whole routine, so that each write unit's port reads and cli/sti reach the
  // machine directly: they are the cost of a screen write while the wait is on.
  void begin() const {
    settle(true);                         // a retrace in progress may be too far gone for a write
    machine_.interrupts_enabled = false;  // cli
    settle(false);                        // the next one begins
  }
  void end() const { machine_.interrupts_enabled = true; }  // sti

 private:
  // Reads the status port while the retrace bit equals `in_retrace`. A port that never
  // changes (no adapter there) ends the wait after a bounded number of reads, not a hang, and
  // the later waits of this object do not read it again.
  void settle(bool in_retrace) const {
    for (int reads = 0; reads < kMaxReads && !dead_; ++reads)
      if (((machine_.port_in(port_) & pc::bda::kRetraceBit) != 0) != in_retrace) return;
    dead_ = true;
  }

  static constexpr int kMaxReads = 1024;
  pc::Machine& machine_;
  std::uint16_t port_;
  mutable bool dead_ = false;
};

// Writes one cell word, waiting for a retrace first when `wait` is set.
inline void put_cell(std::uint16_t segment, std::uint16_t offset, std::uint16_t cell, bool wait,
                     const Retrace& retrace) {
  if (wait) retrace.begin();
  write16(segment, offset, cell);
  if (wait) retrace.end();
}

}  // namespace qx::screen
