// Saving an answer set of 255 records through ANS_FILE_OP and reading it back, beside plain
// SQLite prepared statements writing the same 255 rows of 506 bytes in one transaction and
// reading them back, with the record manager's durability (WAL, synchronous=FULL). The counter
// "ratio" is ANS_FILE_OP's time over SQLite's, both measured in the same iteration. Every
// iteration changes the data (an update that rewrites the same bytes costs SQLite nothing) and
// checks what it read back.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "qx/pc.h"
#include "qx/run.h"
#include "tests/run/blockstore/scratch_folder.h"

namespace {

using qx::Array;
using qx::Int;
using qx::Text;
using Clock = std::chrono::steady_clock;

constexpr int kRecords = 255;
constexpr int kAnswers = 248;  // 506 stream bytes each: 255 records with the section headers

[[noreturn]] void fail(const char* what, long n) {
  std::fprintf(stderr, "bench_answers: %s (%ld)\n", what, n);
  std::exit(1);
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Answer j of version v: 501 characters.
Text answer(int j, int v) {
  Text t(501, char('a' + (j + v) % 26));
  t.replace(0, 8, std::to_string(100000 + j * 10 + v % 10).substr(0, 6) + "::");
  return t;
}

class AnswerSet {
 public:
  explicit AnswerSet(qx::pc::RecordSync sync) {
    qx::pc::Settings s;
    s.drives['C'].folders = {blockstore_test::scratch_folder()};
    s.record_manager = true;
    s.record_sync = sync;
    qx::pc::reset(s);
    std::filesystem::remove(std::filesystem::path(blockstore_test::scratch_folder()) / "BENCH.ANS");
    for (int j = 1; j <= kAnswers; ++j) slots_[j] = Int(j);
    run(0, 0, 8, "BENCH.ANS");
    run(2, 0, 0, "SET");
    save(0);
    if (count_records() != kRecords) fail("records in the set", count_records());
  }

  void save(int v) {
    for (int j = 1; j <= kAnswers; ++j) answers_[j] = answer(j, v);
    run(3, -1, 0, "SET");
  }
  void read_back(int v, Int lock) {
    for (int j = 1; j <= kAnswers; ++j) answers_[j].clear();
    run(5, lock, 0, "SET");
    if (answers_[1] != answer(1, v) || answers_[kAnswers] != answer(kAnswers, v))
      fail("a set read back differs", v);
  }

 private:
  void run(Int op, Int a, Int b, const char* name) {
    Text n = name;
    Int status = -1;
    qx::ANS_FILE_OP(op, a, b, n, answers_, slots_, values_, status);
    if (status != 0) fail("ANS_FILE_OP status", status * 1000L + op);
  }
  long count_records() {
    long n = 0;
    Text position(128, ' '), key = "BENCH.ANS ";
    Int code = 0, status = 0, offset = 0, segment = 0, length = 0, number = 0;
    qx::RM_CALL_EXT(code, status, position, offset, segment, length, key, number);
    for (int s = 1; s <= kRecords + 1; ++s) {
      code = 55;  // get equal, key only
      key = "LSET     " + Text(1, char(s)) + Text(1, '\0');
      qx::RM_CALL_EXT(code, status, position, offset, segment, length, key, number);
      if (status != 0) break;
      ++n;
    }
    code = 1;
    qx::RM_CALL_EXT(code, status, position, offset, segment, length, key, number);
    return n;
  }
  Array<Text> answers_{1, kAnswers}, values_{1, 10};
  Array<Int> slots_{1, kAnswers};
};

// The same rows in a database of the record manager's layout, written and read by plain
// prepared statements: the same 255 rows of 506 bytes, the same journal and sync setting, the
// save in one write transaction and each read a statement of its own outside any, as the
// record manager's reads are. What a program that talks to SQLite itself would not do, it does
// not: no read before each write (the record manager's update needs the record made current
// first), no record locks on the side file nor the check for other stations' locks before each
// write, no position blocks, no emulated memory, no stream to build or take apart.
class PlainRows {
 public:
  explicit PlainRows(qx::pc::RecordSync sync) {
    const std::string path = blockstore_test::scratch_folder() + "/plain.db";
    std::filesystem::remove(path);
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) fail("sqlite3_open", 0);
    exec("PRAGMA journal_mode=WAL");
    exec(sync == qx::pc::RecordSync::Full ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
    exec("CREATE TABLE records(pos INTEGER PRIMARY KEY AUTOINCREMENT, data BLOB NOT NULL, k0 BLOB);"
         "CREATE UNIQUE INDEX key0 ON records(k0)");
    sqlite3_prepare_v2(db_, "INSERT INTO records(data, k0) VALUES(?1, ?2)", -1, &insert_, nullptr);
    sqlite3_prepare_v2(db_, "UPDATE records SET data = ?1 WHERE k0 = ?2", -1, &update_, nullptr);
    sqlite3_prepare_v2(db_, "SELECT data FROM records WHERE k0 = ?1", -1, &select_, nullptr);
    exec("BEGIN IMMEDIATE");
    for (int s = 1; s <= kRecords; ++s) step(insert_, s, row(s, 0));
    exec("COMMIT");
  }
  ~PlainRows() {
    sqlite3_finalize(insert_);
    sqlite3_finalize(update_);
    sqlite3_finalize(select_);
    sqlite3_close(db_);
  }

  void save(int v) {
    exec("BEGIN IMMEDIATE");
    for (int s = 1; s <= kRecords; ++s) step(update_, s, row(s, v));
    exec("COMMIT");
  }
  void read_back(int v) {
    for (int s = 1; s <= kRecords; ++s) {
      const std::string k = key(s);
      sqlite3_bind_blob(select_, 1, k.data(), int(k.size()), SQLITE_STATIC);
      if (sqlite3_step(select_) != SQLITE_ROW) fail("plain row missing", s);
      const char* data = static_cast<const char*>(sqlite3_column_blob(select_, 0));
      if (sqlite3_column_bytes(select_, 0) != 506 || data[13] != row(s, v)[13])
        fail("plain row differs", s);
      sqlite3_reset(select_);
    }
  }

 private:
  static std::string key(int s) { return "LSET     " + std::string(1, char(s)) + '\0'; }
  static std::string row(int s, int v) {
    std::string r = key(s) + "  ";
    r.resize(506, char('a' + (s + v) % 26));
    return r;
  }
  void exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(db_), 0);
  }
  void step(sqlite3_stmt* st, int s, const std::string& data) {
    const std::string k = key(s);
    sqlite3_bind_blob(st, 1, data.data(), int(data.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(st, 2, k.data(), int(k.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(st) != SQLITE_DONE) fail(sqlite3_errmsg(db_), s);
    sqlite3_reset(st);
  }
  sqlite3* db_ = nullptr;
  sqlite3_stmt *insert_ = nullptr, *update_ = nullptr, *select_ = nullptr;
};

// lock: the read asks for the set's lock (flag A), as a program that means to save it again
// (the save that follows takes the same lock, which the station holds already). sync: how hard
// both sides make a commit stick; Full is the record manager's default, Normal (a crash of the
// process loses nothing, a power loss may) shows the cost of the calls without the disk's.
void SaveAndReadBack(benchmark::State& state, Int lock, qx::pc::RecordSync sync) {
  AnswerSet set(sync);
  PlainRows plain(sync);
  double ours = 0, theirs = 0, save_ours = 0, save_theirs = 0;
  int v = 0;
  for (auto _ : state) {
    ++v;
    auto start = Clock::now();
    set.save(v);
    save_ours += seconds_since(start);
    set.read_back(v, lock);
    const double once = seconds_since(start);
    start = Clock::now();
    plain.save(v);
    save_theirs += seconds_since(start);
    plain.read_back(v);
    theirs += seconds_since(start);
    ours += once;
    state.SetIterationTime(once);
  }
  state.counters["ratio"] = ours / std::max(theirs, 1e-9);
  state.counters["records"] = kRecords;
  state.counters["save_ratio"] = save_ours / std::max(save_theirs, 1e-9);
  state.counters["read_ratio"] = (ours - save_ours) / std::max(theirs - save_theirs, 1e-9);
}

BENCHMARK_CAPTURE(SaveAndReadBack, plain_read, Int(0), qx::pc::RecordSync::Full)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SaveAndReadBack, locking_read, Int(-1), qx::pc::RecordSync::Full)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SaveAndReadBack, plain_read_sync_normal, Int(0), qx::pc::RecordSync::Normal)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
