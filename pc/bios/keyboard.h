// Keyboard: the BIOS int 16h services over the ring buffer in the BIOS data area.
#pragma once

#include <cstdint>

#include "qx/pc.h"

namespace qx::pc {

class Machine;

class Keyboard {
 public:
  void reset(Machine& machine, const Settings& settings);

  // int 16h.
  void int16(Machine& machine, Registers& r);

  // Puts a key word (scan code * 256 + character) into the ring buffer and sets the shift
  // bytes at 0040:0017 and 0040:0018 to the shift state of that moment. Returns false when the
  // buffer is full (the BIOS then drops the key). A key word of 0 is Ctrl+Break: the buffer is
  // emptied first, the break flag set and int 1Bh called.
  bool push_key(Machine& machine, std::uint16_t word, std::uint8_t shift);

  bool buffer_empty(const Machine& machine) const;

 private:
  // Puts a word at the tail of the ring buffer, as service 05h does; false when it is full.
  bool store(Machine& machine, std::uint16_t word);
};

// What the standard reads (int 16h 00h/01h) make of a buffer word: grey keys as the plain
// ones; false for a key that only the enhanced keyboard has, which they skip.
bool standard_key_word(std::uint16_t& word);
// What the enhanced reads (10h/11h) make of it: an enhanced-only key loses its F0h marker.
std::uint16_t enhanced_key_word(std::uint16_t word);

}  // namespace qx::pc
