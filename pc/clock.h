// Clock: the time of day and the timer ticks (18.2 a second), from the host clock or from a
// virtual clock that only waiting and tones move on. The BIOS tick count at 0040:006C follows
// the clock: at once when the virtual clock moves, at each keyboard or time-of-day call for the
// real one. Also the BIOS timer services: int 08h (which chains to int 1Ch), int 1Ah and the
// wait of int 15h 86h.
#pragma once

#include <cstdint>

#include "qx/pc.h"

namespace qx::pc {

class Machine;

class Clock {
 public:
  static constexpr double kTicksPerSecond = 1193182.0 / 65536.0;  // 18.2065
  static constexpr double kSecondsPerDay = 86400.0;
  // The count at midnight, where it starts again (1800B0h).
  static constexpr std::uint32_t kTicksPerDay = 0x1800B0;

  void reset(Machine& machine, const Settings& settings);

  bool is_virtual() const { return virtual_; }
  // Seconds since midnight, 0 <= s < 86400.
  double seconds_since_midnight() const;
  // The date: days since 1 January 1970 in the local calendar. The virtual clock starts on the
  // host's date and moves it on each time it passes midnight.
  std::int64_t day() const;
  // Sets the date or the time of day. The host's own clock is never changed: the real clock
  // keeps the difference and goes on from there.
  void set_day(std::int64_t day);
  void set_seconds_since_midnight(double seconds);
  // Timer ticks since midnight, as the BIOS keeps them at 0040:006C.
  std::uint32_t ticks() const;
  // Moves the virtual clock on (wrapping at midnight, which sets the BIOS's midnight flag);
  // the real clock ignores it.
  void advance(double seconds);
  // Brings the tick count and the midnight flag in the BIOS data area up to date.
  void update_bios_data(Machine& machine);

 private:
  void int1a(Machine& machine, Registers& r);
  void int15(Machine& machine, Registers& r);

  Machine* machine_ = nullptr;
  bool virtual_ = true;
  double virtual_seconds_ = 0;
  std::int64_t virtual_day_ = 0;
  double real_offset_seconds_ = 0;  // what DOS set, less the host's clock
  // The real clock's local time now, with the offset.
  void real_now(std::int64_t& day, double& seconds) const;
  std::uint32_t last_ticks_ = 0;
};

}  // namespace qx::pc
