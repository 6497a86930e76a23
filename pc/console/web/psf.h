// PC console fonts in the PSF formats (version 1 and 2) of the Linux console: the glyph
// bitmaps and the table that says which Unicode characters each glyph shows. The web console
// draws code page 437 with them.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace qx::pc::web {

struct PsfFont {
  int width = 0;   // pixels
  int height = 0;  // rows
  int row_bytes = 0;
  std::vector<std::vector<std::uint8_t>> glyphs;  // row_bytes * height bytes each, MSB first
  std::map<char32_t, std::size_t> unicode;        // character -> glyph (first glyph named)
  bool has_unicode_table() const { return !unicode.empty(); }
};

// Reads a font file's bytes (not compressed). Nothing for bytes that are not a whole PSF font.
std::optional<PsfFont> parse_psf(std::string_view bytes);

// The 256 glyphs of code page 437 at 8 pixels wide and `height` rows, one byte per row.
using Cp437Glyphs = std::vector<std::uint8_t>;  // 256 * height bytes

// The code page 437 glyphs of an 8-pixel font: through its Unicode table when it has one (a
// character it lacks, or whose glyph it leaves empty, comes from `fallback` when given, with
// its rows cut or padded to the height), by position when it has none. Nothing when the font
// is not 8 wide.
std::optional<Cp437Glyphs> cp437_glyphs(const PsfFont& font, const PsfFont* fallback = nullptr);

}  // namespace qx::pc::web
