// The edition switch of the build: whether the 5.25-inch set has a third diskette.
#pragma once

#include "qx/values.h"

// Stores the edition switch into `on`: 0 in this build (two 5.25-inch diskettes).
void HAS_DISK3(qx::Flag& on);
