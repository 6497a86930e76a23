// Screen dumps and their renderings.
#include "pc/console/capture.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "pc/bios/bda.h"
#include "pc/console/cp437.h"
#include "pc/machine.h"

namespace qx::pc {

namespace {

// Carries page 0 of the text screen into a Screen and from there into a dump, plain text or HTML.
// capture_screen fills the Screen from the machine and parse_dump fills it from a dump; the
// writers then need the Screen alone. A cell holds one CP437 byte and one attribute byte, and
// characters become UTF-8 only on the way out. The adapter rules sit in cell_colours and
// cursor_lines_in_cell, which render_html reaches through cell_style and cursor_lines. A dump's
// layout is fixed line by line, so format_dump and parse_dump must change together.
constexpr std::string_view kHexDigits = "0123456789ABCDEF";

// Lines of a text, without their line ends.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The views point into the caller's text and are good only while that text lives.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // The last line may lack its line end; a text that ends in one gives no extra empty line, so
    // "a\n" is one line and "a\n\n" is two.
    if (eol == std::string_view::npos) break;
    text.remove_prefix(eol + 1);
  }
  return lines;
}

// Takes the line number counted from 1, so callers add one to their index. It never returns, which
// lets parse_dump use a value straight after testing it.
[[noreturn]] void bad_dump(std::size_t line, const std::string& what) {
  throw std::invalid_argument("screen dump line " + std::to_string(line) + ": " + what);
}

// The value of one hexadecimal digit, or -1 for any other character. Small letters are folded to
// capitals first, since kHexDigits holds capitals only.
int hex_value(char c) {
  auto p = kHexDigits.find(char(c >= 'a' && c <= 'f' ? c - 32 : c));
  return p == std::string_view::npos ? -1 : int(p);
}

// The style of an attribute byte, from the colours the adapter shows it in.
std::string cell_style(std::uint8_t attr, bool mono) {
  CellColours c = cell_colours(attr, mono);
  char style[64];
  std::snprintf(style, sizeof style, "color:#%06X;background:#%06X", unsigned(c.foreground),
                unsigned(c.background));
  return std::string(style) + (c.underline ? ";text-decoration:underline" : "");
}

// The lit scan lines of the cursor as a CSS background over the cell, in the cell's own
// foreground colour as the adapter draws it; empty when no line lights.
std::string cursor_lines(std::uint16_t shape, bool mono) {
  CursorLines c = cursor_lines_in_cell(shape, mono);
  if (!c.lit) return {};
  const double lines = c.cell_lines;
  char css[192];
  std::snprintf(css, sizeof css,
                ";background-image:linear-gradient(transparent %.4g%%,currentColor %.4g%%,"
                "currentColor %.4g%%,transparent %.4g%%)",
                100.0 * c.start / lines, 100.0 * c.start / lines, 100.0 * (c.end + 1) / lines,
                100.0 * (c.end + 1) / lines);
  return css;
}

// HTML's three special characters as entities; true when ch was one of them.
bool append_entity(std::string& out, char ch) {
  // Quotes pass unchanged, which suffices for text between tags but not inside an attribute value.
  switch (ch) {
    case '<':
      out += "&lt;";
      return true;
    case '>':
      out += "&gt;";
      return true;
    case '&':
      out += "&amp;";
      return true;
    default:
      return false;
  }
}

// A screen cell's character, as its CP437 glyph.
void append_escaped(std::string& out, std::uint8_t ch) {
  if (!append_entity(out, char(ch))) out += cp437_utf8(ch);
}

// A host text (a file name, a title typed on the command line), which is UTF-8; a byte that
// is not shows as U+FFFD.
void append_escaped_utf8(std::string& out, std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    if (append_entity(out, text[pos])) {
      ++pos;
    } else if (auto cp = decode_utf8(text, pos)) {
      append_utf8(out, *cp);
    } else {
      // decode_utf8 leaves pos where it was on failure, so the step past the bad byte is made
      // here; without it the loop would never end.
      append_utf8(out, 0xFFFD);
      ++pos;
    }
  }
}

}  // namespace

