// The screen furniture every step shares, and the plain screen work of the program itself
// (clearing, the cursor, the text colours) done through the BIOS as the language does it.
#pragma once

#include <vector>

#include "ins/QX_INS/library.h"
#include "ins/QX_INS/state.h"

namespace ins {

// Characters the screens use.
inline constexpr char kArrowUp = 24, kArrowDown = 25, kEnterArrow = 17, kEnterCorner = char(217);
inline constexpr char kShade = char(176);

// The text colours of the program (used when the screen is cleared): foreground, background.
void set_colours(int foreground, int background);
// Clears the screen in the text colours, cursor to row 1, column 1.
void clear_screen();
void locate(int row, int column);
void hide_cursor();
void show_cursor();

// Cursor to 1,1, hidden, then the whole screen in character 176 on ATTR_NORMAL.
void shaded_background();
// The inverse frame over rows 1 to 4 with the program's name and title.
void header_band();
// "ESC=Previous screen" and "CTRL+ESC=Abort installation" on a screen's row.
void screen_footer(int row);
// Turns the bottom line (row `bottom`) of a box from column left to right into a divider and
// draws the two footer rows below it.
void box_footer(int bottom, int left, int right);
// A question in a box with the box footer: the frame with its title, the text lines from row
// top + 1 at column left + 1 in ATTR_BOX, and the answers chosen by bar or letter on the rows
// below the text, starting on `selection`. Returns the answer chosen, 0 after ESC.
int box_question(const Text& title, int top, int left, int bottom, int right,
                 const std::vector<Text>& lines, const std::vector<Text>& answers,
                 const Text& letters, int selection);

// Row 25: 80 spaces in ATTR_NORMAL.
void clear_status_line();
// A prompt on the status line at a column, in ATTR_STATUS.
void status_prompt(const Text& text, int column);

// The CTRL+ESC check made when ESC ends a screen: with Ctrl held (bit 4 of KB_SHIFT), the
// installation is abandoned at once (abort message set, completion = abandoned) and true comes
// back; otherwise false and ESC keeps the screen's own meaning.
bool abandon_on_ctrl_escape(InstallState& s);
// Whether a key text is ESC.
bool is_escape(const Text& key);

// Reports a failed file or directory operation: the run-time error mapped with the name
// (MAP_ERROR), or `message` instead when it is not 0, shown with `extra` (SHOW_MESSAGE). A
// failure inside the mapping itself is shown as message 71. Returns the message number shown.
int report_error(int error, const Text& name, int message = 0, const Text& extra = "");

}  // namespace ins
