// Writing a full screen of 2,000 cells through the machine's memory at B800:0000, beside a
// plain memcpy of the same 4,000 bytes as the baseline (its own benchmark, and the ratio
// x_memcpy timed in the same run).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/same_run.h"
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
  auto draw = [&] {
    for (int i = 0; i < kCells; ++i)
      m.memory.write16(0xB800, std::uint16_t(i * 2), words[std::size_t(i)]);
  };
  for (auto _ : state) {
    draw();
    benchmark::ClobberMemory();
  }
  // The run must have drawn the screen, or the figure means nothing.
  if (m.memory.read16(0xB800, 2 * (kCells - 1)) != words.back()) state.SkipWithError("not drawn");
  // The baseline: the same 4,000 bytes copied into the same place with one memcpy. It does not
  // go word by word or wrap offsets within the segment, as the memory's word writes do.
  std::uint8_t* video = m.memory.data() + 0xB8000;
  state.counters["x_memcpy"] = bench::median_ratio(
      state, draw, [&] { std::memcpy(video, words.data(), words.size() * 2); });
  state.SetBytesProcessed(std::int64_t(state.iterations()) * kCells * 2);
}
BENCHMARK(BM_VideoMemoryCells);

}  // namespace

BENCHMARK_MAIN();
