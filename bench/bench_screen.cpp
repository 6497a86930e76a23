// PRINT_AT and the window stack against a plain memcpy of the same cells into video memory.
// Each benchmark times its baseline in the same run and reports the ratio as x_memcpy.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/same_run.h"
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

// The routine's figure beside its baseline's, as x_memcpy.
template <class F, class B>
void report(benchmark::State& state, std::size_t bytes, F&& routine, B&& baseline) {
  state.counters["x_memcpy"] = bench::median_ratio(state, routine, baseline);
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}

std::uint8_t* video_page0() { return qx::pc::machine().memory.data() + kColourVideo; }

// Where the window store keeps slot 1's bytes: the store WINDOWS_INIT prepared is the segment
// whose header holds its capacity (11,960) and ten slots; slot 1's offset is the next word.
std::uint8_t* window_slot() {
  for (std::uint32_t segment = 0x0060; segment < 0xA000; ++segment) {
    auto seg = std::uint16_t(segment);
    if (qx::pc::peek16(seg, 0) == 11960 && qx::pc::peek16(seg, 2) == 10 && qx::pc::peek16(seg, 4))
      return qx::pc::machine().memory.data() + (segment << 4) + qx::pc::peek16(seg, 4);
  }
  return nullptr;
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
  // The baseline: the same cells, already paired into cell words, copied into page 0 with one
  // memcpy: the least the routine must do. It does not pair the characters with the
  // attribute, check the page or find the segment.
  std::vector<std::uint8_t> cells(2 * length, 0x07);
  std::uint8_t* video = video_page0();
  report(state, cells.size(), print, [&] { std::memcpy(video, cells.data(), cells.size()); });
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
  // The baseline: the screen copied out to the window's slot and back with two memcpy of 4,000
  // bytes, what saving and restoring a full-screen window amounts to. It copies between the
  // same places (where the two lie relative to each other decides how fast a copy runs), but
  // keeps no slot table and does not check the rectangle.
  std::uint8_t* video = video_page0();
  std::uint8_t* slot = window_slot();
  if (slot == nullptr) return state.SkipWithError("the window store was not found");
  report(state, 2 * 4000, open_close, [&] {
    std::memcpy(slot, video, 4000);
    benchmark::ClobberMemory();
    std::memcpy(video, slot, 4000);
  });
}
BENCHMARK(BM_OpenCloseFullScreen)->ArgName("wait")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
