// The terminal output writer: PC attributes to SGR, CP437 to UTF-8, and the smallest update
// from one picture to the next.
#include "pc/console/term_output.h"

#include <algorithm>
#include <bitset>
#include <cstdio>
#include <string_view>

#include "pc/console/capture.h"
#include "pc/console/cp437.h"

namespace qx::pc::term {

namespace {

// PC colour numbers run blue, green, red in bits 0-2; ANSI ones red, green, blue.
constexpr std::uint8_t ansi_colour(std::uint8_t pc) {
  return std::uint8_t(((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2));
}

void append_number(std::string& out, int n) {
  char buf[12];
  int len = std::snprintf(buf, sizeof buf, "%d", n);
  out.append(buf, std::size_t(len));
}

// The SGR parameters that take a terminal from pen a to pen b, changing only what differs.
void sgr_parts(const Pen& a, const Pen& b, std::string& parts) {
  auto add = [&](int n) {
    if (!parts.empty()) parts += ';';
    append_number(parts, n);
  };
  if (a.bold != b.bold) add(b.bold ? 1 : 22);
  if (a.underline != b.underline) add(b.underline ? 4 : 24);
  if (a.blink != b.blink) add(b.blink ? 5 : 25);
  if (a.reverse != b.reverse) add(b.reverse ? 7 : 27);
  if (a.fg != b.fg) add(b.fg);
  if (a.bg != b.bg) add(b.bg);
}

void append_sgr(std::string& out, const Pen& from, const Pen& to) {
  std::string changes;
  sgr_parts(from, to, changes);
  // Starting again from SGR 0 is sometimes shorter than switching attributes off one by one.
  std::string fresh = "0";
  std::string rest;
  sgr_parts(Pen{}, to, rest);
  if (!rest.empty()) fresh += ';' + rest;
  out += "\x1b[";
  out += fresh.size() < changes.size() ? fresh : changes;
  out += 'm';
}

void append_cup(std::string& out, int row, int col) {
  out += "\x1b[";
  if (row > 0 || col > 0) append_number(out, row + 1);
  if (col > 0) {
    out += ';';
    append_number(out, col + 1);
  }
  out += 'H';
}

int digits(int n) {
  return n >= 100 ? 3 : n >= 10 ? 2 : 1;
}

// The terminal row of the cursor, or -1 when it is not shown: hidden by bit 5, outside the
// screen or the rows shown, under the status line, or a shape that lights no line of the cell.
int cursor_terminal_row(const Picture& p, TermSize size) {
  if ((p.cursor_start & 0x20) || p.cursor_row < 0 || p.cursor_row >= kRows || p.cursor_col < 0 ||
      p.cursor_col >= kCols ||
      !cursor_lines_in_cell(std::uint16_t(p.cursor_start << 8 | p.cursor_end), p.monochrome).lit)
    return -1;
  int t = size.rows == kShortRows ? p.cursor_row - p.view_top : p.cursor_row;
  return t >= 0 && t < std::min(size.rows, kRows) && source_row(p, size, t) == p.cursor_row ? t
                                                                                           : -1;
}

std::uint8_t glyph_of(std::uint16_t cell, bool mono) {
  std::uint8_t attr = std::uint8_t(cell >> 8);
  return mono && invisible_on_monochrome(attr) ? std::uint8_t(' ') : std::uint8_t(cell);
}

// The writer's working state while it builds one update.
struct Writer {
  std::string& out;
  Shown& s;
  const Caps& caps;
  bool mono;
  std::array<Pen, 256> pens;  // the pens of the attributes met so far
  std::bitset<256> known;

  const Pen& pen(std::uint16_t cell) {
    std::uint8_t attr = std::uint8_t(cell >> 8);
    if (!known[attr]) {
      pens[attr] = pen_for(attr, mono, caps);
      known[attr] = true;
    }
    return pens[attr];
  }

  // Moves the terminal's cursor to (row, col), by rewriting a few unchanged cells of the same
  // pen when that is shorter than a move.
  void move_to(int row, int col, const Picture& now, int from = -1) {
    if (s.row == row && s.col == col) return;
    if (s.row == row) {
      if (col > s.col && s.col < kCols && from >= 0 && rewrite_gap(from, col, now)) return;
      if (col == 0) {
        out += '\r';
      } else {
        out += "\x1b[";
        append_number(out, col + 1);
        out += 'G';
      }
    } else if (s.row >= 0 && row == s.row + 1 && col == 0 && row < s.size.rows) {
      out += "\r\n";  // the line below exists, so the line feed does not scroll
    } else {
      append_cup(out, row, col);
    }
    s.row = row;
    s.col = col;
  }

  // Writes the unchanged cells up to col again when they share the current pen and that takes
  // no more bytes than a move; from is the picture row the terminal row shows.
  bool rewrite_gap(int from, int col, const Picture& now) {
    std::size_t bytes = 0;
    for (int c = s.col; c < col; ++c) {
      std::uint16_t cell = now.cells[from * kCols + c];
      if (pen(cell) != s.pen) return false;
      bytes += cp437_utf8(glyph_of(cell, mono)).size();
    }
    if (bytes > std::size_t(3 + digits(col + 1))) return false;
    for (int c = s.col; c < col; ++c) out += cp437_utf8(glyph_of(now.cells[from * kCols + c], mono));
    s.col = col;
    return true;
  }

  void put(int row, int col, std::uint16_t cell, const Picture& now, int from) {
    move_to(row, col, now, from);
    const Pen& p = pen(cell);
    if (p != s.pen) {
      append_sgr(out, s.pen, p);
      s.pen = p;
    }
    out += cp437_utf8(glyph_of(cell, mono));
    s.col = col + 1;
  }
};

void show_too_small(Shown& s, TermSize size, const Caps& caps, std::string& out) {
  out += "\x1b[0m\x1b[H\x1b[2J";
  if (s.cursor_visible) out += caps.hide_cursor;
  char line2[48];
  std::snprintf(line2, sizeof line2, "%d x %d, needs %d x %d.", size.cols, size.rows, kCols,
                kShortRows);
  const std::string_view lines[] = {"Terminal too small:", line2, "Enlarge the window.",
                                    "Keys typed meanwhile are ignored."};
  int row = 0;
  for (std::string_view line : lines) {
    if (row >= size.rows) break;
    append_cup(out, row++, 0);
    out += line.substr(0, std::size_t(std::max(0, size.cols)));
  }
  s.pen = Pen{};
  s.cursor_visible = false;
  s.row = s.col = -1;  // unknown after the message: the next update moves first
}

}  // namespace

Pen pen_for(std::uint8_t attr, bool mono, const Caps& caps) {
  if (mono && invisible_on_monochrome(attr)) attr = 0x07;  // a blank in the normal pen
  Pen p;
  std::uint8_t fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  p.blink = attr & 0x80;
  if (mono) {
    // The monochrome adapter knows normal, bright, underlined and reverse video.
    bool reverse = bg == 7 && (fg & 7) == 0;
    p.underline = !reverse && (fg & 7) == 1;
    if (caps.colours < 8) {
      p.reverse = reverse;
      p.bold = fg & 8;
      return p;
    }
    fg = reverse ? std::uint8_t(fg & 8) : std::uint8_t((fg & 8) | 7);
    bg = reverse ? 7 : 0;
  } else if (caps.colours < 8) {
    p.bold = fg & 8;
    p.reverse = bg != 0;
    return p;
  }
  if (caps.colours >= 16) {
    p.fg = std::uint8_t((fg & 8 ? 90 : 30) + ansi_colour(fg & 7));
  } else {
    p.fg = std::uint8_t(30 + ansi_colour(fg & 7));
    p.bold = fg & 8;
  }
  p.bg = std::uint8_t(40 + ansi_colour(bg));
  return p;
}

int source_row(const Picture& p, TermSize size, int t) {
  if (t < 0) return -1;
  if (size.rows == kShortRows) {
    if (t >= kShortRows) return -1;
    return t == p.status_at ? kStatusRow : t + std::clamp(p.view_top, 0, 1);
  }
  int rows = size.rows > kRows ? kRows + 1 : kRows;
  return t < rows ? t : -1;
}

int cursor_style_for(std::uint8_t start, std::uint8_t end, bool monochrome) {
  return cursor_lines_in_cell(std::uint16_t(start << 8 | end), monochrome).block() ? 1 : 3;
}

Shown render(const Shown& before, const Picture& now, TermSize size, const Caps& caps,
             std::string& out) {
  Shown s = before;
  bool full = !before.valid || before.too_small || before.size != size ||
              before.picture.monochrome != now.monochrome;
  s.valid = true;
  s.size = size;
  if (!fits(size)) {
    if (!before.valid || !before.too_small || before.size != size)
      show_too_small(s, size, caps, out);
    s.too_small = true;
    return s;
  }
  s.too_small = false;
  if (full) {
    out += "\x1b[0m\x1b[H\x1b[2J";
    s.pen = Pen{};
    s.row = s.col = 0;
    s.cursor_style = 0;  // the terminal may have lost its cursor's state: send it again
  }
  if (full) out.reserve(out.size() + 4 * std::size_t(kCols * (kRows + 1)));
  Writer w{out, s, caps, now.monochrome, {}, {}};
  for (int t = 0; t < std::min(size.rows, kRows + 1); ++t) {
    int from = source_row(now, size, t);
    if (from < 0) break;
    bool whole = full || from != source_row(before.picture, size, t);
    int was = source_row(before.picture, size, t);
    for (int c = 0; c < kCols; ++c) {
      std::uint16_t cell = now.cells[std::size_t(from * kCols + c)];
      if (whole || cell != before.picture.cells[std::size_t(was * kCols + c)])
        w.put(t, c, cell, now, from);
    }
  }
  int cursor_row = cursor_terminal_row(now, size);
  bool visible = cursor_row >= 0;
  if (visible) {
    w.move_to(cursor_row, now.cursor_col, now, source_row(now, size, cursor_row));
    if (caps.cursor_styles) {
      int style = cursor_style_for(now.cursor_start, now.cursor_end, now.monochrome);
      if (style != s.cursor_style) {
        out += "\x1b[";
        append_number(out, style);
        out += " q";
        s.cursor_style = style;
      }
    }
    if (!s.cursor_visible || full) out += caps.show_cursor;
  } else if (s.cursor_visible || full) {
    out += caps.hide_cursor;
  }
  s.cursor_visible = visible;
  s.picture = now;
  return s;
}

std::string reset_bytes(const Caps& caps) {
  std::string out = "\x1b[0m";
  if (caps.cursor_styles) out += caps.cursor_style_reset;
  out += caps.show_cursor;
  return out;
}

}  // namespace qx::pc::term
