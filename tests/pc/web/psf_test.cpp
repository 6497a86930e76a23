// Console fonts: the PSF reader finds each character's glyph through the font's Unicode table,
// and the glyphs built into the program are the installed fonts' and cover code page 437.
#include <gtest/gtest.h>

#include "pc/console/web/assets.h"
#include "installed_font.h"
#include "pc/console/web/psf.h"

namespace qx::pc::web {
namespace {

// A version 1 font of 256 glyphs, `height` rows, glyph g filled with the byte g.
std::string psf1(int height, const std::string& table) {
  std::string f = {char(0x36), char(0x04), char(table.empty() ? 0 : 2), char(height)};
  for (int g = 0; g < 256; ++g) f.append(std::size_t(height), char(g));
  return f + table;
}
std::string u16(char32_t u) {
  return {char(u & 0xFF), char(u >> 8)};
}
const std::string kEnd = u16(0xFFFF);

TEST(PsfFont, Version1TableSequencesAndAlternatives) {
  // Glyph 0 (empty): Y. Glyph 1: A and a sequence (skipped). Glyph 2: the smiley. Glyph 3:
  // the right pointer by its other code point. The rest: nothing.
  std::string table = u16('Y') + kEnd + u16('A') + u16(0xFFFE) + u16('B') + u16(0x0301) + kEnd +
                      u16(0x263A) + kEnd + u16(0x25B6) + kEnd;
  for (int g = 4; g < 256; ++g) table += kEnd;
  auto font = parse_psf(psf1(4, table));
  ASSERT_TRUE(font);
  EXPECT_EQ(font->glyphs.size(), 256u);
  EXPECT_EQ(font->unicode.at('A'), 1u);
  EXPECT_FALSE(font->unicode.count('B')) << "a glyph's sequences name no character";
  auto g = cp437_glyphs(*font);
  ASSERT_TRUE(g);
  auto rows = [&](int code) { return std::vector<std::uint8_t>(g->begin() + code * 4, g->begin() + code * 4 + 4); };
  EXPECT_EQ(rows('A'), std::vector<std::uint8_t>(4, 1));
  EXPECT_EQ(rows(0x01), std::vector<std::uint8_t>(4, 2));
  EXPECT_EQ(rows(0x10), std::vector<std::uint8_t>(4, 3));
  EXPECT_EQ(rows('Z'), std::vector<std::uint8_t>(4, 0)) << "not in the font, no fallback";
  EXPECT_EQ(rows(0x00), std::vector<std::uint8_t>(4, 0));

  // What a font lacks comes from a fallback, its rows cut as much at the top as at the bottom.
  std::string tall_table;
  for (int c = 0; c < 256; ++c) tall_table += (c == 'Z' || c == 'Y' ? u16(char32_t(c)) : "") + kEnd;
  std::string tall = psf1(8, tall_table);
  for (int r = 0; r < 8; ++r) tall[std::size_t(4 + 'Z' * 8 + r)] = char(0x10 + r);
  auto fallback = parse_psf(tall);
  ASSERT_TRUE(fallback);
  g = cp437_glyphs(*font, &*fallback);
  EXPECT_EQ(rows('Z'), (std::vector<std::uint8_t>{0x12, 0x13, 0x14, 0x15}));
  EXPECT_EQ(rows('A'), std::vector<std::uint8_t>(4, 1)) << "the font's own glyph first";
  EXPECT_EQ(rows('Y'), std::vector<std::uint8_t>(4, 'Y')) << "an empty glyph counts as missing";
}

TEST(PsfFont, Version2Utf8TableAndPositionalFonts) {
  std::string f(32, '\0');
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + std::size_t(i)] = char(v >> (8 * i));
  };
  put32(0, 0x864AB572);
  put32(8, 32);   // header size
  put32(12, 1);   // has a table
  put32(16, 256); // glyphs
  put32(20, 2);   // bytes per glyph
  put32(24, 2);   // height
  put32(28, 8);   // width
  for (int g = 0; g < 256; ++g) f.append(2, char(g));
  f += "\xFF";                             // glyph 0
  f += "\xC3\xA9\xFE" "e\xCC\x81\xFF";     // glyph 1: é, then the sequence e + accent
  for (int g = 2; g < 256; ++g) f += "\xFF";
  auto font = parse_psf(f);
  ASSERT_TRUE(font);
  EXPECT_EQ(font->unicode.at(0xE9), 1u);
  EXPECT_FALSE(font->unicode.count('e'));
  auto g = cp437_glyphs(*font);
  ASSERT_TRUE(g);
  EXPECT_EQ((*g)[0x82 * 2], 1) << "code page 437 82h is é";

  // Without a table, glyphs stand in code page order.
  auto plain = parse_psf(psf1(2, ""));
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->has_unicode_table());
  EXPECT_EQ((*cp437_glyphs(*plain))[0xC4 * 2], 0xC4);
}

TEST(PsfFont, BrokenFilesAreRefused) {
  std::string good = psf1(4, "");
  std::string wide(32, '\0');
  const std::string broken[] = {
      "", "\x36", good.substr(0, 100), std::string("\x36\x04\x01\x04", 4) + good.substr(4),
      std::string("\x72\xB5\x4A\x86", 4) + std::string(28, '\0'),
  };
  for (const std::string& b : broken) EXPECT_FALSE(parse_psf(b)) << b.size();
  // A font that is not 8 dots wide gives no code page 437 glyphs here.
  PsfFont sixteen;
  sixteen.width = 16;
  sixteen.height = 2;
  sixteen.glyphs.assign(256, std::vector<std::uint8_t>(4, 0));
  EXPECT_FALSE(cp437_glyphs(sixteen));
}

TEST(PsfFont, TheBuiltInGlyphsAreTheInstalledFontsAndCoverCodePage437) {
  auto colour = parse_psf(qx::testing::web::gunzip_file(kColourFontFile));
  auto mono = parse_psf(qx::testing::web::gunzip_file(kMonoFontFile));
  ASSERT_TRUE(colour) << kColourFontFile;
  ASSERT_TRUE(mono) << kMonoFontFile;
  auto c = cp437_glyphs(*colour);
  auto m = cp437_glyphs(*mono, &*colour);
  ASSERT_TRUE(c && m);
  EXPECT_TRUE(std::equal(c->begin(), c->end(), std::begin(kColourGlyphs)));
  EXPECT_TRUE(std::equal(m->begin(), m->end(), std::begin(kMonoGlyphs)));
  // Every character but the blanks (NUL, space, no-break space) has ink, in both.
  for (int code = 0; code < 256; ++code) {
    bool blank = code == 0 || code == 0x20 || code == 0xFF;
    auto inked = [&](const unsigned char* t, int rows) {
      return std::any_of(t + code * rows, t + code * rows + rows, [](unsigned char b) { return b; });
    };
    EXPECT_EQ(inked(kColourGlyphs, kColourGlyphRows), !blank) << "colour " << code;
    EXPECT_EQ(inked(kMonoGlyphs, kMonoGlyphRows), !blank) << "mono " << code;
  }
  // The horizontal line C4h fills a whole row, edge to edge, in both.
  auto full_row = [](const unsigned char* t, int rows) {
    return std::count(t + 0xC4 * rows, t + 0xC4 * rows + rows, 0xFF) >= 1;
  };
  EXPECT_TRUE(full_row(kColourGlyphs, kColourGlyphRows));
  EXPECT_TRUE(full_row(kMonoGlyphs, kMonoGlyphRows));
}

}  // namespace
}  // namespace qx::pc::web
