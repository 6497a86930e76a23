// The store's bytes in emulated memory: directory, heap headers and block headers.
#include <cstdint>
#include <string>

#include "store_fixture.h"

namespace {

using namespace blockstore_test;
using qx::pc::peek16;
using qx::pc::peek8;

class Layout : public StoreTest {};

TEST_F(Layout, HundredThousandBytesWithHighestBlock1000) {
  Ctl c = set_up(Medium::Conventional, 1, 100000, 1000);
  ASSERT_EQ(c.result, 0);
  Info i = store_info(1);
  ASSERT_EQ(i.result, 0);
  auto dir = std::uint16_t(i.directory);
  auto first = std::uint16_t(i.first_heap);
  EXPECT_EQ(first, dir + 329);
  auto last = std::uint16_t(first + 0x1000);
  // First heap: a full 64 KB; the last one the 1825 paragraphs that remain.
  EXPECT_EQ(peek16(first, 0), 65535);
  EXPECT_EQ(peek16(first, 2), 65525);
  EXPECT_EQ(peek16(first, 4), last);
  EXPECT_EQ(peek16(first, 6), 0);
  EXPECT_EQ(peek8(first, 8), 0);
  EXPECT_EQ(peek16(last, 0), 1825 * 16);
  EXPECT_EQ(peek16(last, 2), 1825 * 16 - 10);
  EXPECT_EQ(peek16(last, 4), 0);
  EXPECT_EQ(peek16(last, 6), first);
  EXPECT_EQ(c.size, 65525 + 1825 * 16 - 10);
  EXPECT_EQ(i.size, 100000);
  EXPECT_EQ(i.free, c.size);
  EXPECT_EQ(i.highest, 1000);
  EXPECT_EQ(i.handle, 0);

  // A 100-character text goes to the first heap, behind its header.
  ASSERT_EQ(write(1, 7, Text(100, 'q')), 0);
  EXPECT_EQ(peek8(dir, 7 * 5), 1);
  EXPECT_EQ(peek16(dir, 7 * 5 + 1), 13);
  EXPECT_EQ(peek16(dir, 7 * 5 + 3), 100);
  EXPECT_EQ(peek8(first, 10), 0);
  EXPECT_EQ(peek16(first, 11), 35);
  EXPECT_EQ(peek8(first, 13), 'q');
  EXPECT_EQ(peek16(first, 2), 65525 - 103);

  // Rewriting it leaves a hole of the old text's length and sets the heap's hole flag.
  ASSERT_EQ(write(1, 7, "new"), 0);
  EXPECT_EQ(peek8(first, 10), 1);
  EXPECT_EQ(peek16(first, 11), 100);
  EXPECT_EQ(peek8(first, 8), 1);
  EXPECT_EQ(peek16(dir, 7 * 5 + 1), 13 + 103);
  // STORE_INFO compacts before it counts: the new text slides down over the hole.
  EXPECT_EQ(store_info(1).free, c.size - 6);
  EXPECT_EQ(peek8(first, 8), 0);
  EXPECT_EQ(peek16(dir, 7 * 5 + 1), 13);
  EXPECT_EQ(peek16(first, 11), 35);
  EXPECT_EQ(text_of(1, 7), "new");
}

TEST_F(Layout, ExpandedStoreKeepsItsDirectoryOnTheFirstPages) {
  // 13050 entries and the spare bytes make 65506 bytes: four pages of directory.
  Ctl c = set_up(Medium::Expanded, 2, 6 * 16384, 13049);
  ASSERT_EQ(c.result, 0);
  EXPECT_EQ(c.size, 2 * (16383 - 10));
  Info i = store_info(2);
  EXPECT_NE(i.handle, 0);
  EXPECT_EQ(std::uint16_t(i.directory), 0xE000);
  EXPECT_EQ(i.first_heap, 4);
  EXPECT_EQ(i.size, 6 * 16384);
  // Entry 3276 crosses from the first directory page into the second.
  ASSERT_EQ(write(2, 3276, "across"), 0);
  ASSERT_EQ(write(2, 13049, "last"), 0);
  EXPECT_EQ(text_of(2, 3276), "across");
  EXPECT_EQ(text_of(2, 13049), "last");
  EXPECT_EQ(read(2, 3275, 0).length, 0);
  EXPECT_EQ(read(2, 3277, 0).length, 0);

  // Through the manager: data page 4 starts with its header and the first text.
  qx::pc::Registers r;
  r.ax = 0x4403;
  r.bx = 4;
  r.dx = std::uint16_t(i.handle);
  qx::pc::interrupt(0x67, r);
  ASSERT_EQ(r.ah(), 0);
  EXPECT_EQ(peek16(0xEC00, 0), 16383);
  EXPECT_EQ(peek16(0xEC00, 4), 5);
  EXPECT_EQ(peek16(0xEC00, 6), 0);
  EXPECT_EQ(peek16(0xEC00, 11), 3276 * 5);
  EXPECT_EQ(peek8(0xEC00, 13), 'a');
}

TEST_F(Layout, CapacityAndSizeLimits) {
  struct Case {
    Medium medium;
    Long size;
    Int highest;
    Int result;
  } cases[] = {
      {Medium::Conventional, 200000, 13049, 0},
      {Medium::Conventional, 200000, 13050, 7},
      {Medium::Conventional, 200000, -2, 7},
      {Medium::Conventional, 200000, 0, 0},
      {Medium::Conventional, 0, 10, 6},
      {Medium::Conventional, 1000, 200, 7},  // directory of 1261 bytes
      {Medium::Conventional, 1024, 149, 0},  // 63 paragraphs of directory, one of heap
      {Medium::Conventional, 1024, 150, 7},
      {Medium::Expanded, 200000, 13049, 0},
      {Medium::Expanded, 200000, 13050, 7},
      {Medium::Expanded, 0, 10, 6},
      {Medium::Expanded, 4 * 16384, 13049, 7},  // no page left for a heap
      {Medium::Expanded, 16384, 3200, 7},
      {Medium::Expanded, 16384 + 1, 3200, 0},
  };
  std::uint16_t largest = largest_dos_block();
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << medium_name(c.medium) << " size " << c.size << " highest " << c.highest);
    Ctl r = set_up(c.medium, 3, c.size, c.highest);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(write(3, 0, "x"), c.result == 0 ? 0 : 3) << "a failed set-up leaves no store";
    store_ctl(3, 3);
  }
  // Every refused set-up gave its memory back.
  EXPECT_EQ(largest_dos_block(), largest);
  EXPECT_EQ(store_ctl(2, 0, 64 * 16384, 10).result, 0);
}

TEST_F(Layout, LongestTexts) {
  // One paragraph over a full heap: the heap holds 65521 characters at the most, but a text of
  // the language is at most 32767, which fits.
  ASSERT_EQ(set_up(Medium::Conventional, 0, 70000, 10).result, 0);
  EXPECT_EQ(write(0, 1, Text(32767, 'c')), 0);
  EXPECT_EQ(read(0, 1, 0).length, 32767);
  EXPECT_THROW(write(0, 2, Text(32768, 'c')), qx::RuntimeError);
  ASSERT_EQ(set_up(Medium::Expanded, 1, 2 * 16384, 10).result, 0);
  EXPECT_EQ(write(1, 1, Text(16369, 'e')), 0);
  EXPECT_EQ(write(1, 2, Text(16370, 'e')), 10);
  EXPECT_EQ(text_of(1, 1), Text(16369, 'e'));
  EXPECT_EQ(read(1, 2, 0).length, 0);
}

}  // namespace
