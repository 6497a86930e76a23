// The block store with highest block 13049 holding texts of 40 to 200 characters (fixed seed):
// writing them all, reading them all, rewriting half (which runs into compaction) and sorting
// them, each beside a std::vector<std::string> doing the same work in the same run. The
// counter "ratio" is the store's time over the vector's. An expanded-memory store holds all
// 13049 texts; a conventional one as many as fill 85% of the DOS memory it gets. Every run
// checks what the store holds against the vector.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "qx/pc.h"
#include "qx/run.h"
#include "tests/run/blockstore/scratch_folder.h"

namespace {

using qx::Int;
using qx::Long;
using qx::Text;
using Clock = std::chrono::steady_clock;

constexpr Int kHighest = 13049;
constexpr Int kStore = 1;

enum Medium : int { kConventional = 1, kExpanded = 2 };

[[noreturn]] void fail(const char* what, long n) {
  std::fprintf(stderr, "bench_blockstore: %s (%ld)\n", what, n);
  std::exit(1);
}

std::vector<Text> make_texts(std::mt19937& random, std::size_t count) {
  std::vector<Text> texts(count);
  for (Text& t : texts) {
    t.resize(40 + random() % 161);
    for (char& c : t) c = char('A' + random() % 26);
  }
  return texts;
}

// A fresh machine with a store of the medium and the texts it is to hold (blocks 1 up).
struct Setup {
  std::vector<Text> texts;
  std::vector<Text> rewrites;  // for every second block

  explicit Setup(Medium medium) {
    qx::pc::Settings settings;
    settings.ems_pages = 256;
    settings.drives['C'].folders = {blockstore_test::scratch_folder()};
    qx::pc::reset(settings);
    std::mt19937 random(20261222);
    texts = make_texts(random, kHighest);
    rewrites = make_texts(random, kHighest);
    std::int64_t all = 0;
    for (const Text& t : texts) all += std::int64_t(t.size()) + 3;
    Int function = medium, store = kStore, highest = kHighest, result = 0;
    // Expanded memory: the texts and 15% more. Conventional memory: all DOS will give.
    Long size = medium == kExpanded ? Long(all * 115 / 100 + 65536) : Long(0x7FFFFFFF);
    if (medium == kConventional) {
      qx::STORE_CTL(function, store, size, highest, result);  // result 1, size := paragraphs
      size *= 16;
    }
    qx::STORE_CTL(function, store, size, highest, result);
    if (result != 0) fail("set up", result);
    std::int64_t fill = 0, room = medium == kExpanded ? size : std::int64_t(size) * 85 / 100;
    std::size_t n = 0;
    while (n < texts.size() && fill + std::int64_t(texts[n].size()) + 3 <= room)
      fill += std::int64_t(texts[n++].size()) + 3;
    texts.resize(n);
    rewrites.resize(n);
  }
};

// The routine takes its text by reference and leaves it as it was, so the texts go in as they
// are: a copy here would be timed as the store's work.
void write_all(std::vector<Text>& texts) {
  Int store = kStore, result = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    Int n = Int(i + 1);
    qx::BLOCK_WRITE(store, n, texts[i], result);
    if (result != 0) fail("write", n);
  }
}

void rewrite_half(std::vector<Text>& rewrites) {
  Int store = kStore, result = 0;
  for (std::size_t i = 0; i < rewrites.size(); i += 2) {
    Int n = Int(i + 1);
    qx::BLOCK_WRITE(store, n, rewrites[i], result);
    if (result != 0) fail("rewrite", n);
  }
}

void check(const std::vector<Text>& want) {
  Int store = kStore, result = 0, length = 0;
  Text buffer(200, ' ');
  for (std::size_t i = 0; i < want.size(); ++i) {
    Int n = Int(i + 1);
    qx::BLOCK_READ(length, store, n, buffer, result);
    if (result != 0 || buffer.compare(0, want[i].size(), want[i]) != 0 ||
        length != Int(want[i].size()))
      fail("read back", n);
  }
}

void empty_store() {
  Int function = 7, store = kStore, highest = kHighest, result = 0;
  Long size = 0;
  qx::STORE_CTL(function, store, size, highest, result);
  if (result != 0) fail("empty", result);
}

