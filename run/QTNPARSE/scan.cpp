// The searches and value rules every option routine shares.
#include "run/QTNPARSE/scan.h"

#include "qx/number.h"

namespace qx::qtnparse {

std::string_view paren_value(std::string_view line, std::size_t start) {
  if (start >= line.size()) return {};
  std::size_t close = line.find(')', start);
  if (close == kNotFound) return {};
  return line.substr(start, close - start);
}

std::string_view opt_value(std::string_view line, std::string_view code) {
  if (line.empty()) return {};
  std::size_t p = line.find(code);
  if (p == kNotFound) return {};
  // For ":UD(5)" found at 0 the value starts at 4 and is "5"; a code that includes its bracket,
  // such as ":EM(", needs the same step.
  return paren_value(line, p + 4);
}

std::size_t find_upper(std::string_view line, std::string_view code) {
  if (code.empty()) return line.empty() ? kNotFound : 0;
  if (code.size() > line.size()) return kNotFound;
  // The size check above keeps this unsigned subtraction from wrapping; the result is the last
  // start at which the whole code still fits.
  const std::size_t last = line.size() - code.size();
  // Codes start with a colon, which only matches itself: jump from colon to colon.
  const bool jump = code[0] < 'A' || code[0] > 'Z';
  for (std::size_t i = 0; i <= last; ++i) {
    if (jump) {
      // After a failed match the loop has already stepped past that colon, so the search cannot
      // find it again.
      i = line.find(code[0], i);
      if (i == kNotFound || i > last) return kNotFound;
    }
    std::size_t k = 0;
    while (k < code.size() && upper(line[i + k]) == code[k]) ++k;
    if (k == code.size()) return i;
  }
  return kNotFound;
}

bool occurs_in(std::string_view part, std::string_view whole) {
  return !whole.empty() && whole.find(part) != kNotFound;
}

Text ucase(std::string_view text) {
  Text out(text);
  for (char& c : out) c = upper(c);
  return out;
}

Text choose(std::string_view line, const Choice& choice) {
  std::string_view value = opt_value(line, choice.code);
  // occurs_in would accept an empty value, so a missing, empty or unclosed option has to take the
  // fallback here.
  if (value.empty()) return Text(choice.fallback);
  if (!choice.compare_upper)
    return Text(occurs_in(value, choice.allowed) ? value : choice.fallback);
  Text upper = ucase(value);
  if (!occurs_in(upper, choice.allowed)) return Text(choice.fallback);
  // ":EM(y)" comes back as "y", but ":EX(y)" as "Y".
  return choice.give_upper ? upper : Text(value);
}

Int whole_number(std::string_view value) {
  return make_int(read_number(value));
}

}  // namespace qx::qtnparse
