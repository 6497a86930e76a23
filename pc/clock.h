// Clock: the time of day and the timer ticks, from the host clock or a virtual one.
#pragma once

#include "qx/pc.h"

namespace qx::pc {

class Machine;

class Clock {
 public:
  // Puts the device in its power-on state for a new program run.
  void reset(Machine& machine, const Settings& settings);
};

}  // namespace qx::pc
