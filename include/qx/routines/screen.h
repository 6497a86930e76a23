// Text screen primitives: direct video-memory output (module screen).
#pragma once

#include "qx/values.h"

namespace qx {

// Sets the attribute of count cells from (row, column), then returns the attribute found there.
void ATTR_FILL(Int& page, Int& count, Int& row, Int& column, Int& attribute);
// Saves the first 4 KB of video memory and the cursor of page 0, then hides the cursor.
void SCREEN_SAVE();
// Puts back what SCREEN_SAVE saved: the video memory, the cursor position and shape.
void SCREEN_RESTORE();
// Writes the text with one attribute into consecutive cells from (row, column).
void PRINT_AT(Int& page, Text& text, Int& row, Int& column, Int& attribute);
// Sets the attribute of count cells from (row, column), leaving the characters.
void SET_ATTR(Int& page, Int& row, Int& column, Int& attribute, Int& count);
// Chooses the video segment and the retrace wait; -1 only turns the wait off.
void SET_VIDEO(Int& segment);
// Moves a rectangle by distance rows or columns and fills the cells it uncovers.
void SCROLL_BLOCK(Int& page, Int& top_row, Int& left_column, Int& width, Int& height,
                  Int& direction, Int& distance, Int& fill_character, Int& fill_attribute);
// Fills from the cursor to the end of screen row `rows` (25: the rest of the screen) with one
// character and attribute.
void CLEAR_TO_END(Int& rows, Int& attribute, Int& character);

}  // namespace qx
