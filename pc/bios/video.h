// Video: int 10h video services, video memory and the CRT status port.
#pragma once

#include "qx/pc.h"

namespace qx::pc {

class Machine;

class Video {
 public:
  // Puts the device in its power-on state for a new program run.
  void reset(Machine& machine, const Settings& settings);
};

}  // namespace qx::pc
