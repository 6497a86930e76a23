// The number rules shared by every routine: reading a number from a text, making a whole number,
// the integer part, writing a number, and centring.
#pragma once

#include <string_view>

#include "qx/values.h"

namespace qx {

// Reads a number from a text: leading blanks, tabs and line feeds are skipped; sign, digits,
// point and exponent are taken up to the first character that cannot continue the number; "&H"
// and "&O" start hexadecimal and octal whole numbers (never negative). No number reads 0.
double read_number(std::string_view text);

// Rounds to the nearest whole number, halves to the even neighbour; outside -32768..32767 is
// run-time error 6.
Int make_int(double value);

// The same rounding into a long; outside the 32-bit range is run-time error 6.
Long make_long(double value);

// The integer part: rounding down (-2.5 gives -3).
double integer_part(double value);

// Writes a number with a leading blank in place of the sign when it is not negative
// (3 gives " 3", -1.5 gives "-1.5"). Singles keep 7 significant digits.
Text write_number(double value);

// Column offset that centres a text of length n in width w: (w - n) / 2, rounded as make_int.
Int centre_offset(long n, long w);

}  // namespace qx
