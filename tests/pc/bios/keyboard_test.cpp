// BIOS keyboard: the ring buffer, the standard and enhanced reads, shift bytes, Ctrl+Break.
#include <gtest/gtest.h>

#include <cstdio>

#include "qx/pc.h"
#include "support/testing.h"

namespace {

using qx::pc::Registers;
constexpr std::uint16_t kBda = 0x40;

Registers int16(std::uint8_t fn, std::uint16_t cx = 0) {
  Registers r;
  r.set_ah(fn);
  r.cx = cx;
  qx::pc::interrupt(0x16, r);
  return r;
}

std::string hex(std::uint16_t w) {
  char b[8];
  std::snprintf(b, sizeof b, "%04X", w);
  return b;
}

class KeyboardTest : public qx::testing::MachineTest {};

TEST_F(KeyboardTest, StandardAndEnhancedReadsOfEachKind) {
  constexpr int kSkipped = -1;
  struct Case {
    std::uint16_t word;
    int standard;  // what 00h gives, or kSkipped
    std::uint16_t enhanced;
  };
  const Case cases[] = {
      {0x1E61, 0x1E61, 0x1E61},    // a
      {0x48E0, 0x4800, 0x48E0},    // grey Up
      {0x77E0, 0x7700, 0x77E0},    // Ctrl+grey Home
      {0xE00D, 0x1C0D, 0xE00D},    // grey Enter
      {0xE00A, 0x1C0A, 0xE00A},    // Ctrl+grey Enter
      {0xE02F, 0x352F, 0xE02F},    // grey /
      {0xE041, 0x3541, 0xE041},    // E0h scan with any other character: grey /'s scan
      {0x4CF0, kSkipped, 0x4C00},  // an enhanced-only word below 85h
      {0x8561, kSkipped, 0x8561},  // above 84h the character does not matter
      {0x8500, kSkipped, 0x8500},  // F11
      {0x8DE0, kSkipped, 0x8DE0},  // Ctrl+grey Up
      {0x01F0, kSkipped, 0x0100},  // Alt+Esc
      {0x00E0, 0x00E0, 0x00E0},    // alpha composed with Alt on the keypad
      {0x00F0, 0x00F0, 0x00F0},    // the same for F0h
      {0x0000, 0x0000, 0x0000},    // Ctrl+Break
      {0x8400, 0x8400, 0x8400},    // Ctrl+PgUp, the last standard scan code
  };
  constexpr std::uint16_t kAfter = 0x011B;
  for (const auto& c : cases) {
    SCOPED_TRACE(hex(c.word));
    for (std::uint8_t fn : {0x00, 0x10}) {
      int16(0x05, c.word);
      int16(0x05, kAfter);
      std::uint16_t expected = fn == 0x10               ? c.enhanced
                               : c.standard == kSkipped ? kAfter
                                                        : std::uint16_t(c.standard);
      // The peek reports what the read then takes.
      Registers peek = int16(fn + 1);
      EXPECT_FALSE(peek.zf);
      EXPECT_EQ(hex(peek.ax), hex(expected));
      EXPECT_EQ(hex(int16(fn).ax), hex(expected));
      if (expected != kAfter) {
        EXPECT_EQ(hex(int16(fn).ax), hex(kAfter));
      }
      EXPECT_TRUE(int16(fn + 1).zf);
    }
  }
}

TEST_F(KeyboardTest, PeekLeavesTheKeyAndAnEmptyBufferSetsZero) {
  EXPECT_TRUE(int16(0x01).zf);
  EXPECT_TRUE(int16(0x11).zf);
  qx::pc::push_key(0x3B00);
  EXPECT_EQ(int16(0x01).ax, 0x3B00);
  EXPECT_EQ(int16(0x11).ax, 0x3B00);
  EXPECT_EQ(int16(0x00).ax, 0x3B00);
  EXPECT_TRUE(int16(0x01).zf);
}

TEST_F(KeyboardTest, TheRingHoldsFifteenKeysAndWraps) {
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(qx::pc::push_key(std::uint16_t(0x1E00 + i)));
  EXPECT_FALSE(qx::pc::push_key(0x1F00));
  EXPECT_EQ(int16(0x05, 0x2000).al(), 1);  // full
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 15; ++i) EXPECT_EQ(int16(0x10).ax, 0x1E00 + i);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(int16(0x05, std::uint16_t(0x1E00 + i)).al(), 0);
  }
  std::uint16_t head = qx::pc::peek16(kBda, 0x1A), tail = qx::pc::peek16(kBda, 0x1C);
  EXPECT_GE(head, 0x1E);
  EXPECT_LT(head, 0x3E);
  EXPECT_EQ(tail, head == 0x1E ? 0x3C : head - 2);
}

