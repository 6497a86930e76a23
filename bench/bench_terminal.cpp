// The terminal output writer: bytes sent and time per frame for a whole new screen, a dialog
// opening over it and a single cell, beside a baseline writer that moves to and colours every
// cell it sends (what a writer without state would do).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>

#include "bench/same_run.h"
#include "pc/console/cp437.h"
#include "pc/console/term_output.h"

namespace {

using namespace qx::pc::term;

constexpr TermSize kSize{30, 100};

// A screen like the programs draw: rows of text in a few attributes, with frames.
Picture busy_picture(unsigned seed) {
  std::mt19937 rng(seed);
  Picture p;
  const std::uint8_t attrs[] = {0x07, 0x1F, 0x1E, 0x70, 0x4F, 0x0F};
  for (int r = 0; r < kRows + 1; ++r) {
    std::uint8_t attr = attrs[rng() % std::size(attrs)];
    for (int c = 0; c < kCols; ++c) {
      if (rng() % 12 == 0) attr = attrs[rng() % std::size(attrs)];
      std::uint8_t ch = (c == 0 || c == kCols - 1) ? 0xBA : std::uint8_t(0x20 + rng() % 95);
      p.cells[std::size_t(r * kCols + c)] = std::uint16_t(attr << 8 | ch);
    }
  }
  p.cursor_row = 12;
  p.cursor_col = 40;
  return p;
}

// A 40 x 10 box with a frame and text, drawn over the screen.
Picture with_dialog(Picture p) {
  for (int r = 8; r < 18; ++r)
    for (int c = 20; c < 60; ++c) {
      bool edge = r == 8 || r == 17 || c == 20 || c == 59;
      std::uint8_t ch = edge ? 0xCD : std::uint8_t("Do you want to continue? "[c % 25]);
      p.cells[std::size_t(r * kCols + c)] = std::uint16_t((edge ? 0x1F : 0x1E) << 8 | ch);
    }
  return p;
}

Shown shown_of(const Picture& p) {
  std::string ignored;
  return render(Shown{}, p, kSize, Caps{}, ignored);
}

// The baseline: every cell sent with its own move and its whole colour (only the changed cells
// when the terminal already shows a screen). It keeps no state between cells, so it never
// skips a move or a colour, and it draws no status line and no cursor.
void baseline_frame(const Picture& from, const Picture& to, bool full, std::string& out) {
  out.clear();
  for (int i = 0; i < kCols * (kRows + 1); ++i) {
    if (!full && from.cells[std::size_t(i)] == to.cells[std::size_t(i)]) continue;
    std::uint16_t cell = to.cells[std::size_t(i)];
    Pen pen = pen_for(std::uint8_t(cell >> 8), false, Caps{});
    char buf[48];
    int n = std::snprintf(buf, sizeof buf, "\x1b[%d;%dH\x1b[0;%d;%d%sm", i / kCols + 1,
                          i % kCols + 1, pen.fg, pen.bg, pen.blink ? ";5" : "");
    out.append(buf, std::size_t(n));
    out += qx::pc::cp437_utf8(std::uint8_t(cell));
  }
  benchmark::DoNotOptimize(out.data());
}

void run_writer(benchmark::State& state, const Picture& from, const Picture& to, bool full) {
  Shown before = full ? Shown{} : shown_of(from);
  std::string out, base;
  auto frame = [&] {
    out.clear();
    Shown after = render(before, to, kSize, Caps{}, out);
    benchmark::DoNotOptimize(after.row);
    benchmark::DoNotOptimize(out.data());
  };
  for (auto _ : state) frame();
  state.counters["bytes"] = double(out.size());
  state.counters["x_baseline"] =
      bench::median_ratio(state, frame, [&] { baseline_frame(from, to, full, base); });
  state.counters["x_baseline_bytes"] = base.empty() ? 0 : double(out.size()) / double(base.size());
}

void run_baseline(benchmark::State& state, const Picture& from, const Picture& to, bool full) {
  std::string out;
  for (auto _ : state) baseline_frame(from, to, full, out);
  state.counters["bytes"] = double(out.size());
}

const Picture kScreen = busy_picture(1);
const Picture kOther = busy_picture(2);
const Picture kDialog = with_dialog(kScreen);
const Picture kOneCell = [] {
  Picture p = kScreen;
  p.cells[10 * kCols + 33] ^= 0x0001;
  return p;
}();

// Each case beside its baseline; the "bytes" counter is what one frame sends, x_baseline the
// writer's time over the baseline's and x_baseline_bytes its bytes over the baseline's.
BENCHMARK_CAPTURE(run_writer, full_screen, kScreen, kOther, true);
BENCHMARK_CAPTURE(run_baseline, full_screen, kScreen, kOther, true);
BENCHMARK_CAPTURE(run_writer, new_screen, kScreen, kOther, false);
BENCHMARK_CAPTURE(run_baseline, new_screen, kScreen, kOther, false);
BENCHMARK_CAPTURE(run_writer, dialog, kScreen, kDialog, false);
BENCHMARK_CAPTURE(run_baseline, dialog, kScreen, kDialog, false);
BENCHMARK_CAPTURE(run_writer, one_cell, kScreen, kOneCell, false);
BENCHMARK_CAPTURE(run_baseline, one_cell, kScreen, kOneCell, false);
BENCHMARK_CAPTURE(run_writer, no_change, kScreen, kScreen, false);

}  // namespace

BENCHMARK_MAIN();
