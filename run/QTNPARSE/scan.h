// Reading option values out of a questionnaire line. Positions here count from 0 and are sizes,
// so a code found near the end of a 32767-byte line never wraps a 16-bit position; every read is
// clipped to the line.
#pragma once

#include <cstddef>
#include <string_view>

#include "qx/values.h"

namespace qx::qtnparse {

inline constexpr std::size_t kNotFound = std::string_view::npos;

// The characters from `start` up to, not including, the first ")" at or after it; "" when no
// ")" follows (or `start` lies past the end).
std::string_view paren_value(std::string_view line, std::size_t start);

// The value of an option: paren_value at the fifth character counted from the first occurrence
// of `code`, whatever the code's length; "" when the code does not occur. The empty code occurs
// at the start of every non-empty line.
std::string_view opt_value(std::string_view line, std::string_view code);

// The character with a-z made upper case; other bytes stay as they are.
inline char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Where `code` (upper case) first occurs in the line with its letters a-z made upper case.
std::size_t find_upper(std::string_view line, std::string_view code);

// Whether `part` is a contiguous part of `whole` (the empty text is part of any non-empty one).
bool occurs_in(std::string_view part, std::string_view whole);

// `text` with a-z made upper case.
Text ucase(std::string_view text);

// The value read as a number and made whole (run-time error 6 outside -32768..32767).
Int whole_number(std::string_view value);

// Up to n characters from `start`, clipped to the line ("" when `start` lies past the end).
inline std::string_view mid(std::string_view line, std::size_t start, std::size_t n) {
  return start < line.size() ? line.substr(start, n) : std::string_view();
}

// An option with a short list of allowed values written together in one text, so that any
// contiguous part of it is accepted ("Y" and "YN" both occur in "YN"). An empty value is never
// accepted.
struct Choice {
  std::string_view code;
  std::string_view allowed;
  bool compare_upper;  // the value's upper case is looked up, not the value as written
  bool give_upper;     // an accepted value is returned in upper case
  std::string_view fallback;
};

// The option's value if it is accepted, else its fallback.
Text choose(std::string_view line, const Choice& choice);

// Replaces `out` with `value`; `value` may point into `out` itself.
inline void set(Text& out, std::string_view value) {
  out.assign(value.data(), value.size());
}

}  // namespace qx::qtnparse
