// The web console's messages: screen updates bring a page's picture to the machine's exactly
// and cheaply, and the page's messages are read strictly.
#include <gtest/gtest.h>

#include <random>

#include "pc/console/web/protocol.h"

namespace qx::pc::web {
namespace {

Frame sample_frame(std::uint32_t seed) {
  std::mt19937 rng(seed);
  Frame f;
  for (auto& c : f.cells) c = std::uint16_t(rng());
  f.cursor_row = 3;
  f.cursor_column = 7;
  return f;
}

TEST(WebScreenUpdate, BringsAnyPictureToAnyOtherExactly) {
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    Frame before = sample_frame(seed), now = before;
    std::mt19937 rng(seed * 7919);
    // Scattered changes, runs, and the first and last cells.
    int changes = int(rng() % 300);
    for (int k = 0; k < changes; ++k) now.cells[rng() % kCells] = std::uint16_t(rng());
    now.cells[0] ^= 0x0100;
    now.cells[kCells - 1] ^= 0x0001;
    now.cursor_row = std::uint8_t(rng() % 25);
    now.shift1 = std::uint8_t(rng());
    Frame page = before;
    ASSERT_TRUE(apply_screen(page, encode_screen(&before, now)));
    EXPECT_EQ(page, now) << "seed " << seed;
    // A page that shows nothing yet gets everything.
    Frame fresh;
    ASSERT_TRUE(apply_screen(fresh, encode_screen(nullptr, now)));
    EXPECT_EQ(fresh, now);
  }
}

TEST(WebScreenUpdate, SizesOfSmallChanges) {
  Frame before = sample_frame(5);
  struct Case {
    const char* what;
    std::vector<int> cells;
    std::size_t bytes;  // message bytes; the frame header adds 2 on the wire
  };
  const Case cases[] = {
      {"nothing", {}, 0},
      {"one cell", {1000}, 8 + 3 + 2},
      {"two cells with one between: one run", {10, 12}, 8 + 3 + 3 * 2},
      {"two cells with two between: two runs", {10, 13}, 8 + 2 * (3 + 2)},
      {"the last cell", {kCells - 1}, 8 + 3 + 2},
  };
  for (const Case& c : cases) {
    Frame now = before;
    for (int i : c.cells) now.cells[std::size_t(i)] ^= 0x4100;
    EXPECT_EQ(encode_screen(&before, now).size(), c.bytes) << c.what;
  }
  // A one-cell change stays well under 32 bytes on the wire (2 bytes of frame header).
  Frame now = before;
  now.cells[500] = 0x1F41;
  EXPECT_LT(encode_screen(&before, now).size() + 2, 32u);
  // The cursor alone moving costs the header only.
  now = before;
  now.cursor_column = 8;
  EXPECT_EQ(encode_screen(&before, now).size(), 8u);
}

TEST(WebScreenUpdate, LongRunsAndAdapterChangeRepaintWhole) {
  Frame before = sample_frame(9), now = before;
  for (auto& c : now.cells) c ^= 0x0101;  // every cell: runs of at most 255
  Frame page = before;
  ASSERT_TRUE(apply_screen(page, encode_screen(&before, now)));
  EXPECT_EQ(page, now);
  now = before;
  now.monochrome = true;  // another adapter: the page starts again
  std::string m = encode_screen(&before, now);
  EXPECT_EQ(m[1] & 3, 3);
  EXPECT_GT(m.size(), std::size_t(kCells * 2));
}

TEST(WebScreenUpdate, BrokenUpdatesAreRefused) {
  Frame now = sample_frame(3);
  std::string good = encode_screen(nullptr, now);
  const std::string broken[] = {
      "", "S", good.substr(0, 7), "X" + good.substr(1), good.substr(0, 8) + std::string("\x01", 1),
      // a run past the last cell
      good.substr(0, 8) + std::string("\xCF\x07\x02\x41\x07\x41\x07", 7),
      // a run longer than its bytes
      good.substr(0, 8) + std::string("\x00\x00\x05\x41\x07", 5)};
  for (const std::string& b : broken) {
    Frame f;
    EXPECT_FALSE(apply_screen(f, b)) << b.size();
  }
}

TEST(WebPageMessages, ReadStrictly) {
  using K = ClientMessage::Kind;
  struct Case {
    std::string bytes;
    std::optional<ClientMessage> expected;
  };
  const Case cases[] = {
      {std::string("d\x1E\x00", 3), ClientMessage{K::KeyDown, {0x1E, 0}, 0}},
      {std::string("u\x48\x01", 3), ClientMessage{K::KeyUp, {0x48, 1}, 0}},
      {std::string("d\x45\x02", 3), ClientMessage{K::KeyDown, {0x45, 2}, 0}},
      {"r", ClientMessage{K::ReleaseAll, {}, 0}},
      {"wA", ClientMessage{K::Swap, {}, 'A'}},
      {"", std::nullopt},
      {"d", std::nullopt},
      {std::string("d\x1E", 2), std::nullopt},
      {std::string("d\x1E\x00\x00", 4), std::nullopt},
      {std::string("d\x9E\x00", 3), std::nullopt},  // a break code is sent as 'u'
      {std::string("d\x00\x00", 3), std::nullopt},
      {std::string("d\x1E\x03", 3), std::nullopt},
      {"rr", std::nullopt},
      {"wa", std::nullopt},
      {"w", std::nullopt},
      {"x", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_client_message(c.bytes), c.expected) << c.bytes;
}

TEST(WebMessages, ToneAndDrives) {
  EXPECT_EQ(encode_tone(440.4, 0.25), std::string("T\xB8\x01\xFA\x00", 5));
  EXPECT_EQ(encode_tone(-5, 1e9), std::string("T\x00\x00\xFF\xFF", 5));
  EXPECT_EQ(encode_drives({{'A', 3}, {'B', 2}}), std::string("DA\x03" "B\x02", 5));
}

}  // namespace
}  // namespace qx::pc::web
