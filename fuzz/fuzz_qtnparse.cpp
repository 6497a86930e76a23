// Every option routine on arbitrary lines of any bytes: the only thing that may come out is
// run-time error 5 (from the routines that raise it) or 6 (from the number readers), and no
// routine may change the line.
//
// Input: two bytes of start position, one byte giving the length (0..7) of an option code
// that follows, then the line (at most 32767 bytes).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "qx/run.h"

namespace {

using qx::Int;
using qx::Text;

[[noreturn]] void fail(const char* what, int number) {
  std::fprintf(stderr, "%s: %d\n", what, number);
  std::abort();
}

// Runs one routine; `may5` and `may6` say which run-time errors it is allowed to raise.
template <class F>
void run(const char* name, const Text& line, const Text& original, bool may5, bool may6, F f) {
  try {
    f();
  } catch (const qx::RuntimeError& e) {
    if (!((e.number() == 5 && may5) || (e.number() == 6 && may6))) fail(name, e.number());
  }
  if (line != original) fail(name, -1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  Int start = static_cast<Int>(data[0] | (data[1] << 8));
  std::size_t code_length = data[2] % 8;
  if (size < 3 + code_length) return 0;
  Text code(reinterpret_cast<const char*>(data + 3), code_length);
  std::size_t line_length = std::min<std::size_t>(size - 3 - code_length, qx::kMaxTextLength);
  const Text original(reinterpret_cast<const char*>(data + 3 + code_length), line_length);
  Text line = original;

  Text a, b, c;
  Int n = 0;
  Int lines_default = start;
  Text en_default = code;

  run("PAREN_VALUE", line, original, true, false, [&] {
    qx::PAREN_VALUE(line, start, a);
    if (!a.empty() && line.compare(start - 1, a.size(), a) != 0) fail("PAREN_VALUE", 0);
  });
  run("OPT_VALUE", line, original, false, false, [&] {
    qx::OPT_VALUE(line, code, a);
    if (a.size() > line.size()) fail("OPT_VALUE", 0);
  });

  using TextGetter = void (*)(Text&, Text&);
  const std::pair<const char*, TextGetter> text_getters[] = {
      {"GET_EM", qx::GET_EM},           {"GET_CA", qx::GET_CA},   {"GET_UD", qx::GET_UD},
      {"GET_ED", qx::GET_ED},           {"GET_FL", qx::GET_FL},   {"GET_FD", qx::GET_FD},
      {"GET_TY", qx::GET_TY},           {"GET_LEN", qx::GET_LEN}, {"GET_RN", qx::GET_RN},
      {"GET_DP", qx::GET_DP},           {"GET_FW", qx::GET_FW},   {"GET_TYPE", qx::GET_TYPE},
      {"GET_SQ", qx::GET_SQ},           {"GET_EX", qx::GET_EX},   {"GET_IM", qx::GET_IM},
      {"GET_PW", qx::GET_PW},           {"GET_CL", qx::GET_CL},   {"GET_KF", qx::GET_KF},
      {"GET_MC_TEXT", qx::GET_MC_TEXT}, {"GET_RR", qx::GET_RR},   {"GET_DR", qx::GET_DR},
      {"GET_BF", qx::GET_BF},           {"GET_WP", qx::GET_WP},   {"GET_SA", qx::GET_SA},
      {"GET_MG", qx::GET_MG},
  };
  for (const auto& g : text_getters)
    run(g.first, line, original, false, false, [&] { g.second(line, a); });

  using IntGetter = void (*)(Text&, Int&);
  const std::pair<const char*, IntGetter> int_getters[] = {
      {"GET_MC", qx::GET_MC}, {"GET_KY", qx::GET_KY}, {"GET_WR", qx::GET_WR}};
  for (const auto& g : int_getters)
    run(g.first, line, original, false, true, [&] { g.second(line, n); });

  run("GET_RT", line, original, false, false, [&] { qx::GET_RT(line, a, b, c); });
  run("GET_FT", line, original, false, false, [&] {
    qx::GET_FT(line, a, b);
    if (a.size() > 1 || b.size() > 1) fail("GET_FT", 0);
  });
  run("GET_LN_EN", line, original, false, true,
      [&] { qx::GET_LN_EN(line, n, n, a, lines_default, en_default); });
  run("GET_DP_RO", line, original, false, false, [&] { qx::GET_DP_RO(line, a, b); });
  run("GET_DA_EQ", line, original, true, false, [&] { qx::GET_DA_EQ(line, a, b, c); });
  run("GET_TIME_DA", line, original, true, false, [&] { qx::GET_TIME_DA(line, a, b); });
  run("GET_DATE_DA", line, original, true, false, [&] { qx::GET_DATE_DA(line, a, b); });
  return 0;
}
