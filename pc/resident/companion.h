// Companion: the optional resident companion on int 08h. At a reset it takes memory from
// DOS, lends all but its first paragraph to whoever asks, and hooks the timer interrupt with
// a handler that chains to the previous one.
//
// Layout of its DOS block: paragraph 0 holds its code, with the word 2342h at offset 0, the
// timer handler's entry at offset 2 and the service entry 3 bytes after it, at offset 5; the
// memory it lends starts at the next paragraph.
//
// Service entry (a far call): AX = function code, DX = data in; on return AX = function code,
// DX = data. Function 0 puts the size in bytes it lends in DX, function 23 the segment of that
// memory; any other function leaves DX and sets AX to FFFFh.
#pragma once

#include <cstdint>

#include "qx/pc.h"

namespace qx::pc {

class Machine;

class Companion {
 public:
  static constexpr std::uint16_t kSignature = 0x2342;
  static constexpr std::uint16_t kHandlerOffset = 2;
  static constexpr std::uint16_t kServiceOffset = kHandlerOffset + 3;
  static constexpr std::uint16_t kFunctionSize = 0;
  static constexpr std::uint16_t kFunctionSegment = 23;
  static constexpr std::uint16_t kUnknownFunction = 0xFFFF;

  // Loads the companion when the settings ask for it (and DOS has the memory); otherwise the
  // machine runs without one.
  void reset(Machine& machine, const Settings& settings);

  bool resident() const { return code_segment_ != 0; }
  // The segment of the memory it lends (0 when not resident).
  std::uint16_t lent_segment() const { return resident() ? code_segment_ + 1 : 0; }
  std::uint16_t lent_bytes() const { return lent_bytes_; }

 private:
  void serve(Registers& r) const;

  std::uint16_t code_segment_ = 0;
  std::uint16_t lent_bytes_ = 0;
  FarPtr previous_timer_{};
};

}  // namespace qx::pc
