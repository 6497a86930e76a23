// The keyboard of the web console: make and break codes from the page, turned into key words
// and the shift bytes as the BIOS keyboard interrupt does on a US enhanced keyboard.
//
// Invariants:
//  1. The shift bytes 0040:0017, 0040:0018 and the right-hand bits of 0040:0096 always show
//     the modifier keys held now; the lock and Insert states are toggled in 0040:0017 itself,
//     so that a state a program has set is the one a lock key toggles.
//  2. Only the key pressed last repeats (typematic), first after kRepeatDelayMs, then every
//     kRepeatPeriodMs, and only while it is held; each repeat is read with the shift state of
//     its moment, as the BIOS reads a repeated make code. Modifiers and lock keys never repeat.
//  3. While Alt is held, keypad digits compose a character code at 0040:0019; releasing Alt
//     stores it with scan code 0 when it is not 0.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "pc/console/web/protocol.h"

namespace qx::pc {

class Machine;

namespace web {

class PcKeyboard {
 public:
  static constexpr int kRepeatDelayMs = 500;
  static constexpr int kRepeatPeriodMs = 92;  // 10.9 characters a second

  void press(Machine& machine, ScanKey key, std::int64_t now_ms);
  void release(Machine& machine, ScanKey key, std::int64_t now_ms);
  // Lets go of every key without delivering anything (the page lost the focus, or went).
  void release_all(Machine& machine);
  // Repeats the held key when its time has come.
  void tick(Machine& machine, std::int64_t now_ms);
  // When tick() has something to do, or nothing.
  std::optional<std::int64_t> deadline_ms() const;

 private:
  bool& held(ScanKey key) { return held_[std::size_t(key.prefix) * 128 + (key.code & 0x7F)]; }
  bool held(std::uint8_t code, std::uint8_t prefix = 0) const {
    return held_[std::size_t(prefix) * 128 + code];
  }
  // What a non-modifier key does with the shift state of now: a key word, a toggle, a digit of
  // a composed character. A repeat toggles nothing.
  void strike(Machine& machine, ScanKey key, bool repeat);
  void write_state(Machine& machine);

  std::array<bool, 3 * 128> held_{};  // by prefix and make code
  std::optional<ScanKey> repeating_;
  std::int64_t next_repeat_ms_ = 0;
  bool alt_composing_ = false;
};

}  // namespace web
}  // namespace qx::pc
