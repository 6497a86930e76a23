// Video: the BIOS int 10h text services, video memory at B000:0000 (one 4 KB page, monochrome)
// and B800:0000 (four 4 KB pages, colour), and the CRT status port whose bit 0 passes through
// horizontal retraces.
#pragma once

#include <cstdint>

#include "qx/pc.h"

namespace qx::pc {

class Machine;

class Video {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;
  static constexpr std::uint16_t kPageBytes = 4096;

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
  // Starts "in retrace", so that the first write's two waits (while in, until in) count once.
  bool in_retrace_ = true;
  std::uint64_t retrace_waits_ = 0;
};

}  // namespace qx::pc
