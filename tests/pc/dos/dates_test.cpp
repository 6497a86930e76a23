// Dates and times: the machine's clock through 2Ah-2Dh (the virtual clock's date moving on at
// midnight), and a file's date and time through 57h.
#include <sys/stat.h>

#include <cmath>
#include <ctime>

#include "dos_fixture.h"

namespace {

using namespace dos_test;

// The defaulted comparison takes in the weekday, so a comparison of dates also checks the day of
// the week DOS worked out. It counts from 0 for Sunday: 28 February 2024, a Wednesday, has 3.
struct Date {
  int year, month, day, weekday;
  bool operator==(const Date&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Date& d) {
  return o << d.year << "-" << d.month << "-" << d.day << " (" << d.weekday << ")";
}

Date get_date() {
  Registers r;
  r.set_ah(0x2A);
  r = dos(r);
  return {r.cx, r.dh(), r.dl(), r.al()};
}
// Returns AL: 0 when DOS took the date, 0xFF when it refused it. The casts keep only the low bits,
// so a month of 257 would reach DOS as 1; test values must fit their registers.
std::uint8_t set_date(int year, int month, int day) {
  Registers r;
  r.set_ah(0x2B);
  r.cx = std::uint16_t(year);
  r.set_dh(std::uint8_t(month));
  r.set_dl(std::uint8_t(day));
  return dos(r).al();
}
// "hh:mm:ss.cc"
std::string get_time() {
  Registers r;
  r.set_ah(0x2C);
  r = dos(r);
  char text[16];
  // Each register holds at most 255, so even nonsense from DOS gives at most 15 characters, which
  // with the ending zero just fill the buffer.
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%02d", r.ch(), r.cl(), r.dh(), r.dl());
  return text;
}
std::uint8_t set_time(int h, int m, int s, int cs) {
  Registers r;
  r.set_ah(0x2D);
  r.set_ch(std::uint8_t(h));
  r.set_cl(std::uint8_t(m));
  r.set_dh(std::uint8_t(s));
  r.set_dl(std::uint8_t(cs));
  return dos(r).al();
}

class DatesTest : public DosTest {};

TEST_F(DatesTest, TheVirtualClocksDateMovesOnAtMidnight) {
  EXPECT_EQ(set_date(2024, 2, 28), 0);
  EXPECT_EQ(set_time(23, 59, 59, 50), 0);
  EXPECT_EQ(get_date(), (Date{2024, 2, 28, 3}));
  EXPECT_EQ(get_time(), "23:59:59.50");
  // One second on from 23:59:59.50 is 00:00:00.50. The day after 28 February is the 29th, as 2024
  // is a leap year.
  qx::pc::advance_clock(1);
  EXPECT_EQ(get_date(), (Date{2024, 2, 29, 4}));
  EXPECT_EQ(get_time(), "00:00:00.50");
  qx::pc::advance_clock(2 * 86400.0);  // a long wait passes two midnights
  EXPECT_EQ(get_date(), (Date{2024, 3, 2, 6}));
  EXPECT_EQ(set_date(1999, 12, 31), 0);
  EXPECT_EQ(set_time(23, 59, 59, 99), 0);
  // Two hundredths past 23:59:59.99 carry through every field at once: second, minute, hour, day,
  // month and year.
  qx::pc::advance_clock(0.02);
  EXPECT_EQ(get_date(), (Date{2000, 1, 1, 6}));
  // The time DOS gives is the BIOS's too.
  EXPECT_EQ(set_time(12, 0, 0, 0), 0);
  // Noon is 43,200 seconds, about 786,521 ticks since midnight; the margin of 2 allows for
  // rounding.
  EXPECT_NEAR(qx::pc::timer_ticks(), 12 * 3600 * 18.2065, 2);
}

// A good date and time are set first, so that a refused call which stored part of its values would
// show at the end.
TEST_F(DatesTest, WhatIsNotADateOrATimeIsRefusedAndChangesNothing) {
  ASSERT_EQ(set_date(2001, 6, 15), 0);
  ASSERT_EQ(set_time(8, 30, 0, 0), 0);
  struct Case {
    int year, month, day;
  };
  // Years run from 1980 to 2099, so 1979 and 2100 lie just outside. The others have a month or a
  // day that does not exist, such as 29 February in 2023.
  for (Case c : {Case{2023, 2, 29}, Case{1979, 12, 31}, Case{2100, 1, 1}, Case{2001, 13, 1},
                 Case{2001, 0, 1}, Case{2001, 4, 31}, Case{2001, 1, 0}})
    EXPECT_EQ(set_date(c.year, c.month, c.day), 0xFF) << c.year << "-" << c.month << "-" << c.day;
  struct Time {
    int h, m, s, cs;
  };
  // Each case puts one field just past its highest value and leaves the rest at zero, so a missing
  // check on that field cannot hide.
  for (Time t : {Time{24, 0, 0, 0}, Time{0, 60, 0, 0}, Time{0, 0, 60, 0}, Time{0, 0, 0, 100}})
    EXPECT_EQ(set_time(t.h, t.m, t.s, t.cs), 0xFF) << t.h << ":" << t.m << ":" << t.s;
  EXPECT_EQ(get_date(), (Date{2001, 6, 15, 5}));
  EXPECT_EQ(get_time(), "08:30:00.00");
  EXPECT_EQ(set_date(2099, 12, 31), 0);  // the last date DOS takes
}

class RealClockDatesTest : public DosTest {
 protected:
  qx::pc::Settings machine_settings() override {
    qx::pc::Settings s = DosTest::machine_settings();
    // The clock now runs by itself between calls, so these tests cannot expect exact times.
    s.virtual_clock = false;
    return s;
  }
};

TEST_F(RealClockDatesTest, TheHostClockIsReadAndASetDateGoesOnFromThere) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  Date today = get_date();
  EXPECT_EQ(today.year, local.tm_year + 1900);
  EXPECT_EQ(today.month, local.tm_mon + 1);
  EXPECT_EQ(today.weekday, local.tm_wday);
  ASSERT_EQ(set_date(1995, 7, 4), 0);
  Date set = get_date();
  EXPECT_EQ(set.year, 1995);
  EXPECT_EQ(set.month, 7);
  // Midnight may pass between setting the date and reading it. The day is then the 5th, a
  // Wednesday, which is 3.
  EXPECT_EQ(set.weekday, (set.day == 4 ? 2 : 3)) << "4 July 1995 was a Tuesday";
  ASSERT_EQ(set_time(10, 0, 0, 0), 0);
  // Only hours and minutes are compared, as the seconds may have moved on since the call.
  EXPECT_EQ(get_time().substr(0, 5), "10:00");
  EXPECT_EQ(get_date().year, 1995);
}

TEST_F(DatesTest, AFilesDateAndTimeAreTheHostFilesAndStayOverLaterWrites) {
  std::uint16_t h = create("STAMP.TXT");
  write(h, "one");
  // AL 1 sets the stamp from CX and DX, and AL 0 returns it in the same registers, ignoring the
  // two defaults.
  auto stamp = [](std::uint16_t handle, std::uint8_t al, std::uint16_t time = 0,
                  std::uint16_t date = 0) {
    Registers r;
    r.set_ah(0x57);
    r.set_al(al);
    r.bx = handle;
    r.cx = time;
    r.dx = date;
    return dos(r);
  };
  // 3 February 2001, 04:05:06.
  const std::uint16_t time = 4 << 11 | 5 << 5 | 3, date = (2001 - 1980) << 9 | 2 << 5 | 3;
  // Seconds are kept in units of two, so the 3 stands for 6 seconds, and years count from 1980, so
  // 2001 is 21. The words are 0x20A3 and 0x2A43.
  EXPECT_FALSE(stamp(h, 1, time, date).cf);
  write(h, "two");  // a later write does not move the date that was set
  Registers r = stamp(h, 0);
  EXPECT_EQ(r.cx, time);
  EXPECT_EQ(r.dx, date);
  close(h);
  struct stat st {};
  ASSERT_EQ(::stat((c_.path() / "STAMP.TXT").c_str(), &st), 0);
  std::tm local{};
  // DOS stamps carry no time zone; they must match the host file's time as local time.
  localtime_r(&st.st_mtime, &local);
  EXPECT_EQ(local.tm_year + 1900, 2001);
  EXPECT_EQ(local.tm_mon + 1, 2);
  EXPECT_EQ(local.tm_mday, 3);
  EXPECT_EQ(local.tm_hour, 4);
  EXPECT_EQ(local.tm_min, 5);
  EXPECT_EQ(local.tm_sec, 6);
  // Opened again, the file shows it, as find first does.
  h = open("STAMP.TXT", 0);
  r = stamp(h, 0);
  EXPECT_EQ(r.cx, time);
  EXPECT_EQ(r.dx, date);
  // AL 2 is no known subfunction, which is error 1; handle 19 is not open, which is error 6.
  EXPECT_EQ(describe(stamp(h, 2)), "error 1");
  EXPECT_EQ(describe(stamp(19, 0)), "error 6");
  close(h);
}

}  // namespace
