// The shared variables: one set, seen by the program and the library for the whole run. A
// machine reset (a new program run) puts every member back to its start value.
#pragma once

#include "qx/values.h"

namespace qx {

struct Shared {
  Text VERSION;

  // Key texts: one character, or character 0 and the scan code.
  Text KEY_ESC, KEY_ENTER, KEY_BACKSPACE, KEY_TAB;
  Text KEY_INS, KEY_DEL, KEY_UP, KEY_DOWN, KEY_LEFT, KEY_RIGHT, KEY_HOME, KEY_END, KEY_PGUP,
      KEY_PGDN;
  Text KEY_CTRL_LEFT, KEY_CTRL_RIGHT, KEY_CTRL_HOME, KEY_CTRL_END, KEY_CTRL_PGUP, KEY_CTRL_PGDN;
  Text KEY_F1, KEY_F2, KEY_F3, KEY_F4, KEY_F5, KEY_F6, KEY_F7, KEY_F8, KEY_F9, KEY_F10;
  Text KEY_SHIFT_TAB;

  // Character sets of the field editor.
  Text SET_ASCII, SET_XASCII, SET_ALPHA, SET_NUMER, SET_ALPNUM, SET_FILES;
  Text SPACE_CHAR;

  Int COLOUR_DISPLAY = 0;
  Array<Int> COLOUR_TABLE{1, 38};

  // Attribute slots (low byte: a PC text attribute).
  Int ATTR_NORMAL = 0, ATTR_INVERSE = 0, ATTR_BRIGHT = 0, ATTR_FIELD = 0, ATTR_FIELD_EDIT = 0,
      ATTR_FIELD_DONE = 0, ATTR_BOX = 0, ATTR_BOX_KEY = 0, ATTR_BOX_HIGH = 0, ATTR_AUX_A = 0,
      ATTR_AUX_B = 0, ATTR_AUX_C = 0, ATTR_STATUS = 0, ATTR_MESSAGE = 0, ATTR_MESSAGE_ALT = 0,
      ATTR_BLINK = 0;

  // The key last seen by the key wait or the peek.
  Int KB_SHIFT = 0, KB_SCAN = 0, KB_ASCII = 0;
  Flag KB_TIMEOUT = 0;

  // The idle time-out of the key wait.
  Int IDLE_ON = 0;
  Text IDLE_MINUTES;
  Single IDLE_START = 0;

  Int QTN_MAX = 0;
  Text QTN_SEP;
  Flag DATAVEX_ON = 0;
  Int DOS_MAJOR = 0;
  Text FILE_PREFIX;

  Text MENU_CHOICE;
  Int CURRENT_PART = 0;

  Array<Text> SETTINGS{1, 19};
  Text WP_RECORD = Text(621, '\0');
  Text BUF128;
};

// The shared variables of this run.
Shared& shared();

// Fills the members every program of the package sets the same way at start-up, before its
// first screen, field or file call: VERSION "3.0", the key texts (KEY_F1 only when
// with_help_key: the installer leaves it empty, so no key is its help key), the six character
// sets, SPACE_CHAR, QTN_MAX 500 and QTN_SEP. The display's colours and attribute slots, DOS_MAJOR,
// DATAVEX_ON and the idle time-out depend on the program and the machine and are left alone.
void set_start_up_values(Shared& s, bool with_help_key = true);

}  // namespace qx
