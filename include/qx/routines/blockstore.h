// The memory block store (module blockstore).
#pragma once

#include "qx/values.h"

namespace qx {
}  // namespace qx
