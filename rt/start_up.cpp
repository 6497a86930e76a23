// The start-up values that every program of the package puts into the shared variables.
#include <utility>

#include "qx/shared.h"

namespace qx {

namespace {
// Both ends are included, so 32 to 127 gives 96 characters. The counter is an int because values
// above 127 need not fit a char.
Text byte_range(int from, int to) {
  Text t;
  for (int c = from; c <= to; ++c) t += static_cast<char>(c);
  return t;
}

// An extended key's text: character 0 and the scan code.
Text extended(int scan) { return Text{'\0', static_cast<char>(scan)}; }
}  // namespace

void set_start_up_values(Shared& s, bool with_help_key) {
  s.VERSION = "3.0";
  s.KEY_ESC = "\x1B";
  s.KEY_ENTER = "\r";
  s.KEY_BACKSPACE = "\b";
  s.KEY_TAB = "\t";
  const std::pair<Text Shared::*, int> scans[] = {
      {&Shared::KEY_INS, 82},        {&Shared::KEY_DEL, 83},        {&Shared::KEY_UP, 72},
      {&Shared::KEY_DOWN, 80},       {&Shared::KEY_LEFT, 75},       {&Shared::KEY_RIGHT, 77},
      {&Shared::KEY_HOME, 71},       {&Shared::KEY_END, 79},        {&Shared::KEY_PGUP, 73},
      {&Shared::KEY_PGDN, 81},       {&Shared::KEY_CTRL_LEFT, 115}, {&Shared::KEY_CTRL_RIGHT, 116},
      {&Shared::KEY_CTRL_HOME, 119}, {&Shared::KEY_CTRL_END, 117},  {&Shared::KEY_CTRL_PGUP, 132},
      {&Shared::KEY_CTRL_PGDN, 118}, {&Shared::KEY_SHIFT_TAB, 15},
  };
  // KEY_UP, for one, becomes two characters, 0 and 72, so a comparison with it must take in both.
  for (auto [member, scan] : scans) s.*member = extended(scan);
  Text Shared::*const function_keys[] = {
      &Shared::KEY_F1, &Shared::KEY_F2, &Shared::KEY_F3, &Shared::KEY_F4, &Shared::KEY_F5,
      &Shared::KEY_F6, &Shared::KEY_F7, &Shared::KEY_F8, &Shared::KEY_F9, &Shared::KEY_F10};
  // Scan codes run from 59 for KEY_F1 to 68 for KEY_F10. Without the help key the loop starts at 1
  // and leaves KEY_F1 as the caller had it.
  for (int i = with_help_key ? 0 : 1; i < 10; ++i) s.*function_keys[i] = extended(59 + i);

  // The order matters from here on: SET_XASCII, SET_ALPNUM and SET_FILES copy sets assigned before
  // them. SET_FILES gets its point and hyphen from SET_NUMER this way.
  s.SET_ASCII = byte_range(32, 127);
  s.SET_XASCII = byte_range(128, 254) + s.SET_ASCII;
  s.SET_ALPHA = byte_range('A', 'Z') + byte_range('a', 'z');
  s.SET_NUMER = "0123456789+-.,";
  s.SET_ALPNUM = s.SET_ALPHA + s.SET_NUMER;
  s.SET_FILES = s.SET_ALPNUM + "$&#@!%'`()_{}/\\:";
  s.SPACE_CHAR = " ";
  s.QTN_MAX = 500;
  s.QTN_SEP = "\x0F\x0F";
}

}  // namespace qx
