// The terminal console's output writer: from the picture the terminal shows now and the picture
// it should show, the bytes that bring it there. No input or output of its own, so that every
// byte it sends can be checked in a test.
//
// Invariants of Shown (what the terminal displays after the bytes of the last update):
//  1. valid is false until a full repaint has been sent; then picture, size and pen describe the
//     terminal exactly, and row/col are where its cursor stands (col may be kCols after a write
//     in the last column, where the terminal waits to wrap: the next write always moves first).
//  2. Cells of the status row count only when the terminal has rows for it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace qx::pc::term {

inline constexpr int kRows = 25;
inline constexpr int kCols = 80;
inline constexpr int kStatusRow = kRows;  // the status line, just below the screen
// A terminal of one row fewer (80 x 24, the usual default) shows 24 of the 25 rows.
inline constexpr int kShortRows = kRows - 1;

// What should be on the terminal: the 80 x 25 cells of display page 0 as they lie in video
// memory (character in the low byte, attribute in the high byte), the status line below them,
// and the cursor.
struct Picture {
  std::array<std::uint16_t, kCols*(kRows + 1)> cells{};
  int cursor_row = 0;  // 0-based; outside the screen hides the cursor
  int cursor_col = 0;
  std::uint8_t cursor_start = 6;  // start line; bit 5 set hides the cursor
  std::uint8_t cursor_end = 7;
  bool monochrome = false;  // attributes as the monochrome adapter shows them
  // On a terminal of kShortRows rows: the first screen row shown (0 or 1), and the terminal row
  // where the status line stands over the screen for a while (-1: none).
  int view_top = 0;
  int status_at = -1;
  bool operator==(const Picture&) const = default;
};

struct TermSize {
  int rows = 0;
  int cols = 0;
  bool operator==(const TermSize&) const = default;
};

// What the writer needs to know of the terminal, learnt from terminfo.
struct Caps {
  int colours = 256;  // 16 or more: SGR 90-97/100-107; 8: bold for bright; fewer: no colour
  std::string hide_cursor = "\x1b[?25l";
  std::string show_cursor = "\x1b[?25h";
  bool cursor_styles = false;      // DECSCUSR (CSI n SP q) sets block or underline
  std::string cursor_style_reset;  // puts the terminal's own cursor style back
};

// The SGR state of the terminal, as the writer set it.
struct Pen {
  std::uint8_t fg = 39;  // SGR code of the foreground: 30-37, 90-97, or 39 (the default)
  std::uint8_t bg = 49;  // 40-47, 100-107, or 49
  bool bold = false;
  bool blink = false;
  bool underline = false;
  bool reverse = false;
  bool operator==(const Pen&) const = default;
};

struct Shown {
  bool valid = false;
  Picture picture;
  TermSize size;
  Pen pen;
  int row = 0;  // the terminal's cursor, 0-based
  int col = 0;
  bool cursor_visible = true;
  int cursor_style = 0;  // DECSCUSR number last sent, 0 = none sent
  bool too_small = false;
};

// The pen that shows an attribute on the given terminal.
Pen pen_for(std::uint8_t attribute, bool monochrome, const Caps& caps);

// The monochrome adapter shows nothing of a cell whose foreground and background are both black.
inline bool invisible_on_monochrome(std::uint8_t attribute) {
  return (attribute & 0x77) == 0;
}

// The DECSCUSR style for a BIOS cursor shape placed in the adapter's cell (8 lines on colour,
// 14 on monochrome): blinking block (1) for a shape that starts in the upper half of the cell,
// the insert shape, or blinking underline (3).
int cursor_style_for(std::uint8_t start, std::uint8_t end, bool monochrome);

// Whether a terminal of this size can show the screen: 80 columns and 24 rows or more.
inline bool fits(TermSize size) {
  return size.rows >= kShortRows && size.cols >= kCols;
}

// The picture row that terminal row t shows: the screen's rows, then the status line when the
// terminal has a row for it; on kShortRows rows, from view_top on, with the status line at
// status_at. -1: nothing.
int source_row(const Picture& p, TermSize size, int t);

// Appends to out the bytes that turn the terminal from `before` into `now` and returns what it
// shows afterwards. A size different from before's (or an invalid before) repaints everything;
// otherwise only the cells that differ are sent (a terminal row that now shows another picture
// row is sent whole). The picture is placed at the top left; a terminal that does not fit gets
// a message instead.
Shown render(const Shown& before, const Picture& now, TermSize size, const Caps& caps,
             std::string& out);

// The bytes that put the terminal's modes back as the writer found them: default pen, cursor
// shown with its usual style.
std::string reset_bytes(const Caps& caps);

}  // namespace qx::pc::term
