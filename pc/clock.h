// Clock: the time of day and the timer ticks (18.2 a second), from the host clock or from a
// virtual clock that only waiting and tones move on.
#pragma once

#include <cstdint>

#include "qx/pc.h"

namespace qx::pc {

class Machine;

class Clock {
 public:
  static constexpr double kTicksPerSecond = 1193182.0 / 65536.0;  // 18.2065
  static constexpr double kSecondsPerDay = 86400.0;

  void reset(Machine& machine, const Settings& settings);

  bool is_virtual() const { return virtual_; }
  // Seconds since midnight, 0 <= s < 86400.
  double seconds_since_midnight() const;
  // Timer ticks since midnight, as the BIOS keeps them at 0040:006C.
  std::uint32_t ticks() const;
  // Moves the virtual clock on (wrapping at midnight); the real clock ignores it.
  void advance(double seconds);

 private:
  bool virtual_ = true;
  double virtual_seconds_ = 0;
};

}  // namespace qx::pc
