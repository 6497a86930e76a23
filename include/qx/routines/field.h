// Field entry: the field description, the editor and masked entry (module KB).
#pragma once

#include "qx/values.h"

namespace qx {
}  // namespace qx
