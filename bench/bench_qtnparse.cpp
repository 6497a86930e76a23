// The option getters on a 200-character option line holding ten options, each beside a baseline
// of plain std::string::find for the same codes on the same line: the ratio x_find (timed in
// the same run) is what finding the value, checking it and writing the result cost over
// finding the code. The baseline does not read, check or store the value.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/same_run.h"
#include "qx/run.h"

namespace {

using qx::Int;
using qx::Text;

// Ten options spread over the line with some text between them, 200 characters in all.
Text option_line() {
  const char* options[] = {":EM(N)", ":CA(U)", ":RT(ALPH)", ":ft(r*)", ":LN(12)",
                           ":EN(Y)", ":DP(2)", ":RO(U)",    ":KY(42)", ":DA(NUMB($))"};
  Text line;
  for (const char* o : options) line += Text(o) + " hint ";
  line.resize(200, '.');
  return line;
}

struct Getter {
  const char* name;
  std::vector<Text> codes;  // what the baseline looks for
  void (*call)();
  Text (*result)();  // the call's results, for the check
  const char* expected;
};

Text g_line = option_line();
Text g_a, g_b, g_c;
Int g_n, g_m, g_lines_default = 20;
Text g_en_default = "N";

const Getter kGetters[] = {
    {"GET_EM", {":EM("}, [] { qx::GET_EM(g_line, g_a); }, [] { return g_a; }, "N"},
    {"GET_CA", {":CA("}, [] { qx::GET_CA(g_line, g_a); }, [] { return g_a; }, "U"},
    {"GET_RT", {":RT("}, [] { qx::GET_RT(g_line, g_a, g_b, g_c); }, [] { return g_a; }, "ALPH"},
    {"GET_FT", {":FT("}, [] { qx::GET_FT(g_line, g_a, g_b); }, [] { return g_a + g_b; }, "r*"},
    {"GET_LN_EN",
     {":MC(", ":LN(", ":EN("},
     [] { qx::GET_LN_EN(g_line, g_n, g_m, g_a, g_lines_default, g_en_default); },
     [] { return std::to_string(g_m) + g_a; },
     "12Y"},
    {"GET_DP_RO",
     {":DP(", ":RO("},
     [] { qx::GET_DP_RO(g_line, g_a, g_b); },
     [] { return g_a + g_b; },
     "2U"},
    {"GET_KY", {":KY"}, [] { qx::GET_KY(g_line, g_n); }, [] { return std::to_string(g_n); }, "42"},
    {"GET_DA_EQ",
     {":DA(", ":EQ("},
     [] { qx::GET_DA_EQ(g_line, g_a, g_b, g_c); },
     [] { return g_a + g_b; },
     "NUMB$"},
    {"GET_DATE_DA",
     {":DA("},
     [] { qx::GET_DATE_DA(g_line, g_a, g_b); },
     [] { return g_a + g_b; },
     "DAT2U"},
    {"GET_FL_absent", {":FL"}, [] { qx::GET_FL(g_line, g_a); }, [] { return g_a; }, ""},
};

void check(const Getter& g) {
  g.call();
  Text got = g.result();
  if (got != g.expected) {
    std::fprintf(stderr, "%s gave \"%s\", not \"%s\"\n", g.name, got.c_str(), g.expected);
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (g_line.size() != 200) return 1;
  for (const Getter& g : kGetters) {
    check(g);
    benchmark::RegisterBenchmark(g.name, [&g](benchmark::State& state) {
      for (auto _ : state) {
        g.call();
        benchmark::ClobberMemory();
      }
      check(g);
      state.counters["x_find"] = bench::median_ratio(state, g.call, [&g] {
        for (const Text& code : g.codes) benchmark::DoNotOptimize(g_line.find(code));
      });
    });
    benchmark::RegisterBenchmark((std::string(g.name) + "/baseline_find").c_str(),
                                 [&g](benchmark::State& state) {
                                   for (auto _ : state)
                                     for (const Text& code : g.codes)
                                       benchmark::DoNotOptimize(g_line.find(code));
                                 });
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
