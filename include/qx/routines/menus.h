// The pick menu, the main menu and the busy box (module USUBS).
#pragma once

#include "qx/values.h"

namespace qx {
}  // namespace qx
