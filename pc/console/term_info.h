// What terminfo says about the terminal in use: colours, cursor and screen strings, key
// sequences. The only part of the terminal console that reads terminfo.
#pragma once

#include <string>
#include <vector>

#include "pc/console/term_input.h"
#include "pc/console/term_output.h"

namespace qx::pc::term {

struct TermInfo {
  bool known = false;  // terminfo has an entry for $TERM
  Caps caps;
  std::string enter_screen = "\x1b[?1049h";  // the alternate screen; empty: the terminal has none
  std::string leave_screen = "\x1b[?1049l";
  std::string beep = "\a";  // what sounds the bell
  bool backspace_sends_bs = false;
  // The terminal takes xterm's modes (bracketed paste, modifyOtherKeys); the Linux console and
  // terminals of its kind would misread them.
  bool xterm_modes = true;
  std::vector<KeySequence> keys;
};

// Reads the entry of $TERM for the terminal on fd. Without one, the xterm forms with 8 colours.
TermInfo learn_terminal(int fd);

}  // namespace qx::pc::term
