// Questionnaire line options: one routine per option code (exports 38 to 74).
#pragma once

#include "qx/values.h"

namespace qx {
}  // namespace qx
