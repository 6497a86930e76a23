// Error messages (module HANDLERR).
#pragma once

#include "qx/values.h"

namespace qx {

// Turns a run-time error number into the number of a message of the error file; the name is
// the file or directory the failed operation used.
void MAP_ERROR(Int& number, Text& name);

// Shows message `number` of the error file with the insert text in place of its character 1,
// in a box with a beep until a key is pressed, the insert then reading ""; messages 175 to 199
// are one plain line instead, without the insert. A number outside 0 to 300 becomes 300.
void SHOW_MESSAGE(Int& number, Text& insert);

}  // namespace qx
