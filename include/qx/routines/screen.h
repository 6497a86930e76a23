// Text screen primitives: direct video-memory output (module screen).
#pragma once

#include "qx/values.h"

namespace qx {
}  // namespace qx
