#include "pc/clock.h"

#include <cmath>
#include <ctime>

#include "pc/machine.h"

namespace qx::pc {

void Clock::reset(Machine&, const Settings& s) {
  virtual_ = s.virtual_clock;
  virtual_seconds_ = std::fmod(std::fabs(s.start_seconds), kSecondsPerDay);
}

double Clock::seconds_since_midnight() const {
  if (virtual_) return virtual_seconds_;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::time_t t = ts.tv_sec;
  std::tm local{};
  localtime_r(&t, &local);
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + ts.tv_nsec / 1e9;
}

std::uint32_t Clock::ticks() const {
  return static_cast<std::uint32_t>(seconds_since_midnight() * kTicksPerSecond);
}

void Clock::advance(double seconds) {
  if (!virtual_ || !(seconds > 0)) return;
  virtual_seconds_ = std::fmod(virtual_seconds_ + seconds, kSecondsPerDay);
}

}  // namespace qx::pc
