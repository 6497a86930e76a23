// The CP437 glyph table and the UTF-8 helpers.
#include "pc/console/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// These tests check the table between screen bytes and Unicode in both directions, and the UTF-8
// decoder, which moves its position past a character only when it accepts it.
TEST(Cp437, GlyphsOfTheScreen) {
  const std::pair<std::uint8_t, char32_t> cases[] = {
      {0x00, U' '}, {0x01, U'☺'}, {0x07, U'•'}, {0x0D, U'♪'}, {0x1A, U'→'},
      {0x1F, U'▼'}, {0x20, U' '}, {'A', U'A'},  {0x7E, U'~'}, {0x7F, U'⌂'},
      {0x80, U'Ç'}, {0x9E, U'₧'}, {0xB0, U'░'}, {0xB3, U'│'}, {0xC4, U'─'},
      {0xC9, U'╔'}, {0xCD, U'═'}, {0xDB, U'█'}, {0xE0, U'α'}, {0xE1, U'ß'},
      {0xE6, U'µ'}, {0xF9, U'∙'}, {0xFA, U'·'}, {0xFE, U'■'}, {0xFF, U'\u00A0'},
  };
  for (auto [byte, cp] : cases) {
    SCOPED_TRACE(int(byte));
    EXPECT_EQ(qx::pc::cp437_to_unicode(byte), cp);
  }
}

TEST(Cp437, EveryGlyphIsDistinctAndMapsBack) {
  std::set<char32_t> seen;
  // Byte 0 is left out because it shows as a space just as 20h does, so it could neither be
  // distinct nor map back.
  for (int b = 1; b < 256; ++b) {
    SCOPED_TRACE(b);
    char32_t cp = qx::pc::cp437_to_unicode(std::uint8_t(b));
    EXPECT_TRUE(seen.insert(cp).second);
    EXPECT_EQ(qx::pc::unicode_to_cp437(cp), std::uint8_t(b));
    std::string utf8(qx::pc::cp437_utf8(std::uint8_t(b)));
    std::size_t pos = 0;
    EXPECT_EQ(qx::pc::decode_utf8(utf8, pos), cp);
    EXPECT_EQ(pos, utf8.size());
  }
  EXPECT_EQ(qx::pc::unicode_to_cp437(U'€'), std::nullopt);
  EXPECT_EQ(qx::pc::cp437_to_utf8("\xC9\xCD\xBB x"), "╔═╗ x");
}

TEST(Cp437, MalformedUtf8IsRefused) {
  // Among these are a lone continuation byte, sequences cut short, an overlong form, a surrogate
  // and a value above U+10FFFF.
  const char* cases[] = {"\x80",         "\xC3",         "\xE2\x94",         "\xC0\xAF",
                         "\xED\xA0\x80", "\xF8\x88\x80", "\xF4\x90\x80\x80", "\xE2\x28\xA1"};
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    std::size_t pos = 0;
    EXPECT_EQ(qx::pc::decode_utf8(c, pos), std::nullopt);
    EXPECT_EQ(pos, 0u);
  }
}

}  // namespace