TEST_F(KeyboardTest, TheRingFollowsItsBoundsInTheDataArea) {
  // A program moves the buffer to 40:0100-40:0108 (four words, three keys).
  qx::pc::poke16(kBda, 0x80, 0x0100);
  qx::pc::poke16(kBda, 0x82, 0x0108);
  qx::pc::poke16(kBda, 0x1A, 0x0100);
  qx::pc::poke16(kBda, 0x1C, 0x0100);
  for (int round = 0; round < 2; ++round) {
    for (std::uint16_t k = 1; k <= 3; ++k) EXPECT_TRUE(qx::pc::push_key(k));
    EXPECT_FALSE(qx::pc::push_key(4));
    for (std::uint16_t k = 1; k <= 3; ++k) EXPECT_EQ(int16(0x10).ax, k);
  }
  EXPECT_EQ(qx::pc::peek16(kBda, 0x1E), 0);  // the standard place is untouched
  qx::pc::push_key(0);                       // Ctrl+Break empties the moved ring
  EXPECT_EQ(qx::pc::peek16(kBda, 0x1A), 0x0100);
  EXPECT_EQ(qx::pc::peek16(kBda, 0x1C), 0x0102);
  // Bounds that make no ring: the standard one.
  qx::pc::poke16(kBda, 0x82, 0x0100);
  qx::pc::poke16(kBda, 0x1A, 0x1E);
  qx::pc::poke16(kBda, 0x1C, 0x1E);
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(qx::pc::push_key(std::uint16_t(0x1E00 + i)));
  EXPECT_FALSE(qx::pc::push_key(0x1F00));
}

TEST_F(KeyboardTest, ShiftBytesGoWithTheKey) {
  qx::pc::push_key(0x1E01, 0x04);  // Ctrl+A
  EXPECT_EQ(int16(0x02).al(), 0x04);
  Registers r = int16(0x12);
  EXPECT_EQ(r.al(), 0x04);
  EXPECT_EQ(r.ah() & 0x01, 0x01);  // left Ctrl held
  qx::pc::push_key(0x1E00, 0x0A);  // Shift+Alt+A
  r = int16(0x12);
  EXPECT_EQ(r.al(), 0x0A);
  EXPECT_EQ(r.ah() & 0x03, 0x02);
  EXPECT_EQ(qx::pc::peek8(kBda, 0x17), 0x0A);
  EXPECT_EQ(qx::pc::peek8(kBda, 0x18), 0x02);
  // Caps Lock and Insert set by a program stay while keys bring their own Shift, Ctrl, Alt.
  qx::pc::poke8(kBda, 0x17, 0xC0);
  qx::pc::push_key(0x1E41, 0x02);  // Shift+A
  EXPECT_EQ(qx::pc::peek8(kBda, 0x17), 0xC2);
  qx::pc::push_key(0x1E61, 0x00);
  EXPECT_EQ(qx::pc::peek8(kBda, 0x17), 0xC0);
}

TEST_F(KeyboardTest, CtrlBreakEmptiesTheBufferAndCallsItsHook) {
  int hooked = 0;
  qx::pc::FarPtr hook = qx::pc::allocate_rom_entry();
  qx::pc::install_native(hook, [&](Registers&) { ++hooked; });
  qx::pc::set_vector(0x1B, hook);
  qx::pc::push_key(0x1E61);
  qx::pc::push_key(0x3062);
  qx::pc::push_key(0x0000, 0x04);
  EXPECT_EQ(hooked, 1);
  EXPECT_EQ(qx::pc::peek8(kBda, 0x71) & 0x80, 0x80);
  Registers peek = int16(0x01);
  EXPECT_FALSE(peek.zf);
  EXPECT_EQ(peek.ax, 0);
  EXPECT_EQ(int16(0x00).ax, 0);
  EXPECT_TRUE(int16(0x01).zf);
  // Stuffing word 0 through service 05h is only a key word.
  int16(0x05, 0x0000);
  EXPECT_EQ(hooked, 1);
}

TEST_F(KeyboardTest, ABlockingReadWithoutAConsoleEndsTheRun) {
  qx::pc::push_key(0x8500);  // F11, skipped by the standard read
  EXPECT_THROW(int16(0x00), qx::pc::NoMoreKeys);
  EXPECT_THROW(int16(0x10), qx::pc::NoMoreKeys);
}

}  // namespace
