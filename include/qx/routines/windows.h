// Frames, the window store and stack, and the resident companion gateway (module USUBS).
#pragma once

#include "qx/values.h"

namespace qx {
}  // namespace qx
