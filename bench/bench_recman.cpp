// The record manager through int 7Bh beside raw SQLite prepared statements doing the same work
// on a table of the same shape, with the same durability (WAL, full sync), in the same run:
// get next, get equal, insert and update of 256-byte records under 16-byte keys. The counter
// "ratio" is the record manager's time over raw SQLite's, both measured in each iteration.
// Every run checks what it read.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/recman_bench.h"
#include "qx/pc.h"
#include "tests/run/blockstore/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace recman_bench;

constexpr int kRecords = 20000;

qx::pc::Settings on_folder(const fs::path& folder) {
  qx::pc::Settings s;
  s.drives['C'].folders = {folder.string()};
  return s;
}

// --- raw SQLite on a table of the same shape -----------------------------------------------
struct Raw {
  sqlite3* db = nullptr;
  sqlite3_stmt *next_ = nullptr, *equal_ = nullptr, *insert_ = nullptr, *update = nullptr;
  explicit Raw(const fs::path& path) {
    fs::remove(path);
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) fail("raw open", 0);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                 "CREATE TABLE records(pos INTEGER PRIMARY KEY AUTOINCREMENT, data BLOB NOT NULL,"
                 " k0 BLOB); CREATE UNIQUE INDEX key0 ON records(k0);",
                 nullptr, nullptr, nullptr);
    prepare("SELECT pos, data FROM records WHERE k0>?1 ORDER BY k0 LIMIT 1", next_);
    prepare("SELECT pos, data FROM records WHERE k0=?1 LIMIT 1", equal_);
    prepare("INSERT INTO records(data, k0) VALUES(?1, ?2)", insert_);
    prepare("UPDATE records SET data=?1, k0=?2 WHERE pos=?3", update);
  }
  ~Raw() {
    for (sqlite3_stmt* s : {next_, equal_, insert_, update}) sqlite3_finalize(s);
    sqlite3_close(db);
  }
  void prepare(const char* sql, sqlite3_stmt*& s) {
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK)
      fail("raw prepare", 0);
  }
  static void blob(sqlite3_stmt* s, int i, const std::string& b) {
    sqlite3_bind_blob(s, i, b.data(), int(b.size()), SQLITE_STATIC);
  }
  // One row of a select: its data, or "" when there is none.
  static std::string row(sqlite3_stmt* s) {
    std::string out;
    if (sqlite3_step(s) == SQLITE_ROW)
      out.assign(static_cast<const char*>(sqlite3_column_blob(s, 1)),
                 std::size_t(sqlite3_column_bytes(s, 1)));
    sqlite3_reset(s);
    return out;
  }
  void write(sqlite3_stmt* s) {
    if (sqlite3_step(s) != SQLITE_DONE) fail("raw write", sqlite3_errcode(db));
    sqlite3_reset(s);
  }
  std::string next(const std::string& key) {
    blob(next_, 1, key);
    return row(next_);
  }
  bool equal(const std::string& key) {
    blob(equal_, 1, key);
    return !row(equal_).empty();
  }
  void insert(const std::string& key, const std::string& record) {
    blob(insert_, 1, record);
    blob(insert_, 2, key);
    write(insert_);
  }
};

// A manager file and a raw table, both filled with the same records.
struct Files {
  fs::path folder = blockstore_test::scratch_folder();
  Manager rm{on_folder(folder)};
  Raw raw{folder / "raw.db"};
  explicit Files(const char* name) {
    fs::remove(folder / name);
    std::string file = std::string(name) + " ";
    std::string block = create_block();
    if (rm.call(14, 32, &file, &block) != 0) fail("create", 0);
    if (rm.call(0, 0, &file) != 0) fail("open", 0);
    sqlite3_exec(raw.db, "BEGIN", nullptr, nullptr, nullptr);
    rm.call(19, 0);
    for (long i = 0; i < kRecords; ++i) {
      std::string r = record_of(i * 2, 'a');  // even keys: inserts can go between
      if (rm.call(2, kRecordBytes, nullptr, &r) != 0) fail("fill", i);
      raw.insert(key_of(i * 2), r);
    }
    rm.call(20, 0);
    sqlite3_exec(raw.db, "COMMIT", nullptr, nullptr, nullptr);
  }
};

void BM_GetNext(benchmark::State& state) {
  Files f("NEXT.DAT");
  get_next(state, f);
}

void BM_GetEqual(benchmark::State& state) {
  Files f("EQUAL.DAT");
  get_equal(state, f, kRecords);
}

void BM_Insert(benchmark::State& state) {
  Files f("INSERT.DAT");
  insert(state, f);
}

void BM_Update(benchmark::State& state) {
  Files f("UPDATE.DAT");
  std::string key = key_of(42);
  if (f.rm.call(5, kRecordBytes, &key) != 0) fail("position", 0);
  long i = 0;
  std::string r;
  compare(
      state,
      [&] {
        // The data changes every time: an update that rewrites the same bytes costs nothing.
        r = record_of(42, char('c' + i % 20));
        if (f.rm.call(3, kRecordBytes, nullptr, &r) != 0) fail("update", i);
      },
      [&] {
        Raw::blob(f.raw.update, 1, r);
        Raw::blob(f.raw.update, 2, key);
        sqlite3_bind_int64(f.raw.update, 3, 22);
        f.raw.write(f.raw.update);
        ++i;
      });
  if (f.rm.call(5, kRecordBytes, &key) != 0 || f.rm.data(kRecordBytes) != r)
    fail("update read back", i);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_GetNext)->UseManualTime();
BENCHMARK(BM_GetEqual)->UseManualTime();
BENCHMARK(BM_Insert)->UseManualTime();
BENCHMARK(BM_Update)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
