// The window store: saved screen rectangles in numbered slots of one memory area that begins
// at offset 0 of its own segment. All fields are 16-bit unsigned little-endian:
//
//   offset 0        capacity: the highest byte offset slot data may occupy
//   offset 2        n, the number of slots
//   offset 4k       slot k (1..n): offset of its data, 0 while the slot is not placed
//   offset 4k + 2   slot k: length of its data in bytes
//   offset 4 + 4n   start of the data area
//
// Invariants: placed slots form a prefix of the table (slot k + 1 is placed right after slot
// k when k first saves); slot data lies one slot after another in slot order without gaps, so
// growing a slot moves the later slots up and releasing bytes moves them down; a slot's length
// may exceed what it holds now.
#pragma once

#include <cstdint>

#include "qx/values.h"

namespace qx::windows {

enum Operation : Int { kPrepare = 0, kSave = 1, kRestore = 2, kRelease = 3, kFrameOnly = 4 };

enum Status : Int {
  kDone = 0,
  kNoStore = 1,           // the segment is 0
  kBadSlot = 2,           // slot outside 1..n; when preparing: no slots
  kSlotTooSmall = 3,      // restore: the rectangle needs more than the slot holds
  kSlotNotPlaced = 4,     // save: the slot's offset is 0
  kCapacityExceeded = 5,  // when preparing: capacity below 1,024
  kBadOperation = 10,
  kEmptyRectangle = 11,
};

inline constexpr std::uint16_t kMinCapacity = 1024;

// One operation on the store at `segment`; the arguments as WINDOW_STORE takes them.
Status window_store(std::uint8_t attribute, std::uint16_t segment, Int operation, Int page, Int top,
                    Int left, Int bottom, Int right, Int slot, Int capacity_or_style);

}  // namespace qx::windows
