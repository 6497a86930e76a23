// Ems: the expanded-memory manager on int 67h.
#pragma once

#include "qx/pc.h"

namespace qx::pc {

class Machine;

class Ems {
 public:
  // Puts the device in its power-on state for a new program run.
  void reset(Machine& machine, const Settings& settings);
};

}  // namespace qx::pc
