// Writing a full screen of 2,000 cells through the machine's memory at B800:0000, beside a
// plain memcpy of the same 4,000 bytes as the baseline.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "pc/machine.h"

namespace {

constexpr int kCells = 2000;

std::vector<std::uint16_t> screen_words() {
  std::vector<std::uint16_t> words(kCells);
  for (int i = 0; i < kCells; ++i) words[i] = std::uint16_t(0x1F00 | ('A' + i % 26));
  return words;
}

void BM_MemcpyBaseline(benchmark::State& state) {
  auto words = screen_words();
  std::vector<std::uint8_t> target(kCells * 2);
  for (auto _ : state) {
    std::memcpy(target.data(), words.data(), target.size());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * kCells * 2);
}
BENCHMARK(BM_MemcpyBaseline);

void BM_VideoMemoryCells(benchmark::State& state) {
  auto words = screen_words();
  qx::pc::Machine& m = qx::pc::machine();
  for (auto _ : state) {
    for (int i = 0; i < kCells; ++i)
      m.memory.write16(0xB800, std::uint16_t(i * 2), words[std::size_t(i)]);
    benchmark::ClobberMemory();
  }
  // The run must have drawn the screen, or the figure means nothing.
  if (m.memory.read16(0xB800, 2 * (kCells - 1)) != words.back()) state.SkipWithError("not drawn");
  state.SetBytesProcessed(std::int64_t(state.iterations()) * kCells * 2);
}
BENCHMARK(BM_VideoMemoryCells);

}  // namespace

BENCHMARK_MAIN();
