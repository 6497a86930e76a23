// The memory arena through int 21h 48h, 49h and 4Ah, and the program's share of it.
#include <gtest/gtest.h>

#include "qx/pc.h"
#include "support/testing.h"

namespace {

using qx::pc::Registers;

struct Mcb {
  char signature;
  std::uint16_t owner, size;
};

Mcb mcb_of(std::uint16_t segment) {
  std::uint16_t m = segment - 1;
  return {char(qx::pc::peek8(m, 0)), qx::pc::peek16(m, 1), qx::pc::peek16(m, 3)};
}

Registers dos(std::uint8_t ah, std::uint16_t bx = 0, std::uint16_t es = 0) {
  Registers r;
  r.set_ah(ah);
  r.bx = bx;
  r.es = es;
  qx::pc::interrupt(0x21, r);
  return r;
}

std::uint16_t psp() {
  return dos(0x62).bx;
}
std::uint16_t allocate(std::uint16_t paragraphs) {
  Registers r = dos(0x48, paragraphs);
  EXPECT_FALSE(r.cf) << "allocating " << paragraphs;
  return r.ax;
}
// The free paragraphs as 48h reports them to a request it cannot meet.
std::uint16_t largest() {
  Registers r = dos(0x48, 0xFFFF);
  EXPECT_TRUE(r.cf);
  EXPECT_EQ(r.ax, 8);
  return r.bx;
}

class ArenaTest : public qx::testing::MachineTest {};

TEST_F(ArenaTest, ProgramOwnsItsPspBlockAndEnvironmentAndTheRestIsFree) {
  std::uint16_t p = psp();
  Mcb own = mcb_of(p);
  EXPECT_EQ(own.signature, 'M');
  EXPECT_EQ(own.owner, p);
  EXPECT_EQ(own.size, 0x1000);
  EXPECT_EQ(qx::pc::peek16(p, 0x02), p + 0x1000);  // top of the program's memory
  std::uint16_t env = qx::pc::peek16(p, 0x2C);
  EXPECT_EQ(mcb_of(env).owner, p);
  // Everything from the end of the program's block to A000h is one free block.
  std::uint16_t free_mcb = p + 0x1000;
  EXPECT_EQ(char(qx::pc::peek8(free_mcb, 0)), 'Z');
  EXPECT_EQ(largest(), 0xA000 - free_mcb - 1);
}

TEST_F(ArenaTest, AllocateCutsFromTheLowEndAndFreeGivesItBack) {
  std::uint16_t before = largest();
  std::uint16_t a = allocate(0x100);
  Mcb m = mcb_of(a);
  EXPECT_EQ(m.signature, 'M');
  EXPECT_EQ(m.owner, psp());
  EXPECT_EQ(m.size, 0x100);
  EXPECT_EQ(largest(), before - 0x101);
  EXPECT_FALSE(dos(0x49, 0, a).cf);
  EXPECT_EQ(mcb_of(a).owner, 0);
  EXPECT_EQ(largest(), before);  // the freed block merges with the free rest again
}

TEST_F(ArenaTest, RefusalReportsTheLargestFreeBlockAfterFragmentation) {
  allocate(0x2000);
  std::uint16_t b = allocate(0x3000);
  std::uint16_t tail = largest();
  allocate(tail - 0x10);  // leaves a small tail
  ASSERT_FALSE(dos(0x49, 0, b).cf);
  EXPECT_EQ(largest(), 0x3000);
  // First fit: a request that fits the hole goes there, not to the tail.
  EXPECT_EQ(allocate(0x100), b);
}

TEST_F(ArenaTest, ResizeShrinksGrowsAndReportsTheMaximumWhenItCannotGrow) {
  std::uint16_t a = allocate(0x100);
  std::uint16_t b = allocate(0x100);
  ASSERT_FALSE(dos(0x49, 0, b).cf);
  EXPECT_FALSE(dos(0x4A, 0x80, a).cf);
  EXPECT_EQ(mcb_of(a).size, 0x80);
  EXPECT_FALSE(dos(0x4A, 0x300, a).cf);
  EXPECT_EQ(mcb_of(a).size, 0x300);
  // Too much: error 8, BX the most this block can have, and the block grown to it.
  Registers r = dos(0x4A, 0xFFFF, a);
  EXPECT_TRUE(r.cf);
  EXPECT_EQ(r.ax, 8);
  EXPECT_EQ(mcb_of(a).size, r.bx);
  EXPECT_EQ(char(qx::pc::peek8(a - 1, 0)), 'Z');
  EXPECT_EQ(a + r.bx, 0xA000);
  // The program itself can shrink its own block, which frees memory behind it.
  EXPECT_FALSE(dos(0x4A, 0x10, a).cf);
  EXPECT_FALSE(dos(0x4A, 0x0800, psp()).cf);
  EXPECT_EQ(mcb_of(psp()).size, 0x0800);
}

TEST_F(ArenaTest, ErrorsOnBadBlocksAndADestroyedChain) {
  struct Case {
    const char* what;
    std::uint8_t ah;
    std::uint16_t bx;
    std::uint16_t es_offset;  // from an allocated block
    std::uint16_t error;
  };
  const Case cases[] = {
      {"free inside a block", 0x49, 0, 1, 9},
      {"free of a non-block", 0x49, 0, 0x20, 9},
      {"resize inside a block", 0x4A, 0x10, 1, 9},
  };
  std::uint16_t a = allocate(0x100);
  for (const auto& c : cases) {
    Registers r = dos(c.ah, c.bx, a + c.es_offset);
    EXPECT_TRUE(r.cf) << c.what;
    EXPECT_EQ(r.ax, c.error) << c.what;
  }
  // A program that writes over an MCB destroys the chain: 7 for every call that walks it.
  qx::pc::poke8(a - 1, 0, 'X');
  for (std::uint8_t ah : {0x48, 0x4A}) {
    Registers r = dos(ah, 0x10, psp());
    EXPECT_TRUE(r.cf);
    EXPECT_EQ(r.ax, 7) << std::hex << int(ah);
  }
}

}  // namespace
