// qx_screen_png: a saved screen dump as a PNG picture, drawn cell by cell with a console font
// (PSF, as the Linux console uses, gzipped or not) in the adapter's colours, with the cursor.
// The README's screenshot is made with it (scripts/screenshot.sh).
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "pc/console/capture.h"
#include "pc/console/cp437.h"
#include "pc/console/web/psf.h"

namespace {

// Turns a screen dump into an RGB picture and writes it as a PNG. main reads the dump and parses
// it into a Screen, read_font loads a console font with its Unicode table, draw paints every cell
// into an Image in memory, and write_png encodes that row by row. Errors in these steps travel as
// exceptions to main, which prints them and returns 2; mistakes on the command line exit at once
// through usage_error.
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
  // gzopen also opens files that are not gzipped, and gzread then hands their bytes through
  // unchanged, so no test of the format is needed here.
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) throw std::runtime_error("cannot read " + path);
  std::string out;
  char buf[65536];
  int n;
  // gzread gives 0 at the end and a negative number on an error; n is declared outside the loop so
  // that the two can be told apart after it.
  while ((n = gzread(f, buf, sizeof buf)) > 0) {
    out.append(buf, std::size_t(n));
    // Measured on the unpacked bytes, so a small gzipped file that expands enormously is stopped
    // within one buffer of the limit.
    if (out.size() > kMaxInput) {
      gzclose(f);
      throw std::runtime_error(path + " is too long");
    }
  }
  gzclose(f);
  if (n < 0) throw std::runtime_error("cannot read " + path);
  return out;
}

using qx::pc::web::PsfFont;

// Rows are padded to whole bytes and the leftmost pixel is the highest bit. With 2 bytes a row, x
// = 10 and y = 3 read byte 3 * 2 + 1 = 7 and test 80h >> 2 = 20h.
bool pixel(const PsfFont& f, std::size_t glyph, int x, int y) {
  auto byte = f.glyphs[glyph][std::size_t(y * f.row_bytes + x / 8)];
  return byte & (0x80 >> (x % 8));
}

// A console font with the table that says which glyph shows which code point.
PsfFont read_font(const std::string& path) {
  auto f = qx::pc::web::parse_psf(read_all(path));
  if (!f) throw std::runtime_error(path + ": not a PSF console font");
  if (!f->has_unicode_table()) throw std::runtime_error(path + ": the font has no Unicode table");
  return *f;
}

struct Image {
  int width, height;
  std::vector<std::uint8_t> rgb;
  // Three bytes a pixel, rows from the top without padding; colour is 0xRRGGBB. In a picture 640
  // wide, x = 2 and y = 1 start at byte (640 + 2) * 3 = 1926. Coordinates are not checked, so
  // callers must stay inside the picture.
  void set(int x, int y, std::uint32_t colour) {
    std::size_t i = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
    rgb[i] = std::uint8_t(colour >> 16);
    rgb[i + 1] = std::uint8_t(colour >> 8);
    rgb[i + 2] = std::uint8_t(colour);
  }
};

Image draw(const qx::pc::Screen& s, const PsfFont& f) {
  using qx::pc::Screen;
  Image img{Screen::kColumns * f.width, Screen::kRows * f.height, {}};
  img.rgb.resize(std::size_t(img.width) * std::size_t(img.height) * 3);
  // Characters the font cannot show are drawn as its question mark, or as glyph 0 if it lacks that
  // too.
  std::size_t fallback = f.unicode.count(U'?') ? f.unicode.at(U'?') : 0;
  qx::pc::CursorLines cursor = qx::pc::cursor_lines_in_cell(s.cursor_shape, s.monochrome);
  for (int r = 1; r <= Screen::kRows; ++r)
    for (int c = 1; c <= Screen::kColumns; ++c) {
      const auto& cell = s.at(r, c);
      qx::pc::CellColours colours = qx::pc::cell_colours(cell.attribute, s.monochrome);
      char32_t cp = qx::pc::cp437_to_unicode(cell.character);
      auto found = f.unicode.find(cp);
      // Blanks skip the glyph altogether, so a font without an entry for the no-break space shows
      // background there and not the fallback.
      bool blank = cp == U' ' || cp == 0x00A0;
      std::size_t glyph = found != f.unicode.end() ? found->second : fallback;
      bool cursor_here = s.cursor_visible() && cursor.lit && r == s.cursor_row &&
                         c == s.cursor_column;
      for (int y = 0; y < f.height; ++y) {
        // The cursor's scan lines, out of the adapter's cell, placed in the font's cell.
        int line = y * cursor.cell_lines / f.height;
        bool lit_line = cursor_here && line >= cursor.start && line <= cursor.end;
        bool underline = colours.underline && y == f.height - 1;
        for (int x = 0; x < f.width; ++x) {
          // Cursor and underline paint over the glyph in the foreground colour, and do so in blank
          // cells as well.
          bool on = lit_line || underline || (!blank && pixel(f, glyph, x, y));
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
  // libpng reports errors by jumping back to this setjmp, so a failure in the calls below ends in
  // this one cleanup. A null png makes info null, and the short circuit then keeps png_jmpbuf from
  // being used on it.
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
  // Buffered bytes may reach the disk only now, so a full disk can first show up as a failed
  // close.
  if (std::fclose(out) != 0) throw std::runtime_error("cannot write " + path);
}

// Being noreturn, it lets callers go straight on after the call without a return of their own.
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
      // Moves i onto the value, so the loop does not take it for an argument of its own.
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
  // "shot.txt" gives "shot.png"; a name with another ending keeps it, so "shot.dat" gives
  // "shot.dat.png".
  if (out.empty()) out = (dump.ends_with(".txt") ? dump.substr(0, dump.size() - 4) : dump) + ".png";
  try {
    std::ifstream in(dump, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + dump);
    // Room for one byte over the limit: if that byte is filled, the file is too long, and no more
    // of it has to be read to know so.
    std::string text(kMaxInput + 1, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    text.resize(std::size_t(in.gcount()));
    if (text.size() > kMaxInput) throw std::runtime_error(dump + " is too long");
    qx::pc::Screen screen;
    // Caught here just to put the dump's name before the parser's message; the outer handler would
    // print it without.
    try {
      screen = qx::pc::parse_dump(text);
    } catch (const std::invalid_argument& e) {
      throw std::runtime_error(dump + ": " + e.what());
    }
    // The font is read and the picture drawn before write_png opens the output, so a bad font
    // leaves an existing picture as it was.
    write_png(draw(screen, read_font(font)), out);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qx_screen_png: %s\n", e.what());
    return 2;
  }
  return 0;
}
