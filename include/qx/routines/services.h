// Keyboard, sound, DOS file services and text replacement (module USUBS).
#pragma once

#include "qx/values.h"

namespace qx {
}  // namespace qx
