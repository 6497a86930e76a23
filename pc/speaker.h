// Speaker: tones of a frequency and a length in clock ticks, kept for tests and sounded by the
// console.
#pragma once

#include <cstdint>
#include <vector>

#include "qx/pc.h"

namespace qx::pc {

class Machine;

class Speaker {
 public:
  void reset(Machine& machine, const Settings& settings);
  // Sounds a tone through the console and takes its time: the virtual clock moves on by its
  // length, the real one waits it out.
  void sound(Machine& machine, double frequency_hz, double ticks);
  const std::vector<Tone>& tones() const { return tones_; }

 private:
  std::vector<Tone> tones_;
};

}  // namespace qx::pc
