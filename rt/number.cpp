// Number reading, rounding and writing. One implementation serves every module, so a text reads
// as the same number wherever the package reads one.
#include <locale.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qx/number.h"

namespace qx {

namespace {
bool is_skipped(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

double read_radix(std::string_view s, std::size_t i, int radix) {
  // The digits are the number itself: "&HFFFF" is 65535, which is too large for an integer,
  // never -1. Past 2^53 the value is no longer exact, but it is far out of every range by then.
  double value = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    int d;
    if (is_digit(c))
      d = c - '0';
    else if (radix == 16 && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (radix == 16 && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      break;
    if (d >= radix) break;
    if (value < 1e300) value = value * radix + d;
  }
  return value;
}

// The host's locale must not change how a number reads: the point is always ".".
locale_t c_locale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return locale;
}

// Halves go to the even neighbour whatever rounding mode the host program has set.
double round_half_even(double value) {
  double r = std::round(value);
  if (std::fabs(value - std::trunc(value)) == 0.5) r = 2.0 * std::round(value / 2.0);
  return r;
}
}  // namespace

double read_number(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && is_skipped(s[i])) ++i;
  if (i + 1 < s.size() && s[i] == '&') {
    char r = s[i + 1];
    if (r == 'H' || r == 'h') return read_radix(s, i + 2, 16);
    if (r == 'O' || r == 'o') return read_radix(s, i + 2, 8);
  }
  // Plain whole numbers, the common case in option values, read without a buffer.
  {
    std::size_t j = i;
    bool negative = j < s.size() && s[j] == '-';
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    std::size_t first = j;
    long long whole = 0;
    while (j < s.size() && is_digit(s[j]) && j - first < 18) whole = whole * 10 + (s[j++] - '0');
    bool more = j < s.size() && (is_digit(s[j]) || std::strchr(".EeDd", s[j]) != nullptr);
    if (j > first && !more) return static_cast<double>(negative ? -whole : whole);
  }
  std::string buf;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) buf += s[i++];
  std::size_t digits = 0;
  while (i < s.size() && is_digit(s[i])) buf += s[i++], ++digits;
  if (i < s.size() && s[i] == '.') {
    buf += s[i++];
    while (i < s.size() && is_digit(s[i])) buf += s[i++], ++digits;
  }
  if (digits == 0) return 0.0;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
    std::size_t j = i + 1;
    bool negative = j < s.size() && s[j] == '-';
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    // Leading zeros do not count; past six digits the exponent is far out of range anyway.
    long exponent = 0;
    std::size_t exp_digits = 0;
    for (; j < s.size() && is_digit(s[j]); ++j, ++exp_digits)
      if (exponent < 999999) exponent = exponent * 10 + (s[j] - '0');
    if (exp_digits > 0) buf += "e" + std::to_string(negative ? -exponent : exponent);
  }
  double value = strtod_l(buf.c_str(), nullptr, c_locale());
  if (!std::isfinite(value)) return value > 0 ? 1e308 : -1e308;
  return value;
}

Int make_int(double value) {
  double r = round_half_even(value);
  if (!(r >= -32768.0 && r <= 32767.0)) throw RuntimeError(err::kOverflow);
  return static_cast<Int>(r);
}

Long make_long(double value) {
  double r = round_half_even(value);
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) throw RuntimeError(err::kOverflow);
  return static_cast<Long>(r);
}

double integer_part(double value) { return std::floor(value); }

Text write_number(double value) {
  if (value == 0) return " 0";
  char buf[64];
  double a = std::fabs(value);
  if (a == std::floor(a) && a < 1e15) {
    std::snprintf(buf, sizeof buf, "%.0f", a);
  } else {
    std::snprintf(buf, sizeof buf, "%.7G", a);
    // The language writes no zero before the point (".5") and exponents as E+07.
    Text s = buf;
    if (s.find('E') == Text::npos && s.find('.') != Text::npos) {
      while (!s.empty() && s.back() == '0') s.pop_back();
      if (!s.empty() && s.back() == '.') s.pop_back();
    }
    if (s.size() > 1 && s[0] == '0' && s[1] == '.') s.erase(0, 1);
    std::snprintf(buf, sizeof buf, "%s", s.c_str());
  }
  return (value < 0 ? "-" : " ") + Text(buf);
}

Int centre_offset(long n, long w) { return make_int((static_cast<double>(w) - n) / 2.0); }

}  // namespace qx
