// The address space: words across the end of a segment and of the first megabyte.
#include "pc/memory.h"

#include <gtest/gtest.h>

namespace {

TEST(Memory, WordsWrapAsTheProcessorAddressesThem) {
  static qx::pc::Memory mem;  // 1 MiB: not on the stack
  mem.clear();
  struct Case {
    std::uint16_t seg, off;
    std::uint32_t low, high;  // linear addresses of the two bytes
  };
  const Case cases[] = {
      {0xB800, 0x0000, 0xB8000, 0xB8001},
      {0x1000, 0xFFFF, 0x1FFFF, 0x10000},  // the offset wraps within the segment
      {0xFFFF, 0x000F, 0xFFFFF, 0x00000},  // the last byte of 1 MiB, then address 0
      {0xFFFF, 0x0010, 0x00000, 0x00001},  // above 1 MiB wraps to the start (8086)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.seg) + ":" + std::to_string(c.off));
    mem.write16(c.seg, c.off, 0xA55A);
    EXPECT_EQ(mem.read8(c.low), 0x5A);
    EXPECT_EQ(mem.read8(c.high), 0xA5);
    EXPECT_EQ(mem.read16(c.seg, c.off), 0xA55A);
    mem.write8(c.low, 0);
    mem.write8(c.high, 0);
  }
  std::uint8_t bytes[4] = {1, 2, 3, 4}, back[4] = {};
  mem.write(0xFFFFE, bytes, 4);
  mem.read(0xFFFFE, back, 4);
  EXPECT_EQ(mem.read8(0x00001), 4);
  EXPECT_EQ(std::memcmp(bytes, back, 4), 0);
}

}  // namespace
