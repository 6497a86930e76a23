// The clock, the BIOS tick count and the speaker.
#include <gtest/gtest.h>

#include <memory>

#include "pc/console/console.h"
#include "pc/machine.h"
#include "qx/pc.h"
#include "support/testing.h"

namespace {

constexpr std::uint16_t kBda = 0x40;

// The count is two words, low at 6Ch and high at 6Eh. Noon is 000Ch and 0058h, so C0058h = 786520.
// The high word is widened before the shift so that its top bit cannot overflow a signed int.
std::uint32_t bda_ticks() {
  return qx::pc::peek16(kBda, 0x6C) | std::uint32_t(qx::pc::peek16(kBda, 0x6E)) << 16;
}

// Each test starts on a machine whose clock stands at noon, 43200 seconds, so the expected times
// and tick counts below are fixed numbers.
class ClockTest : public qx::testing::MachineTest {
  qx::pc::Settings machine_settings() override {
    qx::pc::Settings s;
    s.start_seconds = 12 * 3600;
    return s;
  }
};

TEST_F(ClockTest, TheTickCountFollowsTheVirtualClock) {
  EXPECT_DOUBLE_EQ(qx::pc::seconds_since_midnight(), 43200);
  EXPECT_EQ(bda_ticks(), qx::pc::timer_ticks());
  EXPECT_EQ(qx::pc::timer_ticks(), 786520u);  // noon: half of 1800B0h
  qx::pc::advance_clock(10);
  // Ten seconds at about 18.2065 ticks each add 182.07, and the fraction is dropped: 786520 + 182.
  EXPECT_EQ(bda_ticks(), 786702u);
  qx::pc::advance_clock(-5);  // time does not go back
  EXPECT_DOUBLE_EQ(qx::pc::seconds_since_midnight(), 43210);
}

TEST_F(ClockTest, MidnightWrapsAndSetsTheFlagThatServiceZeroClears) {
  qx::pc::advance_clock(12 * 3600 + 1);
  EXPECT_NEAR(qx::pc::seconds_since_midnight(), 1, 1e-6);
  EXPECT_EQ(qx::pc::peek8(kBda, 0x70), 1);
  qx::pc::Registers r;
  qx::pc::interrupt(0x1A, r);
  EXPECT_EQ(r.al(), 1);
  // CX:DX holds the ticks since midnight: one second is 18.2, cut to 18.
  EXPECT_EQ(std::uint32_t(r.cx) << 16 | r.dx, 18u);
  r = {};
  qx::pc::interrupt(0x1A, r);
  EXPECT_EQ(r.al(), 0);
  r = {};
  r.set_ah(0x02);
  qx::pc::interrupt(0x1A, r);
  // Service 02h gives the hour in CH and the seconds in DH, here 00:00:01.
  EXPECT_EQ(r.ch(), 0x00);
  EXPECT_EQ(r.dh(), 0x01);
}

TEST_F(ClockTest, TheSystemWaitMovesTheVirtualClock) {
  qx::pc::Registers r;
  r.ax = 0x8600;
  // CX:DX counts microseconds: 001E8480h is 2,000,000.
  r.cx = 0x001E, r.dx = 0x8480;  // two seconds
  qx::pc::interrupt(0x15, r);
  EXPECT_FALSE(r.cf);
  EXPECT_NEAR(qx::pc::seconds_since_midnight(), 43202, 1e-9);
  r = {};
  r.ax = 0xC000;  // not offered
  qx::pc::interrupt(0x15, r);
  EXPECT_TRUE(r.cf);
  EXPECT_EQ(r.ah(), 0x86);
}

// A console that only notes the tones it is given.
class ToneConsole : public qx::pc::Console {
 public:
  // Not owned: the vector must outlive the console, which writes to it on every tone.
  std::vector<std::pair<double, double>>* heard;
  explicit ToneConsole(std::vector<std::pair<double, double>>* h) : heard(h) {}
  void idle(qx::pc::Machine&, int) override {}
  bool wait_for_key(qx::pc::Machine&) override { return false; }
  void tone(qx::pc::Machine&, double hz, double seconds) override {
    heard->emplace_back(hz, seconds);
  }
  void status(qx::pc::Machine&, const char*) override {}
};

TEST_F(ClockTest, TonesAreKeptTakeTheirTimeAndReachTheConsole) {
  std::vector<std::pair<double, double>> heard;
  qx::pc::machine().set_console(std::make_unique<ToneConsole>(&heard));
  qx::pc::Registers r;
  r.ax = 0x0E07;  // BEL through the BIOS
  qx::pc::interrupt(0x10, r);
  // Detached before the first ASSERT, which may leave the test early and destroy the vector the
  // console points to.
  qx::pc::detach_console();
  ASSERT_EQ(qx::pc::tones().size(), 1u);
  // The beep lasts nine ticks, about 0.494 seconds, and the clock moves on by that much.
  EXPECT_NEAR(qx::pc::seconds_since_midnight(), 43200 + 9 / 18.2065, 1e-3);
  // The virtual clock does not silence the console: a person may be listening.
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_DOUBLE_EQ(heard[0].first, qx::pc::tones()[0].frequency_hz);
  EXPECT_NEAR(heard[0].second, 9 / 18.2065, 1e-3);
}

// Uses no fixture, since it resets the machine with its own settings.
TEST(RealClock, GivesTheHostTimeOfDay) {
  qx::pc::Settings s;
  s.virtual_clock = false;
  qx::pc::reset(s);
  double before = qx::pc::seconds_since_midnight();
  qx::pc::advance_clock(3600);
  double after = qx::pc::seconds_since_midnight();
  EXPECT_GE(before, 0);
  EXPECT_LT(before, 86400);
  EXPECT_TRUE(after - before < 60 || after < before);  // ignores the advance (or passed midnight)
  // Back to the default settings, so the host clock does not stay on for a later test.
  qx::pc::reset();
}

}  // namespace
