// The help viewer (module USUBS).
#pragma once

#include "qx/values.h"

namespace qx {

// Shows the help file's pages of a topic (1 to 47; 0 or above 47 is the default topic 23)
// and its index over the whole screen until the user leaves; the topic reads 0 on return.
void HELP_SCREEN(Int& topic);

}  // namespace qx
