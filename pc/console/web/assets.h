// What the web console serves, built into the program: the page, its script and style, and the
// glyphs of the console fonts (made from the font files at build time).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace qx::pc::web {

struct Asset {
  std::string_view data;
  std::string_view content_type;
};

// The asset of a file name ("index.html", "app.js", "app.css"), or nothing.
std::optional<Asset> find_asset(std::string_view name);

// Code page 437 glyphs, one byte per row, most significant bit leftmost.
inline constexpr int kColourGlyphRows = 16;
inline constexpr int kMonoGlyphRows = 14;
// The font files (gzip-compressed PSF) they were made from.
extern const char kColourFontFile[];
extern const char kMonoFontFile[];
extern const unsigned char kColourGlyphs[256 * kColourGlyphRows];
extern const unsigned char kMonoGlyphs[256 * kMonoGlyphRows];

}  // namespace qx::pc::web
