/*
 * Tests how a program talks to a resident companion that hooks the timer interrupt and lends it
 * memory. RESIDENT_CALL, also reached as routine 8, passes a function number and a data word and
 * gets both back changed. The machine is reset with or without the companion before each check, as
 * its presence is fixed by the settings.
 */
#include <gtest/gtest.h>

#include "pc/machine.h"
#include "qx/call.h"
#include "qx/routines/windows.h"
#include "support/testing.h"

namespace {

using qx::Int;

constexpr std::uint16_t kLentBytes = 6000;

qx::pc::Settings with_companion(bool resident) {
  qx::pc::Settings s;
  s.companion = resident;
  s.companion_bytes = kLentBytes;
  return s;
}

// DOS function 25h sets the vector named in AL to DS:DX, as a real program would hook the timer.
void set_timer_vector(qx::pc::FarPtr p) {
  qx::pc::Registers r;
  r.set_ah(0x25);
  r.set_al(0x08);
  r.ds = p.segment;
  r.dx = p.offset;
  qx::pc::interrupt(0x21, r);
}

TEST(ResidentCall, PassesFunctionAndDataToTheCompanion) {
  struct Case {
    const char* what;
    bool resident;
    Int function, data;
    Int function_after, data_after;  // data -2: the companion's lent segment
  };
  // Function 0 returns the lent size and 23 the lent segment; a function not served comes back as
  // -1. Without a companion the function becomes 1 and the data stays.
  const Case cases[] = {
      {"absent, function 23", false, 23, 1234, 1, 1234},
      {"absent, function 0", false, 0, 55, 1, 55},
      {"size", true, 0, 55, 0, Int(kLentBytes)},
      {"segment", true, 23, 0, 23, -2},
      {"a function it does not serve", true, 7, 99, -1, 99},
  };
  for (const auto& c : cases) {
    qx::pc::reset(with_companion(c.resident));
    Int function = c.function, data = c.data;
    qx::call(8, function, data);
    EXPECT_EQ(function, c.function_after) << c.what;
    // The segment is known only after the reset, so the table holds -2 in its place.
    Int want = c.data_after == -2 ? Int(qx::pc::machine().companion.lent_segment()) : c.data_after;
    EXPECT_EQ(data, want) << c.what;
  }
}

TEST(ResidentCall, TheLentMemoryIsTakenFromDos) {
  auto largest_free = [] {
    qx::pc::Registers r;
    r.set_ah(0x48);
    // No block of 0xFFFF paragraphs can be had, so DOS refuses and returns the largest free size
    // in BX.
    r.bx = 0xFFFF;
    qx::pc::interrupt(0x21, r);
    return int(r.bx);
  };
  qx::pc::reset(with_companion(false));
  const int without = largest_free();
  qx::pc::reset(with_companion(true));
  // 6000 bytes are 375 paragraphs, and DOS needs one more for the block's header, so at least 376
  // must be gone.
  EXPECT_LE(largest_free(), without - (kLentBytes + 15) / 16 - 1);
  EXPECT_NE(qx::pc::machine().companion.lent_segment(), 0);
}

TEST(ResidentCall, AProgramHookingTheTimerAfterTheCompanionHidesIt) {
  qx::pc::reset(with_companion(true));
  const qx::pc::FarPtr companion = qx::pc::get_vector(0x08);
  const qx::pc::FarPtr hook = qx::pc::allocate_rom_entry(16);
  // The hook passes each tick on, so the companion keeps running, but it is found only while the
  // vector points directly at it.
  qx::pc::install_native(hook,
                         [companion](qx::pc::Registers& r) { qx::pc::far_call(companion, r); });
  set_timer_vector(hook);
  Int function = 0, data = 7;
  qx::RESIDENT_CALL(function, data);
  EXPECT_EQ(function, 1);
  EXPECT_EQ(data, 7);
  set_timer_vector(companion);
  function = 0;
  qx::RESIDENT_CALL(function, data);
  EXPECT_EQ(function, 0);
  EXPECT_EQ(data, Int(kLentBytes));
}

TEST(ResidentCall, TheCompanionChainsTheTimerInterrupt) {
  qx::pc::reset(with_companion(true));
  int user_ticks = 0;
  const qx::pc::FarPtr user = qx::pc::allocate_rom_entry(16);
  qx::pc::install_native(user, [&](qx::pc::Registers&) { ++user_ticks; });
  qx::pc::set_vector(0x1C, user);  // the BIOS timer handler calls int 1Ch
  qx::pc::Registers r;
  // The tick must pass through the companion to the BIOS handler, which then raises int 1Ch.
  qx::pc::interrupt(0x08, r);
  EXPECT_EQ(user_ticks, 1);
}

}  // namespace
