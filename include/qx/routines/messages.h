// Error messages (module HANDLERR).
#pragma once

#include "qx/values.h"

namespace qx {
}  // namespace qx