CellColours cell_colours(std::uint8_t attr, bool mono) {
  // The 16 colours of a colour adapter.
  static constexpr std::uint32_t kPalette[16] = {
      0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
      0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
  };
  CellColours c;
  if (!mono) {
    c.foreground = kPalette[attr & 0x0F];
    // Three bits only, because bit 7 is blink: 9Eh is yellow FFFF55 on blue 0000AA, and
    // render_html adds the blinking.
    c.background = kPalette[(attr >> 4) & 0x07];
  } else if ((attr & 0x77) == 0x70) {
    // The mask 77h leaves out blink (bit 7) and bright (bit 3), so F8h is reverse video just as
    // 70h is, and 88h is as dark as 00h.
    c.foreground = 0x000000;
    c.background = 0xAAAAAA;
  } else if ((attr & 0x77) == 0) {
    c.foreground = 0x000000;
  } else {
    // The background stays at its default black. 01h is underlined grey, 09h underlined white, and
    // 17h plain grey because its low three bits are 7.
    c.foreground = attr & 0x08 ? 0xFFFFFF : 0xAAAAAA;
    c.underline = (attr & 0x07) == 1;
  }
  return c;
}

CursorLines cursor_lines_in_cell(std::uint16_t shape, bool mono) {
  CursorLines c;
  c.cell_lines = mono ? 14 : 8;
  // Five bits are the line number; the hiding bit 2000h is dropped here, so a hidden cursor can
  // still come out lit and callers test cursor_visible() as well.
  c.start = (shape >> 8) & 0x1F;
  // With 8 lines, shape 0607h lights 6 to 7 and 000Dh lights 0 to 7, while 0B0Ch starts at 11,
  // past the clipped end 7, and lights nothing.
  c.end = std::min(shape & 0x1F, c.cell_lines - 1);
  c.lit = c.start <= c.end;
  return c;
}

Screen capture_screen(const Machine& m) {
  Screen s;
  std::uint16_t seg = m.video.active_segment(m);
  s.monochrome = seg == bda::kMonoVideoSegment;
  // Read straight from memory as pairs, character first and attribute second, row after row, the
  // same order in which Screen::at counts the cells.
  const std::uint8_t* video = m.memory.data() + FarPtr{seg, 0}.linear();
  for (std::size_t i = 0; i < s.cells.size(); ++i)
    s.cells[i] = ScreenCell{video[2 * i], video[2 * i + 1]};
  std::uint16_t pos = m.memory.read16(bda::kSegment, bda::kCursorPos);
  // The row is the high byte and the column the low one: 0509h gives row 6, column 10. A byte of
  // 255 gives 256, the highest position parse_dump takes.
  s.cursor_row = (pos >> 8) + 1;
  s.cursor_column = (pos & 0xFF) + 1;
  s.cursor_shape = m.memory.read16(bda::kSegment, bda::kCursorShape);
  return s;
}

std::string format_dump(const Screen& s) {
  std::string out;
  out.reserve(8000);
  char line[96];
  std::snprintf(
      line, sizeof line, "screen %dx%d segment %s\ncursor row %d column %d shape %04X %s\n",
      Screen::kColumns, Screen::kRows, s.monochrome ? "B000" : "B800", s.cursor_row,
      s.cursor_column, unsigned(s.cursor_shape), s.cursor_visible() ? "visible" : "hidden");
  out += line;
  out += "text\n";
  for (int r = 1; r <= Screen::kRows; ++r) {
    // All 80 columns are written, trailing blanks too. NUL prints as a space, so it reads back as
    // 20h.
    for (int c = 1; c <= Screen::kColumns; ++c) out += cp437_utf8(s.at(r, c).character);
    out += '\n';
  }
  out += "attributes\n";
  for (int r = 1; r <= Screen::kRows; ++r) {
    for (int c = 1; c <= Screen::kColumns; ++c) {
      std::uint8_t a = s.at(r, c).attribute;
      out += kHexDigits[a >> 4];
      out += kHexDigits[a & 0x0F];
    }
    out += '\n';
  }
  out += "end\n";
  return out;
}

