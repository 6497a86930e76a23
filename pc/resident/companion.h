// Companion: the resident companion on int 08h.
#pragma once

#include "qx/pc.h"

namespace qx::pc {

class Machine;

class Companion {
 public:
  // Puts the device in its power-on state for a new program run.
  void reset(Machine& machine, const Settings& settings);
};

}  // namespace qx::pc
