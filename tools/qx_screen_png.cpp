// qx_screen_png: a saved screen dump as a PNG picture, drawn cell by cell with a console font
// (PSF, as the Linux console uses, gzipped or not) in the adapter's colours, with the cursor.
// The README's screenshot is made with it (scripts/screenshot.sh).
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "pc/console/capture.h"
#include "pc/console/cp437.h"

namespace {

constexpr const char* kUsage =
    "usage: qx_screen_png [--font FILE.psf[.gz]] [-o FILE.png] DUMP\n"
    "Draws the screen dump DUMP (as --screen-out writes it) as a PNG picture: each cell in a\n"
    "glyph of the console font, in the colours of the dump's adapter, with its cursor.\n"
    "  --font FILE   a PSF console font with a Unicode table (default:\n"
    "                /usr/share/consolefonts/default8x16.psf.gz, of the console-data package)\n"
    "  -o FILE       where the picture goes (default: DUMP with .png)\n";
constexpr const char* kDefaultFont = "/usr/share/consolefonts/default8x16.psf.gz";
constexpr std::size_t kMaxInput = 8u << 20;  // fonts and dumps are far smaller

// A file's bytes, gunzipped when it is gzipped (zlib reads plain files as they are).
std::string read_all(const std::string& path) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) throw std::runtime_error("cannot read " + path);
  std::string out;
  char buf[65536];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) {
    out.append(buf, std::size_t(n));
    if (out.size() > kMaxInput) {
      gzclose(f);
      throw std::runtime_error(path + " is too long");
    }
  }
  gzclose(f);
  if (n < 0) throw std::runtime_error("cannot read " + path);
  return out;
}

// A console font: glyph bitmaps, a row of each in (width + 7) / 8 bytes, and which glyph
// shows which code point.
struct Font {
  int width = 8, height = 16;
  std::size_t row_bytes = 1;
  std::vector<std::string> glyphs;
  std::map<char32_t, std::size_t> glyph_of;

  bool pixel(std::size_t glyph, int x, int y) const {
    auto byte = std::uint8_t(glyphs[glyph][std::size_t(y) * row_bytes + std::size_t(x / 8)]);
    return byte & (0x80 >> (x % 8));
  }
};

std::uint32_t le32(const std::string& b, std::size_t at) {
  return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
         std::uint32_t(std::uint8_t(b[at + 2])) << 16 | std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}

Font read_font(const std::string& path) {
  const std::string b = read_all(path);
  auto bad = [&](const char* what) { return std::runtime_error(path + ": " + what); };
  Font f;
  std::size_t count = 0, size = 0, at = 0;
  bool unicode = false, psf2 = false;
  if (b.size() >= 4 && std::uint8_t(b[0]) == 0x36 && std::uint8_t(b[1]) == 0x04) {
    count = (b[2] & 1) ? 512 : 256;
    unicode = b[2] & 2;
    f.height = std::uint8_t(b[3]);
    size = std::size_t(f.height);
    at = 4;
  } else if (b.size() >= 32 && le32(b, 0) == 0x864AB572) {
    psf2 = true;
    at = le32(b, 8);
    unicode = le32(b, 12) & 1;
    count = le32(b, 16);
    size = le32(b, 20);
    f.height = int(le32(b, 24));
    f.width = int(le32(b, 28));
  } else {
    throw bad("not a PSF console font");
  }
  f.row_bytes = std::size_t(f.width + 7) / 8;
  if (f.width < 1 || f.width > 32 || f.height < 1 || f.height > 64 || count == 0 ||
      count > 65536 || size != f.row_bytes * std::size_t(f.height) || at > b.size() ||
      (b.size() - at) / size < count)
    throw bad("a font header that does not fit the file");
  for (std::size_t i = 0; i < count; ++i) f.glyphs.push_back(b.substr(at + i * size, size));
  if (!unicode) throw bad("the font has no Unicode table");
  // The table: for each glyph its code points, then the end mark (sequences after the mark
  // that starts them are combinations, which a cell does not need).
  std::size_t pos = at + count * size, glyph = 0;
  bool in_sequence = false;
  while (glyph < count && pos < b.size()) {
    if (psf2) {
      auto c = std::uint8_t(b[pos]);
      if (c == 0xFF) {
        ++glyph, ++pos, in_sequence = false;
        continue;
      }
      if (c == 0xFE) {
        ++pos, in_sequence = true;
        continue;
      }
      auto cp = qx::pc::decode_utf8(b, pos);
      if (!cp) throw bad("a Unicode table that is not UTF-8");
      if (!in_sequence) f.glyph_of.emplace(*cp, glyph);
    } else {
      if (pos + 1 >= b.size()) break;
      std::uint16_t v = std::uint16_t(std::uint8_t(b[pos]) | std::uint8_t(b[pos + 1]) << 8);
      pos += 2;
      if (v == 0xFFFF) {
        ++glyph, in_sequence = false;
      } else if (v == 0xFFFE) {
        in_sequence = true;
      } else if (!in_sequence) {
        f.glyph_of.emplace(char32_t(v), glyph);
      }
    }
  }
  return f;
}