Screen parse_dump(std::string_view dump) {
  auto lines = split_lines(dump);
  // Indexes into lines, from 0: rows of text at 3 to 27, "attributes" at 28, attribute rows at 29
  // to 53 and "end" at 54. That makes 55 lines; further ones are ignored.
  constexpr std::size_t kTextFirst = 3, kAttrFirst = kTextFirst + Screen::kRows + 1;
  constexpr std::size_t kEnd = kAttrFirst + Screen::kRows;
  // Something else altogether is said to be so, before any line of it is judged as a dump's.
  if (lines.empty() || !lines[0].starts_with("screen "))
    throw std::invalid_argument(
        "this is not a screen dump (a dump begins with 'screen 80x25 segment B800')");
  // Checked before any fixed index is used, so each lines[...] below exists. The number reported
  // is that of the first line not there.
  if (lines.size() < kEnd + 1) bad_dump(lines.size() + 1, "the dump ends early");
  Screen s;
  if (lines[0] != "screen 80x25 segment B000" && lines[0] != "screen 80x25 segment B800")
    bad_dump(1, "expected 'screen 80x25 segment B000' or '... B800'");
  s.monochrome = lines[0].ends_with("B000");
  unsigned shape = 0;
  char state[8] = {};
  int used = 0;
  std::string cursor_line(lines[1]);
  // %n does not count as a conversion, so a full match returns 4. Comparing used with the length
  // then refuses anything after the last word, and %7s leaves room in state for the closing NUL.
  if (std::sscanf(cursor_line.c_str(), "cursor row %d column %d shape %4x %7s%n", &s.cursor_row,
                  &s.cursor_column, &shape, state, &used) != 4 ||
      std::size_t(used) != cursor_line.size() || s.cursor_row < 1 || s.cursor_row > 256 ||
      s.cursor_column < 1 || s.cursor_column > 256 ||
      (std::string_view(state) != "visible" && std::string_view(state) != "hidden"))
    bad_dump(2, "expected 'cursor row R column C shape HHHH visible|hidden'");
  s.cursor_shape = std::uint16_t(shape);
  if ((std::string_view(state) == "visible") != s.cursor_visible())
    bad_dump(2, "the cursor is hidden exactly when bit 5 of its start line (shape 2000h) is set");
  if (lines[2] != "text") bad_dump(3, "expected 'text'");
  for (int r = 0; r < Screen::kRows; ++r) {
    std::string_view line = lines[kTextFirst + r];
    std::size_t pos = 0;
    // Rows may have lost their trailing blanks in an editor: the rest of the row is blank.
    for (int c = 0; c < Screen::kColumns && pos < line.size(); ++c) {
      // pos counts bytes and c counts cells: a line-drawing character takes three bytes but fills
      // one cell, so the row's length in bytes says nothing about its width.
      auto cp = decode_utf8(line, pos);
      auto byte = cp ? unicode_to_cp437(*cp) : std::nullopt;
      if (!byte) bad_dump(kTextFirst + r + 1, "a character that is not in code page 437");
      s.cells[std::size_t(r * Screen::kColumns + c)].character = *byte;
    }
    // Bytes left after 80 cells mean that the row is too long, even if they are only blanks.
    if (pos < line.size()) bad_dump(kTextFirst + r + 1, "more than 80 characters");
  }
  if (lines[kAttrFirst - 1] != "attributes") bad_dump(kAttrFirst, "expected 'attributes'");
  for (int r = 0; r < Screen::kRows; ++r) {
    std::string_view line = lines[kAttrFirst + r];
    // Unlike a text row, an attribute row may not be short, for there is no attribute to assume
    // for the cells left out.
    if (line.size() != 2 * Screen::kColumns)
      bad_dump(kAttrFirst + r + 1, "an attribute row is 160 hexadecimal digits");
    for (int c = 0; c < Screen::kColumns; ++c) {
      int hi = hex_value(line[2 * c]), lo = hex_value(line[2 * c + 1]);
      if (hi < 0 || lo < 0) bad_dump(kAttrFirst + r + 1, "not a hexadecimal digit");
      s.cells[std::size_t(r * Screen::kColumns + c)].attribute = std::uint8_t(hi * 16 + lo);
    }
  }
  if (lines[kEnd] != "end") bad_dump(kEnd + 1, "expected 'end'");
  return s;
}

