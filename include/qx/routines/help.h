// The help viewer (module USUBS).
#pragma once

#include "qx/values.h"

namespace qx {
}  // namespace qx