struct Image {
  int width, height;
  std::vector<std::uint8_t> rgb;
  void set(int x, int y, std::uint32_t colour) {
    std::size_t i = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
    rgb[i] = std::uint8_t(colour >> 16);
    rgb[i + 1] = std::uint8_t(colour >> 8);
    rgb[i + 2] = std::uint8_t(colour);
  }
};

Image draw(const qx::pc::Screen& s, const Font& f) {
  using qx::pc::Screen;
  Image img{Screen::kColumns * f.width, Screen::kRows * f.height, {}};
  img.rgb.resize(std::size_t(img.width) * std::size_t(img.height) * 3);
  std::size_t fallback = f.glyph_of.count(U'?') ? f.glyph_of.at(U'?') : 0;
  qx::pc::CursorLines cursor = qx::pc::cursor_lines_in_cell(s.cursor_shape, s.monochrome);
  for (int r = 1; r <= Screen::kRows; ++r)
    for (int c = 1; c <= Screen::kColumns; ++c) {
      const auto& cell = s.at(r, c);
      qx::pc::CellColours colours = qx::pc::cell_colours(cell.attribute, s.monochrome);
      char32_t cp = qx::pc::cp437_to_unicode(cell.character);
      auto found = f.glyph_of.find(cp);
      bool blank = cp == U' ' || cp == 0x00A0;
      std::size_t glyph = found != f.glyph_of.end() ? found->second : fallback;
      bool cursor_here = s.cursor_visible() && cursor.lit && r == s.cursor_row &&
                         c == s.cursor_column;
      for (int y = 0; y < f.height; ++y) {
        // The cursor's scan lines, out of the adapter's cell, placed in the font's cell.
        int line = y * cursor.cell_lines / f.height;
        bool lit_line = cursor_here && line >= cursor.start && line <= cursor.end;
        bool underline = colours.underline && y == f.height - 1;
        for (int x = 0; x < f.width; ++x) {
          bool on = lit_line || underline || (!blank && f.pixel(glyph, x, y));
          img.set((c - 1) * f.width + x, (r - 1) * f.height + y,
                  on ? colours.foreground : colours.background);
        }
      }
    }
  return img;
}

void write_png(const Image& img, const std::string& path) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) throw std::runtime_error("cannot write " + path);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
    throw std::runtime_error("cannot write " + path);
  }
  png_init_io(png, out);
  png_set_IHDR(png, info, png_uint_32(img.width), png_uint_32(img.height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  for (int y = 0; y < img.height; ++y)
    png_write_row(png, img.rgb.data() + std::size_t(y) * std::size_t(img.width) * 3);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  if (std::fclose(out) != 0) throw std::runtime_error("cannot write " + path);
}

[[noreturn]] void usage_error(const std::string& message) {
  std::fprintf(stderr, "qx_screen_png: %s\n(qx_screen_png --help tells the options)\n",
               message.c_str());
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  std::string font = kDefaultFont, out, dump;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage_error(a + " needs a file name");
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--font") {
      font = value();
    } else if (a == "-o") {
      out = value();
    } else if (!a.empty() && a[0] == '-') {
      usage_error("unknown option '" + a + "'");
    } else if (dump.empty()) {
      dump = a;
    } else {
      usage_error("one screen dump at a time, not also '" + a + "'");
    }
  }
  if (dump.empty()) usage_error("no screen dump given");
  if (out.empty()) out = (dump.ends_with(".txt") ? dump.substr(0, dump.size() - 4) : dump) + ".png";
  try {
    std::ifstream in(dump, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + dump);
    std::string text(kMaxInput + 1, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    text.resize(std::size_t(in.gcount()));
    if (text.size() > kMaxInput) throw std::runtime_error(dump + " is too long");
    qx::pc::Screen screen;
    try {
      screen = qx::pc::parse_dump(text);
    } catch (const std::invalid_argument& e) {
      throw std::runtime_error(dump + ": " + e.what());
    }
    write_png(draw(screen, read_font(font)), out);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qx_screen_png: %s\n", e.what());
    return 2;
  }
  return 0;
}
