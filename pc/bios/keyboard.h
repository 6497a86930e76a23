// Keyboard: int 16h keyboard services over the BIOS ring buffer.
#pragma once

#include "qx/pc.h"

namespace qx::pc {

class Machine;

class Keyboard {
 public:
  // Puts the device in its power-on state for a new program run.
  void reset(Machine& machine, const Settings& settings);
};

}  // namespace qx::pc