// Empties the store and writes every text again; the model holds the same.
auto refill(Setup& s, std::vector<Text>& model) {
  return [&s, &model] {
    empty_store();
    write_all(s.texts);
    model = s.texts;
  };
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Every iteration prepares (untimed), then times the store's work and the vector's; the
// benchmark's time is the store's, the counter "ratio" the store's over the vector's.
template <class Prepare, class OnStore, class OnVector>
void compare(benchmark::State& state, std::size_t blocks, Prepare prepare, OnStore on_store,
             OnVector on_vector) {
  double store_seconds = 0, vector_seconds = 0;
  for (auto _ : state) {
    prepare();
    auto start = Clock::now();
    on_store();
    double once = seconds_since(start);
    start = Clock::now();
    on_vector();
    vector_seconds += seconds_since(start);
    store_seconds += once;
    state.SetIterationTime(once);
  }
  state.counters["ratio"] = store_seconds / std::max(vector_seconds, 1e-9);
  state.counters["blocks"] = double(blocks);
}

void BM_WriteAll(benchmark::State& state) {
  Setup s(Medium(state.range(0)));
  std::vector<Text> model;
  compare(
      state, s.texts.size(), [] {},
      [&] {
        empty_store();
        write_all(s.texts);
      },
      [&] {
        // The baseline: the vector emptied and every text copied into it, as the store is
        // emptied and written. It keeps no directory and does not look for a heap with room.
        model.clear();
        for (const Text& t : s.texts) model.push_back(t);
        benchmark::DoNotOptimize(model.data());
      });
  check(model);
}

void BM_ReadAll(benchmark::State& state) {
  Setup s(Medium(state.range(0)));
  write_all(s.texts);
  Text buffer(200, ' '), copy(200, ' ');
  compare(
      state, s.texts.size(), [] {},
      [&] {
        Int store = kStore, result = 0, length = 0;
        for (std::size_t i = 0; i < s.texts.size(); ++i) {
          Int n = Int(i + 1);
          qx::BLOCK_READ(length, store, n, buffer, result);
        }
      },
      [&] {
        // The baseline: each text copied into a 200-character buffer and the rest filled with
        // spaces, what BLOCK_READ gives back. It maps no page and checks no block number. In
        // expanded memory the store asks the manager to map two pages for every read (the
        // directory's and the text's), answered without the general interrupt dispatch while
        // nobody hooks int 67h, and a new heap page costs a 16 KB copy each way about every
        // 130 texts; the baseline does neither.
        for (const Text& t : s.texts) {
          std::size_t k = std::min(t.size(), copy.size());
          std::copy_n(t.data(), k, copy.begin());
          std::fill(copy.begin() + std::ptrdiff_t(k), copy.end(), ' ');
          benchmark::DoNotOptimize(copy.data());
        }
      });
  if (buffer.compare(0, s.texts.back().size(), s.texts.back()) != 0) fail("read", 0);
  check(s.texts);
}

void BM_RewriteHalf(benchmark::State& state) {
  Setup s(Medium(state.range(0)));
  std::vector<Text> model;
  refill(s, model)();
  Int handle, store = kStore, highest, directory, first, result = 0;
  Long size, free;
  qx::STORE_INFO(handle, store, highest, size, free, directory, first, result);
  std::int64_t rewritten = 0;
  for (std::size_t i = 0; i < s.rewrites.size(); i += 2)
    rewritten += Long(s.rewrites[i].size()) + 3;
  if (rewritten <= free) fail("the rewrite would not need compaction", free);
  compare(
      state, s.texts.size(), refill(s, model), [&] { rewrite_half(s.rewrites); },
      [&] {
        // The baseline: every second text replaced in the vector. It never runs out of room,
        // so it has nothing to compact.
        for (std::size_t i = 0; i < model.size(); i += 2) model[i] = s.rewrites[i];
        benchmark::DoNotOptimize(model.data());
      });
  check(model);
}

void BM_SortAll(benchmark::State& state) {
  Setup s(Medium(state.range(0)));
  std::vector<Text> model;
  compare(
      state, s.texts.size(), refill(s, model),
      [&] {
        Int count = Int(s.texts.size()), store = kStore, direction = 1, start = 1, length = 0;
        Int result = 0;
        qx::BLOCK_SORT(count, store, direction, start, length, result);
        if (result != 0) fail("sort", result);
      },
      // The baseline: std::sort of the same texts by their bytes. It sorts whole texts, with no
      // start column or compare length, and has no directory to put in order afterwards.
      [&] { std::sort(model.begin(), model.end()); });
  check(model);
}

}  // namespace

BENCHMARK(BM_WriteAll)
    ->Arg(kConventional)
    ->Arg(kExpanded)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAll)
    ->Arg(kConventional)
    ->Arg(kExpanded)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RewriteHalf)
    ->Arg(kConventional)
    ->Arg(kExpanded)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortAll)
    ->Arg(kConventional)
    ->Arg(kExpanded)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
