// Keyboard: the BIOS int 16h services over the ring buffer in the BIOS data area.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "qx/pc.h"

namespace qx::pc {

class Machine;

// Thrown out of a blocking key read when no key can ever come (a key script that has run out).
struct NoMoreKeys : std::runtime_error {
  NoMoreKeys() : std::runtime_error("the key script has run out while the program waits for a key") {}
};

class Keyboard {
 public:
  void reset(Machine& machine, const Settings& settings);

  // int 16h.
  void int16(Machine& machine, Registers& r);

  // Puts a key word (scan code * 256 + character) into the ring buffer and sets the shift
  // bytes at 0040:0017 to the shift state of that moment. Returns false when the buffer is
  // full (the BIOS then beeps and drops the key). A key word of 0 is Ctrl+Break: the buffer is
  // emptied first and the break flag set.
  bool push_key(Machine& machine, std::uint16_t word, std::uint8_t shift);

  bool buffer_empty(const Machine& machine) const;
};

}  // namespace qx::pc
