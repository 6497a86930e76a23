// The machine's clock and the BIOS timer services over it.
#include "pc/clock.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>

#include "pc/bios/bda.h"
#include "pc/machine.h"

namespace qx::pc {

void Clock::reset(Machine& m, const Settings& s) {
  machine_ = &m;
  virtual_ = s.virtual_clock;
  double start = std::isfinite(s.start_seconds) ? s.start_seconds : 0;
  virtual_seconds_ = std::fmod(std::fabs(start), kSecondsPerDay);
  real_offset_seconds_ = 0;
  double unused;
  real_now(virtual_day_, unused);
  last_ticks_ = ticks();
  m.memory.write8(FarPtr{bda::kSegment, bda::kTimerOverflow}, 0);
  update_bios_data(m);

  // int 08h, the timer interrupt: the count, then the user hook int 1Ch. Nothing raises it
  // on its own; the vector is there for resident programs that chain to it.
  FarPtr timer = m.allocate_rom_entry(16);
  m.install_native(timer, [this, &m](Registers& r) {
    update_bios_data(m);
    m.interrupt(0x1C, r);
  });
  m.set_vector(0x08, timer);
  m.set_vector(0x1C, m.allocate_rom_entry(16));
  FarPtr tod = m.allocate_rom_entry(16);
  m.install_native(tod, [this, &m](Registers& r) { int1a(m, r); });
  m.set_vector(0x1A, tod);
  FarPtr system = m.allocate_rom_entry(16);
  m.install_native(system, [this, &m](Registers& r) { int15(m, r); });
  m.set_vector(0x15, system);
}

void Clock::real_now(std::int64_t& day, double& seconds) const {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  double now = double(ts.tv_sec) + ts.tv_nsec / 1e9 + real_offset_seconds_;
  std::time_t t = std::time_t(std::floor(now));
  std::tm local{};
  localtime_r(&t, &local);
  seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + (now - std::floor(now));
  day = std::chrono::sys_days(std::chrono::year_month_day(
                                  std::chrono::year(local.tm_year + 1900),
                                  std::chrono::month(unsigned(local.tm_mon + 1)),
                                  std::chrono::day(unsigned(local.tm_mday))))
            .time_since_epoch()
            .count();
}

double Clock::seconds_since_midnight() const {
  if (virtual_) return virtual_seconds_;
  std::int64_t day;
  double seconds;
  real_now(day, seconds);
  return seconds;
}

std::int64_t Clock::day() const {
  if (virtual_) return virtual_day_;
  std::int64_t day;
  double seconds;
  real_now(day, seconds);
  return day;
}

void Clock::set_day(std::int64_t day) {
  if (virtual_) {
    virtual_day_ = day;
    return;
  }
  real_offset_seconds_ += double(day - this->day()) * kSecondsPerDay;
}

void Clock::set_seconds_since_midnight(double seconds) {
  if (virtual_) {
    virtual_seconds_ = seconds;
  } else {
    real_offset_seconds_ += seconds - seconds_since_midnight();
  }
  // Set back is not a midnight passed.
  last_ticks_ = ticks();
  if (machine_) update_bios_data(*machine_);
}

std::uint32_t Clock::ticks() const {
  // The BIOS counts 1800B0h ticks a day, a hair fewer than the timer's 18.2065 a second give.
  auto t = static_cast<std::uint32_t>(seconds_since_midnight() * (kTicksPerDay / kSecondsPerDay));
  return t < kTicksPerDay ? t : kTicksPerDay - 1;
}

void Clock::advance(double seconds) {
  if (!virtual_ || !(seconds > 0) || !std::isfinite(seconds)) return;
  double total = virtual_seconds_ + seconds;
  bool past_midnight = total >= kSecondsPerDay;
  virtual_day_ += std::int64_t(std::floor(total / kSecondsPerDay));
  virtual_seconds_ = std::fmod(total, kSecondsPerDay);
  if (machine_) {
    if (past_midnight) machine_->memory.write8(FarPtr{bda::kSegment, bda::kTimerOverflow}, 1);
    update_bios_data(*machine_);
  }
}

void Clock::update_bios_data(Machine& m) {
  std::uint32_t now = ticks();
  // A count that went backwards on the real clock has passed midnight.
  if (!virtual_ && now < last_ticks_)
    m.memory.write8(FarPtr{bda::kSegment, bda::kTimerOverflow}, 1);
  last_ticks_ = now;
  m.memory.write16(bda::kSegment, bda::kTimerTicks, std::uint16_t(now));
  m.memory.write16(bda::kSegment, bda::kTimerTicks + 2, std::uint16_t(now >> 16));
}

void Clock::int1a(Machine& m, Registers& r) {
  update_bios_data(m);
  auto& mem = m.memory;
  switch (r.ah()) {
    case 0x00: {
      // CX:DX the count, AL the midnight flag, which the read clears.
      std::uint32_t t = ticks();
      r.cx = std::uint16_t(t >> 16);
      r.dx = std::uint16_t(t);
      r.set_al(mem.read8(FarPtr{bda::kSegment, bda::kTimerOverflow}));
      mem.write8(FarPtr{bda::kSegment, bda::kTimerOverflow}, 0);
      break;
    }
    case 0x02: {
      // The real-time clock in BCD: CH hours, CL minutes, DH seconds.
      auto bcd = [](int v) { return std::uint8_t((v / 10) << 4 | (v % 10)); };
      int s = int(seconds_since_midnight());
      r.set_ch(bcd(s / 3600));
      r.set_cl(bcd(s / 60 % 60));
      r.set_dh(bcd(s % 60));
      r.set_dl(0);
      r.cf = false;
      break;
    }
    default:
      break;
  }
}

void Clock::int15(Machine& m, Registers& r) {
  constexpr std::uint8_t kWait = 0x86, kUnsupported = 0x86;
  if (r.ah() != kWait) {
    r.set_ah(kUnsupported);
    r.cf = true;
    return;
  }
  // Wait CX:DX microseconds: the virtual clock moves on, the real one is waited out.
  double seconds = (std::uint32_t(r.cx) << 16 | r.dx) / 1e6;
  if (virtual_)
    advance(seconds);
  else
    std::this_thread::sleep_for(std::chrono::microseconds(std::uint32_t(r.cx) << 16 | r.dx));
  update_bios_data(m);
  r.cf = false;
}

}  // namespace qx::pc
