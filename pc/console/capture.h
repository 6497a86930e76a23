// Screen capture: page 0 of the active video segment as a screen dump (text, attributes and
// cursor; the format is in docs/KEYSCRIPT.md), read back from a dump, and rendered as HTML with
// the adapter's colours or as plain text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qx::pc {

class Machine;

struct ScreenCell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 0x07;
  bool operator==(const ScreenCell&) const = default;
};

struct Screen {
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;
  std::array<ScreenCell, kRows * kColumns> cells{};
  bool monochrome = false;  // the B000h segment, drawn with the monochrome attributes
  int cursor_row = 1;       // counted from 1, as the BIOS position plus one
  int cursor_column = 1;
  std::uint16_t cursor_shape = 0x0607;  // start line * 256 + end line
  bool cursor_visible() const { return (cursor_shape & 0x2000) == 0; }
  const ScreenCell& at(int row, int column) const {
    return cells[std::size_t((row - 1) * kColumns + (column - 1))];
  }
  bool operator==(const Screen&) const = default;
};

// The scan lines a cursor shape lights in a character cell: 8 lines on the colour adapter, 14 on
// the monochrome one. An end line below the cell stops at its last line; a start line past the
// end line (as VGA shows it) or below the cell lights nothing.
struct CursorLines {
  int cell_lines = 8;
  int start = 0, end = 0;  // valid when lit
  bool lit = false;
  // The insert shape: a cursor that starts in the upper half of its cell.
  bool block() const { return lit && start < cell_lines / 2; }
};
CursorLines cursor_lines_in_cell(std::uint16_t shape, bool monochrome);

// The colours (0xRRGGBB) an adapter shows an attribute in, and whether it underlines the cell.
// A monochrome adapter knows no colours: 70h is reverse video, 00h shows nothing, any other
// background counts as black, foreground 1 underlines and bit 3 is bright.
struct CellColours {
  std::uint32_t foreground = 0xAAAAAA, background = 0;
  bool underline = false;
};
CellColours cell_colours(std::uint8_t attribute, bool monochrome);

// Page 0 of the segment that the equipment word selects, with the cursor of page 0.
Screen capture_screen(const Machine& machine);

// The dump text of a screen, and back; parse_dump throws std::invalid_argument naming the line.
std::string format_dump(const Screen& screen);
Screen parse_dump(std::string_view dump);

// The 25 rows as UTF-8 lines, blanks at the ends of rows dropped.
std::string render_text(const Screen& screen);
// A whole HTML page showing the screen with its colours, blink and cursor.
std::string render_html(const Screen& screen, std::string_view title = "Screen");

}  // namespace qx::pc
