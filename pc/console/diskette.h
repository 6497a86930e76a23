// Swapping diskettes from a console: the next diskette of a drive's list, and the message that
// says what is in the drive now.
#pragma once

#include <string>

namespace qx::pc {

class Machine;

// Puts the next diskette of the drive's list in and returns the message for the status line
// ("Drive A: diskette 2 of 3 is in (DISK2)."), or why nothing changed.
std::string swap_next_diskette(Machine& machine, char drive);

}  // namespace qx::pc
