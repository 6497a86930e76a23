// The ratio of a routine's time to its baseline's, both timed in the same run: in alternating
// rounds of the same number of calls, so that a busy moment of a shared machine falls on both
// alike. The ratio is the median of the rounds' ratios.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace bench {

template <class F>
double seconds_for(benchmark::IterationCount n, F&& f) {
  auto t0 = std::chrono::steady_clock::now();
  for (benchmark::IterationCount i = 0; i < n; ++i) {
    f();
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Rounds of a quarter of the benchmark's iterations (at most 5,000 calls), 31 of them.
template <class F, class B>
double median_ratio(const benchmark::State& state, F&& routine, B&& baseline) {
  constexpr int kRounds = 31;
  const benchmark::IterationCount per_round = std::max<benchmark::IterationCount>(
      1, std::min<benchmark::IterationCount>(state.iterations(), 20000) / 4);
  std::vector<double> ratios;
  for (int round = 0; round < kRounds; ++round) {
    double ours = seconds_for(per_round, routine);
    double base = seconds_for(per_round, baseline);
    if (base > 0) ratios.push_back(ours / base);
  }
  if (ratios.empty()) return 0;
  std::nth_element(ratios.begin(), ratios.begin() + std::ptrdiff_t(ratios.size() / 2),
                   ratios.end());
  return ratios[ratios.size() / 2];
}

}  // namespace bench
