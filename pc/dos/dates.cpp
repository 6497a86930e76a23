// Dates and times: the machine's clock as DOS gives and sets it (2Ah-2Dh), and the date and time
// of an open file (57h), which are the host file's modification time.
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <tuple>

#include "pc/dos/dos.h"
#include "pc/machine.h"

namespace qx::pc {

namespace {
constexpr int kFirstYear = 1980, kLastYear = 2107;  // what the 7 bits of an entry's year hold
constexpr int kLastSetYear = 2099;                   // what 2Bh takes
}  // namespace

void dos_time(time_t t, std::uint16_t& time, std::uint16_t& date) {
  struct tm tm {};
  localtime_r(&t, &tm);
  int year = tm.tm_year + 1900;
  if (year < kFirstYear) {
    time = 0;
    date = (1 << 5) | 1;
    return;
  }
  if (year > kLastYear) year = kLastYear;
  time = std::uint16_t(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
  date = std::uint16_t((year - kFirstYear) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
}

time_t host_time(std::uint16_t time, std::uint16_t date) {
  struct tm tm {};
  tm.tm_year = (date >> 9) + kFirstYear - 1900;
  tm.tm_mon = ((date >> 5) & 0x0F) - 1;  // mktime carries a month or day out of range over
  tm.tm_mday = date & 0x1F;
  tm.tm_hour = time >> 11;
  tm.tm_min = (time >> 5) & 0x3F;
  tm.tm_sec = (time & 0x1F) * 2;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

void Dos::date_time(Registers& r) {
  using namespace std::chrono;
  Clock& clock = m_->clock;
  switch (r.ah()) {
    case 0x2A: {  // CX year, DH month, DL day, AL day of the week (0 = Sunday)
      sys_days day{days(clock.day())};
      year_month_day ymd(day);
      r.cx = std::uint16_t(int(ymd.year()));
      r.set_dh(std::uint8_t(unsigned(ymd.month())));
      r.set_dl(std::uint8_t(unsigned(ymd.day())));
      r.set_al(std::uint8_t(weekday(day).c_encoding()));
      return;
    }
    case 0x2B: {  // AL = 0 when the date was taken, FFh when it is not a date DOS keeps
      year_month_day ymd{year(r.cx), month(r.dh()), day(r.dl())};
      if (!ymd.ok() || r.cx < kFirstYear || r.cx > kLastSetYear) return r.set_al(0xFF);
      clock.set_day(sys_days(ymd).time_since_epoch().count());
      return r.set_al(0x00);
    }
    case 0x2C: {  // CH hours, CL minutes, DH seconds, DL hundredths
      double s = clock.seconds_since_midnight();
      auto whole = int(s);
      r.set_ch(std::uint8_t(whole / 3600));
      r.set_cl(std::uint8_t(whole / 60 % 60));
      r.set_dh(std::uint8_t(whole % 60));
      r.set_dl(std::uint8_t(std::min(99, int((s - whole) * 100))));
      return;
    }
    case 0x2D:
      if (r.ch() > 23 || r.cl() > 59 || r.dh() > 59 || r.dl() > 99) return r.set_al(0xFF);
      clock.set_seconds_since_midnight(r.ch() * 3600.0 + r.cl() * 60.0 + r.dh() + r.dl() / 100.0);
      return r.set_al(0x00);
    default:
      return;
  }
}

void Dos::file_date_time(Registers& r) {
  const std::initializer_list<std::uint16_t> allowed = {1, 6};
  OpenFile* f = file_of(r.bx);
  if (!f) return fail(r, dos_error::kInvalidHandle, allowed);
  if (r.al() > 1) return fail(r, dos_error::kInvalidFunction, allowed);
  if (r.al() == 0) {
    time_t when = std::time(nullptr);  // a device is always new
    struct stat st {};
    if (f->device == DeviceKind::None && ::fstat(f->fd, &st) == 0) when = st.st_mtime;
    dos_time(when, r.cx, r.dx);
    if (f->stamp) std::tie(r.cx, r.dx) = *f->stamp;
    return ok(r);
  }
  if (f->device == DeviceKind::None) {
    if (std::uint16_t e = check_transfer(*f, true)) return fail(r, e, allowed);
    f = file_of(r.bx);
    f->stamp = std::pair{r.cx, r.dx};
    const timespec times[2] = {{0, UTIME_OMIT}, {host_time(r.cx, r.dx), 0}};
    if (::futimens(f->fd, times) != 0) return fail(r, dos_error::kAccessDenied, allowed);
  }
  ok(r);
}

}  // namespace qx::pc
