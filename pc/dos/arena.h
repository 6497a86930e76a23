// The DOS memory arena: a chain of memory control blocks (MCBs) over conventional memory, from
// a low segment up to A000h, with allocate, free and resize as int 21h 48h, 49h and 4Ah do them.
//
// Layout of an MCB (one paragraph just below the block it describes):
//   00h  'M' (another block follows) or 'Z' (the last block)
//   01h  owner: the PSP segment of the owning program, 0000h free, 0008h DOS itself
//   03h  size of the block in paragraphs, not counting the MCB
//   08h  owner's program name, 8 bytes, zero padded if shorter
// Invariants of a sound chain: the blocks tile the arena without gaps (the next MCB lies at
// mcb + 1 + size), every signature is 'M' except the last, and the last block ends at the end
// of the arena. A walk that finds anything else reports the chain as destroyed (error 7).
#pragma once

#include <cstdint>
#include <string>

namespace qx::pc {

class Memory;

namespace dos_error {
inline constexpr std::uint16_t kInvalidFunction = 0x01;
inline constexpr std::uint16_t kFileNotFound = 0x02;
inline constexpr std::uint16_t kPathNotFound = 0x03;
inline constexpr std::uint16_t kTooManyOpenFiles = 0x04;
inline constexpr std::uint16_t kAccessDenied = 0x05;
inline constexpr std::uint16_t kInvalidHandle = 0x06;
inline constexpr std::uint16_t kArenaDestroyed = 0x07;
inline constexpr std::uint16_t kInsufficientMemory = 0x08;
inline constexpr std::uint16_t kInvalidBlock = 0x09;
inline constexpr std::uint16_t kInvalidAccess = 0x0C;
inline constexpr std::uint16_t kInvalidDrive = 0x0F;
inline constexpr std::uint16_t kRemoveCurrentDir = 0x10;
inline constexpr std::uint16_t kNoMoreFiles = 0x12;
inline constexpr std::uint16_t kWriteProtect = 0x13;
inline constexpr std::uint16_t kNotReady = 0x15;
inline constexpr std::uint16_t kGeneralFailure = 0x1F;
inline constexpr std::uint16_t kSharingViolation = 0x20;
inline constexpr std::uint16_t kInvalidDiskChange = 0x22;
inline constexpr std::uint16_t kFileExists = 0x50;
inline constexpr std::uint16_t kFailOnInt24 = 0x53;
}  // namespace dos_error

// The outcome of an arena call: error 0 and the value (a segment, or nothing), or a DOS error
// code with, for error 8, the largest size that could be had in value.
struct ArenaResult {
  std::uint16_t error = 0;
  std::uint16_t value = 0;
  bool ok() const { return error == 0; }
};

class Arena {
 public:
  static constexpr std::uint16_t kOwnerFree = 0x0000;
  static constexpr std::uint16_t kOwnerDos = 0x0008;

  // Makes one free block covering [first_mcb, end_segment).
  void reset(Memory& memory, std::uint16_t first_mcb, std::uint16_t end_segment);

  // First fit, as DOS's default strategy: the block is cut from the low end of the first free
  // block (after merging free neighbours) that is large enough.
  ArenaResult allocate(std::uint16_t paragraphs, std::uint16_t owner);
  // Frees the block whose data starts at segment (its MCB lies one paragraph lower).
  ArenaResult free(std::uint16_t segment);
  // Shrinks or grows a block in place. A grow that cannot be met still takes every free
  // paragraph behind the block and reports error 8 with that maximum, as DOS 3 to 6 do.
  ArenaResult resize(std::uint16_t segment, std::uint16_t paragraphs);
  // The largest free block, after merging free neighbours (0 when the chain is destroyed).
  std::uint16_t largest_free();
  void set_owner(std::uint16_t segment, std::uint16_t owner);
  // Writes the owner's name into a block's MCB.
  void set_name(std::uint16_t segment, const std::string& name);

  std::uint16_t first_mcb() const { return first_; }
  std::uint16_t end_segment() const { return end_; }

 private:
  struct Mcb {
    std::uint16_t segment;  // of the MCB itself
    std::uint8_t signature;
    std::uint16_t owner;
    std::uint16_t size;
  };
  Mcb read(std::uint16_t mcb) const;
  void write(const Mcb& m);
  // Reads the MCB at `at` and the segment of the one after it; false when it is not sound.
  bool sound(std::uint32_t at, Mcb& m, std::uint32_t& next) const;
  // Walks the chain from the first MCB, merging each run of free blocks into one. Returns false
  // when the chain is not sound.
  bool merge_free();
  // Finds the MCB of a block that starts at segment; false when none does or the chain is bad.
  bool find(std::uint16_t segment, Mcb& out, bool& chain_ok) const;
  // Splits a block so that it keeps `paragraphs`, the rest becoming a free block behind it.
  void split(Mcb& m, std::uint16_t paragraphs);

  Memory* memory_ = nullptr;
  std::uint16_t first_ = 0;
  std::uint16_t end_ = 0;
};

}  // namespace qx::pc
