// Video: the BIOS int 10h text services, video memory at B000:0000 and B800:0000, and the
// CRT status port whose bit 0 passes through horizontal retraces.
#pragma once

#include <cstdint>

#include "qx/pc.h"

namespace qx::pc {

class Machine;

class Video {
 public:
  void reset(Machine& machine, const Settings& settings);

  // int 10h.
  void int10(Machine& machine, Registers& r);

  // The segment of page 0 as the equipment word selects it.
  std::uint16_t active_segment(const Machine& machine) const;

  // Retrace waits seen so far: each time a program reading the status port sees bit 0 go
  // from 0 to 1, one wait for a retrace has ended.
  std::uint64_t retrace_waits() const { return retrace_waits_; }

 private:
  std::uint8_t read_status();
  bool in_retrace_ = false;
  std::uint64_t retrace_waits_ = 0;
};

}  // namespace qx::pc
