// Numbers read from arbitrary texts: the value is finite, it rounds to a whole number or gives
// run-time error 6 and nothing else, and written out it reads back as the same number to the
// seven digits a single keeps.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "qx/number.h"

namespace {

[[noreturn]] void fail(const char* what, double value) {
  std::fprintf(stderr, "%s: %.17g\n", what, value);
  std::abort();
}

template <class F>
void rounds(double value, double low, double high, F f) {
  try {
    double r = double(f(value));
    if (!(r >= low && r <= high) || std::fabs(r - value) > 0.5) fail("rounded to", r);
  } catch (const qx::RuntimeError& e) {
    if (e.number() != qx::err::kOverflow) fail("error other than 6 for", value);
    if (value > low - 0.5 && value < high + 0.5) fail("overflow for", value);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const double value = qx::read_number(text);
  if (!std::isfinite(value)) fail("not finite", value);
  rounds(value, -32768, 32767, qx::make_int);
  rounds(value, -2147483648.0, 2147483647.0, qx::make_long);
  const qx::Text written = qx::write_number(value);
  const double again = qx::read_number(written);
  if (std::fabs(again - value) > std::fabs(value) * 1e-6) fail("written and read back", value);
  if (qx::read_number(qx::write_number(again)) != again) fail("not stable", again);
  return 0;
}
