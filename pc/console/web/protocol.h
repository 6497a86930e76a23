// The web console's messages on its WebSocket, both ways. All are binary; the first byte says
// which message it is. No input or output of its own, so that every byte can be checked.
//
// To the page:
//   'F' fonts:   u8 16, 256 x 16 glyph rows (colour), u8 14, 256 x 14 rows (monochrome)
//   'S' screen:  u8 flags (1 monochrome, 2 whole screen), u8 cursor row, u8 cursor column,
//                u8 start line, u8 end line, u8 shift byte 0040:0017, u8 shift byte 0040:0018,
//                then runs: u16 first cell (little-endian), u8 count, count x (char, attribute)
//   'T' tone:    u16 frequency in Hz, u16 length in ms
//   'M' message: the status text, UTF-8
//   'D' drives:  for each drive that has diskettes to swap, its letter and how many
// From the page:
//   'd' key down, 'u' key up: u8 scan code (set 1, make code), u8 prefix (0, 1 = E0h, 2 = E1h)
//   'r' every key released (the page lost the focus)
//   'w' swap the diskette of drive u8 letter
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qx::pc::web {

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;
inline constexpr int kCells = kRows * kColumns;

// What the page should show.
struct Frame {
  std::array<std::uint16_t, kCells> cells{};  // attribute * 256 + character
  std::uint8_t cursor_row = 0;                // 0-based; outside the screen: no cursor
  std::uint8_t cursor_column = 0;
  std::uint8_t cursor_start = 6;  // bit 5 hides the cursor
  std::uint8_t cursor_end = 7;
  bool monochrome = false;
  std::uint8_t shift1 = 0;  // 0040:0017, for the lock lights and the held keys
  std::uint8_t shift2 = 0;  // 0040:0018
  bool operator==(const Frame&) const = default;
};

// The 'S' message that brings a page showing `before` (nothing: a page that shows nothing yet)
// to `now`; empty when nothing differs. Changed cells go in runs, a run taking in a single
// unchanged cell rather than starting anew.
std::string encode_screen(const Frame* before, const Frame& now);

// Applies an 'S' message to a frame, as the page does; false for a message that is not one.
bool apply_screen(Frame& frame, std::string_view message);

std::string encode_fonts(const std::vector<std::uint8_t>& colour,
                         const std::vector<std::uint8_t>& mono);
std::string encode_tone(double frequency_hz, double seconds);
std::string encode_message(std::string_view utf8);
std::string encode_drives(const std::vector<std::pair<char, int>>& drives);

// A key as the keyboard sends it: the make code of scan code set 1 and its prefix byte.
struct ScanKey {
  std::uint8_t code = 0;
  std::uint8_t prefix = 0;  // 0, or 1 for E0h, 2 for E1h
  bool operator==(const ScanKey&) const = default;
};

struct ClientMessage {
  enum class Kind : std::uint8_t { KeyDown, KeyUp, ReleaseAll, Swap };
  Kind kind = Kind::KeyDown;
  ScanKey key;
  char drive = 0;  // for Swap: an upper-case letter
  bool operator==(const ClientMessage&) const = default;
};

// Reads a message from the page; nothing for one that is malformed (unknown, a wrong length, a
// scan code with the break bit, a prefix or drive letter out of range).
std::optional<ClientMessage> parse_client_message(std::string_view bytes);

}  // namespace qx::pc::web