std::string render_text(const Screen& s) {
  std::string out;
  for (int r = 1; r <= Screen::kRows; ++r) {
    int last = Screen::kColumns;
    // NUL and FFh look blank as well, so they are trimmed like spaces. Blanks before the last
    // visible character stay, and a wholly blank row still gives an empty line.
    auto blank = [](std::uint8_t ch) { return ch == ' ' || ch == 0 || ch == 0xFF; };
    while (last > 0 && blank(s.at(r, last).character)) --last;
    for (int c = 1; c <= last; ++c) out += cp437_utf8(s.at(r, c).character);
    out += '\n';
  }
  return out;
}

std::string render_html(const Screen& s, std::string_view title) {
  std::string out = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>";
  append_escaped_utf8(out, title);
  out +=
      "</title>\n<style>\n"
      "body{background:#202020}\n"
      "pre.screen{display:inline-block;margin:0;padding:0;background:#000000;"
      "font-family:'DejaVu Sans Mono',monospace;line-height:1.15}\n"
      ".blink{animation:blink 1.07s steps(1) infinite}\n"
      "@keyframes blink{50%{color:transparent}}\n"
      "</style></head><body><pre class=\"screen\">\n";
  const std::string cursor_css = cursor_lines(s.cursor_shape, s.monochrome);
  // The BIOS position can lie off the screen and a shape can light no line; in either case no cell
  // is marked.
  bool cursor_on = s.cursor_visible() && !cursor_css.empty() && s.cursor_row >= 1 &&
                   s.cursor_row <= Screen::kRows && s.cursor_column >= 1 &&
                   s.cursor_column <= Screen::kColumns;
  for (int r = 1; r <= Screen::kRows; ++r) {
    int c = 1;
    while (c <= Screen::kColumns) {
      bool cursor_here = cursor_on && r == s.cursor_row && c == s.cursor_column;
      std::uint8_t attr = s.at(r, c).attribute;
      // A run of cells with one attribute is one span; the cursor's cell gets a span of its own.
      int end = c + 1;
      // end is one past the run. With one attribute across a row and the cursor in column 5, the
      // spans are 1-4, 5 and 6-80.
      if (!cursor_here)
        while (end <= Screen::kColumns && s.at(r, end).attribute == attr &&
               !(cursor_on && r == s.cursor_row && end == s.cursor_column))
          ++end;
      out += "<span";
      std::string cls = std::string(attr & 0x80 ? "blink" : "") +
                        (cursor_here ? (attr & 0x80 ? " cursor" : "cursor") : "");
      if (!cls.empty()) out += " class=\"" + cls + "\"";
      out += " style=\"" + cell_style(attr, s.monochrome) + (cursor_here ? cursor_css : "") + "\">";
      for (int k = c; k < end; ++k) append_escaped(out, s.at(r, k).character);
      out += "</span>";
      c = end;
    }
    out += '\n';
  }
  out += "</pre></body></html>\n";
  return out;
}

}  // namespace qx::pc
