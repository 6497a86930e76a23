// PRINT_AT and the window stack against a plain memcpy of the same cells into video memory.
// Each benchmark times its baseline in the same run and reports the ratio as x_memcpy.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "pc/machine.h"
#include "qx/pc.h"
#include "qx/routines/screen.h"
#include "qx/routines/windows.h"

namespace {

using qx::Int;
using qx::Text;

constexpr std::uint32_t kColourVideo = 0xB8000;

// A fresh machine; with the retrace wait off unless `wait` is set.
void start(bool wait) {
  qx::pc::reset();
  if (!wait) {
    Int off = -1;
    qx::SET_VIDEO(off);
  }
}

template <class F>
double seconds_for(benchmark::IterationCount n, F&& f) {
  auto t0 = std::chrono::steady_clock::now();
  for (benchmark::IterationCount i = 0; i < n; ++i) {
    f();
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The baseline: the same cells, already paired, copied into page 0 with memcpy.
template <class F>
void report(benchmark::State& state, std::size_t bytes, F&& routine) {
  std::vector<std::uint8_t> cells(bytes, 0x07);
  std::uint8_t* video = qx::pc::machine().memory.data() + kColourVideo;
  double ours = seconds_for(state.iterations(), routine);
  double copy =
      seconds_for(state.iterations(), [&] { std::memcpy(video, cells.data(), cells.size()); });
  state.counters["x_memcpy"] = copy > 0 ? ours / copy : 0;
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}

void BM_PrintAt(benchmark::State& state) {
  const auto length = std::size_t(state.range(0));
  start(state.range(1) != 0);
  Text text(length, 'x');
  for (std::size_t i = 0; i < length; ++i) text[i] = char('A' + i % 26);
  Int page = 0, row = 2, column = 1, attribute = 0x1E;
  auto print = [&] { qx::PRINT_AT(page, text, row, column, attribute); };
  for (auto _ : state) {
    print();
    benchmark::ClobberMemory();
  }
  report(state, 2 * length, print);
}
BENCHMARK(BM_PrintAt)
    ->ArgNames({"chars", "wait"})
    ->Args({80, 0})
    ->Args({1760, 0})
    ->Args({80, 1})
    ->Args({1760, 1});

void BM_OpenCloseFullScreen(benchmark::State& state) {
  start(state.range(0) != 0);
  qx::WINDOWS_INIT();
  Int attribute = 0x1F, style = 0, top = 1, left = 1, bottom = 25, right = 80, status = 0;
  auto open_close = [&] {
    Int t = top, l = left, b = bottom, r = right;
    qx::OPEN_WINDOW(attribute, style, t, l, b, r, status);
    qx::CLOSE_WINDOW(attribute, style, t, l, b, r, status);
  };
  for (auto _ : state) {
    open_close();
    benchmark::ClobberMemory();
  }
  if (status != 0) state.SkipWithError("the window store refused the full screen");
  report(state, 2 * 4000, open_close);  // out and back
}
BENCHMARK(BM_OpenCloseFullScreen)->ArgName("wait")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
