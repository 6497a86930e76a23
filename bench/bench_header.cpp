// A 500-entry questionnaire (made of the sample questionnaires' questions) loaded with
// LOAD_QTN in full mode, busy box and block store included, beside a baseline that reads the
// same file with std::getline and splits each line at the separator into two strings. Both run
// in the same iteration; the counter "ratio" is the load's time over the baseline's. Every run
// checks what it read.
// The baseline reads every byte of the file (opening it included) and splits every line, key
// and header lines too; it does not check the signature, read keys, index entries, store the
// parts, complete DBAS keys or show a percentage, and it reads through the host library's own
// buffer, not 256-byte DOS reads. The load's timed part holds only the LOAD_QTN call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "qx/pc.h"
#include "qx/run.h"
#include "tests/run/blockstore/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using qx::Int;
using qx::Text;

constexpr int kEntries = 500;
const std::string kSep = "\x0f\x0f";

[[noreturn]] void fail(const char* what, long n) {
  std::fprintf(stderr, "bench_header: %s (%ld)\n", what, n);
  std::exit(1);
}

const fs::path& folder() {
  static const fs::path f = blockstore_test::scratch_folder();
  return f;
}

// The definition lines of the sample questionnaires, which are lines 6, 8, 10 ... of each.
std::vector<std::string> sample_questions() {
  std::vector<std::string> out;
  for (const char* name : {"WILL.QTN", "LEASE.QTN"}) {
    std::ifstream in(std::string(QX_SOURCE_DIR) + "/data/questionnaires/" + name,
                     std::ios::binary);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n)
      if (n > 4 && n % 2 == 0) out.push_back(line.substr(0, line.size() - 1));
  }
  if (out.empty()) fail("no sample questionnaires", 0);
  return out;
}

// Writes the questionnaire; returns its definition lines.
std::vector<std::string> write_questionnaire(const fs::path& path) {
  const std::vector<std::string> questions = sample_questions();
  std::vector<std::string> lines;
  std::ofstream out(path, std::ios::binary);
  out << "Quillistrander Questionnaire Vn\r\nQTNS(" << kEntries
      << ")\r\nBenchmark questionnaire\r\nline four\r\n";
  for (int i = 1; i <= kEntries; ++i) {
    lines.push_back(questions[std::size_t(i) % questions.size()]);
    out << i << "\r\n" << lines.back() << "\r\n";
  }
  return lines;
}

void fresh_machine() {
  qx::pc::Settings settings;
  settings.drives['C'].folders = {folder().string()};
  qx::pc::reset(settings);
  qx::Shared& s = qx::shared();
  qx::set_start_up_values(s);
  s.DOS_MAJOR = 5;
  s.ATTR_BOX = 0x1F;
  qx::WINDOWS_INIT();
  Int no_retrace_wait = -1;
  qx::SET_VIDEO(no_retrace_wait);
  Int function = 1, store = 1, highest = Int(2 * s.QTN_MAX), result = -1;
  qx::Long size = 200000;
  qx::STORE_CTL(function, store, size, highest, result);
  if (result != 0) fail("store 1 cannot be set up", result);
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_LoadQuestionnaire(benchmark::State& state) {
  fresh_machine();
  const fs::path path = folder() / "BENCH.QTN";
  const std::vector<std::string> want = write_questionnaire(path);
  qx::Array<Int> key_index(1, 500);
  qx::Array<Text> ddef_lines(1, 5);
  std::vector<std::pair<std::string, std::string>> split;
  split.reserve(std::size_t(2 * kEntries + 4));
  double load_seconds = 0, baseline_seconds = 0;
  Int failed = 0, count = 0;
  for (auto _ : state) {
    Int mode = 3, ddef_count = 0, highest_key = 0;
    Text name = "BENCH.QTN", header_line_3, line_after_header;
    auto start = Clock::now();
    qx::LOAD_QTN(mode, name, key_index, failed, count, header_line_3, ddef_lines,
                 line_after_header, ddef_count, highest_key);
    const double once = seconds_since(start);

    start = Clock::now();
    split.clear();
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::size_t at = line.find(kSep);
      if (at == std::string::npos)
        split.emplace_back(line, std::string());
      else
        split.emplace_back(line.substr(0, at), line.substr(at + kSep.size()));
    }
    baseline_seconds += seconds_since(start);
    load_seconds += once;
    benchmark::DoNotOptimize(split.data());
  }
  if (failed != 0 || count != kEntries) fail("the load", count);
  if (split.size() != std::size_t(2 * kEntries + 4)) fail("the baseline", long(split.size()));
  for (Int i : {Int(1), Int(250), Int(kEntries)}) {
    const std::string& line = want[std::size_t(i - 1)];
    Text text, options(200, ' ');
    Int status = -1, length = 0, store = 1, block = Int(qx::shared().QTN_MAX + i);
    qx::BLOCK_GET(i, text, status);
    qx::BLOCK_READ(length, store, block, options, status);
    if (text + kSep + options.substr(0, std::size_t(length)) != line || key_index[i] != i)
      fail("entry read back", i);
  }
  state.counters["ratio"] = load_seconds / std::max(baseline_seconds, 1e-9);
  state.SetItemsProcessed(std::int64_t(state.iterations()) * kEntries);
}
BENCHMARK(BM_LoadQuestionnaire)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
