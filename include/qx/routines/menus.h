// The pick menu, the main menu and the busy box (module USUBS).
#pragma once

#include "qx/values.h"

namespace qx {

// Draws a framed pick list and lets the user choose one of its items (mode 0 draws the box
// only; 2 and 4 keep the box already drawn; 3 and 4 centre the items first).
void PICK_MENU(Array<Text>& items, Text& title, Text& letters, Text& exit_keys, Int& top_row,
               Int& left_column, Int& bottom_row, Int& right_column, Int& selection, Int& count,
               Int& mode, Int& help_topic);

// Shows the pop-up menu of the package's seven parts; an item chosen sets MENU_CHOICE.
void MAIN_MENU(Text& exit_keys, Text& key, Int& result);

// Opens a window over the middle of the screen with the status text of the code.
void BUSY_BOX(Int& code, Int& attribute);

}  // namespace qx
