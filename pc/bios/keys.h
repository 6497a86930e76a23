// Key words of the US keyboard layout: what the BIOS puts into its buffer for a key with
// Shift, Ctrl or Alt, and the shift-state byte of that moment. Shared by the consoles, which
// turn their keys (a script's names, a terminal's sequences) into these words.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qx::pc::keys {

// Modifier keys held with a key.
enum Modifier : unsigned { kShift = 1, kCtrl = 2, kAlt = 4 };

// Bits of the shift-state byte at 0040:0017 for the modifiers: one fixed Shift bit (left).
inline constexpr std::uint8_t kShiftStateRightShift = 0x01;
inline constexpr std::uint8_t kShiftStateLeftShift = 0x02;
inline constexpr std::uint8_t kShiftStateCtrl = 0x04;
inline constexpr std::uint8_t kShiftStateAlt = 0x08;

// The key word for Ctrl+Break: the BIOS empties the buffer and stores 0.
inline constexpr std::uint16_t kCtrlBreakWord = 0x0000;

// Keys that exist only on the enhanced keyboard and whose scan code is 84h or below are kept in
// the buffer with character F0h: the standard read skips them, the enhanced read gives 00h.
inline constexpr std::uint8_t kEnhancedOnlyChar = 0xF0;
// Grey (cursor-block) keys carry character E0h for the enhanced read.
inline constexpr std::uint8_t kGreyChar = 0xE0;

struct KeyStroke {
  std::uint16_t word = 0;  // scan code * 256 + character, as the buffer holds it
  std::uint8_t shift = 0;  // the shift-state byte while the key is pressed
  bool operator==(const KeyStroke&) const = default;
};

// The shift-state byte for a set of modifiers.
std::uint8_t shift_state(unsigned modifiers);

// A named key ("Esc", "Enter", "Home", "GreyUp", "F5", "Space", "Break"...; any case) with
// modifiers. The word follows the BIOS order: Alt first, then Ctrl, then Shift. Nothing for an
// unknown name or a combination that gives no key word (Alt+Home, Ctrl+F11 is fine).
std::optional<KeyStroke> named_key(std::string_view name, unsigned modifiers);

// The key that types an ASCII character on a US keyboard ('a', 'A', '!', '\r'...) with further
// modifiers (Ctrl+'a', Alt+'x'); a shifted character implies Shift. Nothing when no key gives it.
std::optional<KeyStroke> char_key(char c, unsigned modifiers = 0);

// A character composed on the keypad with Alt held (any CP437 byte): scan code 0.
inline KeyStroke composed_key(std::uint8_t byte) {
  return KeyStroke{byte, 0};
}

}  // namespace qx::pc::keys
