// Code page 437 to Unicode, as a PC text screen draws it: the graphic glyphs for 01h-1Fh and
// 7Fh (the screen shows no control characters), NUL as a blank and FFh as a no-break space.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qx::pc {

// The 256 code points, indexed by the CP437 byte.
const std::array<char32_t, 256>& cp437_table();

inline char32_t cp437_to_unicode(std::uint8_t byte) {
  return cp437_table()[byte];
}

// The UTF-8 bytes of a CP437 byte's glyph, precomputed (1 to 3 bytes).
std::string_view cp437_utf8(std::uint8_t byte);

// A text of CP437 bytes as UTF-8.
std::string cp437_to_utf8(std::string_view bytes);

// The CP437 byte that shows a code point; U+0020 gives 20h (not the NUL that also shows blank).
std::optional<std::uint8_t> unicode_to_cp437(char32_t code_point);

// Appends a code point as UTF-8.
void append_utf8(std::string& out, char32_t code_point);

// Decodes the UTF-8 sequence at text[pos] and moves pos past it. Returns nothing (and leaves
// pos) for a malformed, overlong or truncated sequence.
std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& pos);

// Bytes from outside (a setting, a script) as a message quotes them: control characters, DEL,
// C1 controls and bytes that are not UTF-8 as \xNN, so that nothing quoted can act on the
// terminal that shows the message.
std::string quote_bytes(std::string_view bytes);

}  // namespace qx::pc
