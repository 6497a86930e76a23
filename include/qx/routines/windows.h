// Frames, the window store and stack, and the resident companion gateway (module USUBS).
#pragma once

#include "qx/values.h"

namespace qx {

// Passes a function code and its data to the resident companion; the code reads 1 after the
// call when no companion is resident.
void RESIDENT_CALL(Int& function, Int& data);

// Draws a frame in one of three styles with PRINT_AT, leaving the cells inside.
void DRAW_BOX(Int& top_row, Int& left_column, Int& bottom_row, Int& right_column, Int& style,
              Int& attribute);

// One operation of the window store: 0 prepare, 1 save, 2 restore, 3 release, 4 frame only.
void WINDOW_STORE_DIRECT(Int& attribute, Int& store_segment, Int& operation, Int& page_or_count,
                         Int& top_row, Int& left_column, Int& bottom_row, Int& right_column,
                         Int& slot, Int& capacity_or_style, Int& status);
// WINDOW_STORE_DIRECT with the status set to 0 first.
void WINDOW_STORE(Int& attribute, Int& store_segment, Int& operation, Int& page_or_count,
                  Int& top_row, Int& left_column, Int& bottom_row, Int& right_column, Int& slot,
                  Int& capacity_or_style, Int& status);

// Prepares the window stack in memory lent by the resident companion (the attribute is not
// read); the size comes back as the lent size - 40, the store's capacity.
void WINDOWS_RESIDENT(Int& attribute, Int& size, Int& status);
// Prepares the window stack in a 24,000-byte buffer of its own.
void WINDOWS_INIT();
// Saves the rectangle as the next window of the stack, with a frame unless the style is 0.
void OPEN_WINDOW(Int& attribute, Int& style, Int& top_row, Int& left_column, Int& bottom_row,
                 Int& right_column, Int& status);
// Restores the innermost window, returns its rectangle and releases its slot; the attribute
// and style are not read.
void CLOSE_WINDOW(Int& attribute, Int& style, Int& top_row, Int& left_column, Int& bottom_row,
                  Int& right_column, Int& status);

}  // namespace qx
