// The PSF reader: header, glyphs, and the Unicode table (UCS-2 words in version 1, UTF-8 in
// version 2; FFFEh/FEh start the sequences of a glyph, which name no single character and are
// skipped, and FFFFh/FFh end a glyph's entry).
#include "pc/console/web/psf.h"

#include <algorithm>
#include <cstring>

#include "pc/console/cp437.h"

namespace qx::pc::web {

namespace {

std::uint32_t le32(std::string_view b, std::size_t at) {
  return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
         std::uint32_t(std::uint8_t(b[at + 2])) << 16 | std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}

bool read_glyphs(PsfFont& f, std::string_view b, std::size_t at, std::size_t count,
                 std::size_t bytes_per_glyph) {
  if (count == 0 || count > 65536 || bytes_per_glyph == 0 ||
      bytes_per_glyph != std::size_t(f.row_bytes) * std::size_t(f.height))
    return false;
  if (at > b.size() || (b.size() - at) / bytes_per_glyph < count) return false;
  f.glyphs.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const char* p = b.data() + at + i * bytes_per_glyph;
    f.glyphs.emplace_back(reinterpret_cast<const std::uint8_t*>(p),
                          reinterpret_cast<const std::uint8_t*>(p) + bytes_per_glyph);
  }
  return true;
}

void name(PsfFont& f, char32_t c, std::size_t glyph) {
  f.unicode.emplace(c, glyph);  // the first glyph that names a character keeps it
}

void read_table_v1(PsfFont& f, std::string_view b, std::size_t at) {
  std::size_t glyph = 0;
  bool in_sequence = false;
  for (; at + 1 < b.size() && glyph < f.glyphs.size(); at += 2) {
    char32_t u = char32_t(std::uint8_t(b[at])) | char32_t(std::uint8_t(b[at + 1])) << 8;
    if (u == 0xFFFF) {
      ++glyph;
      in_sequence = false;
    } else if (u == 0xFFFE) {
      in_sequence = true;
    } else if (!in_sequence) {
      name(f, u, glyph);
    }
  }
}

void read_table_v2(PsfFont& f, std::string_view b, std::size_t at) {
  std::size_t glyph = 0;
  bool in_sequence = false;
  while (at < b.size() && glyph < f.glyphs.size()) {
    std::uint8_t c = std::uint8_t(b[at]);
    if (c == 0xFF) {
      ++glyph;
      in_sequence = false;
      ++at;
    } else if (c == 0xFE) {
      in_sequence = true;
      ++at;
    } else if (auto u = decode_utf8(b, at)) {
      if (!in_sequence) name(f, *u, glyph);
    } else {
      ++at;  // a broken byte names nothing
    }
  }
}

}  // namespace

std::optional<PsfFont> parse_psf(std::string_view b) {
  PsfFont f;
  if (b.size() >= 4 && std::uint8_t(b[0]) == 0x36 && std::uint8_t(b[1]) == 0x04) {
    std::uint8_t mode = std::uint8_t(b[2]);
    f.width = 8;
    f.row_bytes = 1;
    f.height = std::uint8_t(b[3]);
    std::size_t count = (mode & 0x01) ? 512 : 256;
    if (!read_glyphs(f, b, 4, count, std::size_t(f.height))) return std::nullopt;
    if (mode & 0x06) read_table_v1(f, b, 4 + count * std::size_t(f.height));
    return f;
  }
  if (b.size() >= 32 && le32(b, 0) == 0x864AB572u) {
    std::uint32_t header = le32(b, 8), flags = le32(b, 12), count = le32(b, 16),
                  per_glyph = le32(b, 20), height = le32(b, 24), width = le32(b, 28);
    if (width == 0 || width > 64 || height == 0 || height > 64 || header < 32) return std::nullopt;
    f.width = int(width);
    f.height = int(height);
    f.row_bytes = int((width + 7) / 8);
    if (!read_glyphs(f, b, header, count, per_glyph)) return std::nullopt;
    if (flags & 1) read_table_v2(f, b, std::size_t(header) + std::size_t(count) * per_glyph);
    return f;
  }
  return std::nullopt;
}

std::optional<Cp437Glyphs> cp437_glyphs(const PsfFont& font, const PsfFont* fallback) {
  if (font.width != 8 || font.glyphs.size() < 256) return std::nullopt;
  const int h = font.height;
  Cp437Glyphs out(std::size_t(256 * h), 0);
  // Some fonts name the pointers of 10h and 11h by their other Unicode forms.
  auto find = [](const PsfFont& f, char32_t u) -> std::optional<std::size_t> {
    auto it = f.unicode.find(u);
    if (it == f.unicode.end() && u == 0x25BA) it = f.unicode.find(0x25B6);
    if (it == f.unicode.end() && u == 0x25C4) it = f.unicode.find(0x25C0);
    if (it == f.unicode.end()) return std::nullopt;
    return it->second;
  };
  for (int code = 0; code < 256; ++code) {
    std::uint8_t* dest = out.data() + code * h;
    if (!font.has_unicode_table()) {
      std::memcpy(dest, font.glyphs[std::size_t(code)].data(), std::size_t(h));
      continue;
    }
    if (code == 0) continue;  // NUL is a blank cell
    char32_t u = cp437_to_unicode(std::uint8_t(code));
    auto g = find(font, u);
    // Some fonts name a character but leave its glyph empty (the 8x14 VGA font's pilcrow):
    // for anything but a blank that is as good as missing.
    bool blank = u == 0x20 || u == 0xA0;
    const auto* rows = g ? &font.glyphs[*g] : nullptr;
    if (rows && !blank && std::all_of(rows->begin(), rows->end(), [](std::uint8_t b) { return b == 0; }))
      rows = nullptr;
    if (rows || (g && !fallback)) {
      std::memcpy(dest, font.glyphs[*g].data(), std::size_t(h));
    } else if (fallback && fallback->width == 8) {
      auto fg = find(*fallback, u);
      if (!fg) continue;
      // Taller fallback rows lose as many rows at the top as at the bottom (a glyph's blank
      // margins); shorter ones get blank rows added the same way.
      const auto& src = fallback->glyphs[*fg];
      int skip = (fallback->height - h) / 2;
      for (int r = 0; r < h; ++r) {
        int s = r + skip;
        dest[r] = s >= 0 && s < fallback->height ? src[std::size_t(s)] : 0;
      }
    }
  }
  return out;
}

}  // namespace qx::pc::web
