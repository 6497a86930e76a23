// Recordings of a terminal session in the asciicast v2 format: a JSON header line, then one
// line [seconds, "o", data] for each write to the terminal and [seconds, "r", "COLSxROWS"] for
// each change of its size. Pure text building, so that the
// format can be checked in a test.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pc/console/term_output.h"

namespace qx::pc::term {

// The header line (with its newline) for a terminal of the given size and $TERM.
std::string asciicast_header(TermSize size, std::int64_t unix_seconds, std::string_view term);

// The line (with its newline) for bytes written `seconds` after the start. The bytes are UTF-8
// text with control characters, as the writer sends them.
std::string asciicast_output(double seconds, std::string_view bytes);

// The line (with its newline) for the terminal taking a new size, so that a player shows the
// rest at that size.
std::string asciicast_resize(double seconds, TermSize size);

}  // namespace qx::pc::term
