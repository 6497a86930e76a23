// The record manager on its server backend, through int 7Bh, beside raw libpq prepared
// statements doing the same work over the same socket with the same durability
// (synchronous_commit on), in the same run: get next, get equal and insert of 256-byte records
// under 16-byte keys. The raw side keeps the records in one table keyed by the key (the least
// a store of keyed records can do); the manager keeps records and key index apart so that a file
// may have several keys. The server is the benchmark's own (initdb into a temporary folder).
#include <libpq-fe.h>

#include <stdlib.h>
#include <unistd.h>

#include <random>

#include "bench/recman_bench.h"
#include "tests/support/pg_server.h"

namespace {

using namespace recman_bench;

constexpr int kRecords = 5000;

struct Raw {
  PGconn* c = nullptr;
  explicit Raw(const std::string& conninfo) {
    c = PQconnectdb(conninfo.c_str());
    if (PQstatus(c) != CONNECTION_OK) fail("raw connect", 0);
    exec("SET synchronous_commit = on");
    exec("DROP TABLE IF EXISTS raw_records");
    exec("CREATE TABLE raw_records (k bytea PRIMARY KEY, position bigserial, data bytea NOT NULL)");
    prepare("next", "SELECT position, data FROM raw_records WHERE k > $1 ORDER BY k LIMIT 1", 1);
    prepare("equal", "SELECT position, data FROM raw_records WHERE k = $1", 1);
    prepare("insert", "INSERT INTO raw_records (k, data) VALUES ($1, $2) RETURNING position", 2);
  }
  ~Raw() { PQfinish(c); }
  void exec(const char* sql) {
    PGresult* r = PQexec(c, sql);
    if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK)
      fail(PQerrorMessage(c), 0);
    PQclear(r);
  }
  void prepare(const char* name, const char* sql, int n) {
    PGresult* r = PQprepare(c, name, sql, n, nullptr);
    if (PQresultStatus(r) != PGRES_COMMAND_OK) fail(PQerrorMessage(c), 0);
    PQclear(r);
  }
  std::string next(const std::string& key) { return run("next", key); }
  bool equal(const std::string& key) { return !run("equal", key).empty(); }
  void insert(const std::string& key, const std::string& record) {
    if (run("insert", key, &record).empty()) fail("raw insert", 0);
  }
  // The data of the one row a statement gives, "" for none.
  std::string run(const char* name, const std::string& a, const std::string* b = nullptr) {
    const char* values[2] = {a.data(), b ? b->data() : nullptr};
    int lengths[2] = {int(a.size()), b ? int(b->size()) : 0};
    int formats[2] = {1, 1};
    PGresult* r = PQexecPrepared(c, name, b ? 2 : 1, values, lengths, formats, 1);
    std::string out;
    if (PQresultStatus(r) != PGRES_TUPLES_OK) fail(PQerrorMessage(c), 0);
    if (PQntuples(r) == 1 && PQnfields(r) == 2)
      out.assign(PQgetvalue(r, 0, 1), std::size_t(PQgetlength(r, 0, 1)));
    else if (PQntuples(r) == 1)
      out = "inserted";
    PQclear(r);
    return out;
  }
};

qx::testing::PgServer& server() {
  static qx::testing::PgServer s;
  return s;
}

qx::pc::Settings server_machine() {
  static std::string folder = [] {  // drive S's host folder: its folders, not the files
    char tmpl[] = "/tmp/qx_bench_server_XXXXXX";
    if (!mkdtemp(tmpl)) fail("no temporary folder", 0);
    return std::string(tmpl);
  }();
  qx::pc::Settings s;
  s.drives['S'].folders = {folder};
  s.default_drive = 'S';
  s.record_server = server().conninfo();
  s.record_server_drives = "S";
  return s;
}

// A manager file on the server and a raw table, both filled with the same records.
struct Files {
  Manager rm{server_machine()};
  Raw raw{server().conninfo()};
  explicit Files(const char* name) {
    std::string file = std::string(name) + " ";
    std::string block = create_block();
    if (rm.call(14, 32, &file, &block) != 0) fail("create", 0);
    if (rm.call(0, 0, &file) != 0) fail("open", 0);
    rm.call(19, 0);
    raw.exec("BEGIN");
    for (long i = 0; i < kRecords; ++i) {
      std::string r = record_of(i * 2, 'a');  // even keys: inserts can go between
      if (rm.call(2, kRecordBytes, nullptr, &r) != 0) fail("fill", i);
      raw.insert(key_of(i * 2), r);
    }
    raw.exec("COMMIT");
    rm.call(20, 0);
  }
};

void BM_ServerGetNext(benchmark::State& state) {
  Files f("NEXT.DAT");
  get_next(state, f);
}

void BM_ServerGetEqual(benchmark::State& state) {
  Files f("EQUAL.DAT");
  get_equal(state, f, kRecords);
}

void BM_ServerInsert(benchmark::State& state) {
  Files f("INSERT.DAT");
  insert(state, f);
}

BENCHMARK(BM_ServerGetNext)->UseManualTime();
BENCHMARK(BM_ServerGetEqual)->UseManualTime();
BENCHMARK(BM_ServerInsert)->UseManualTime()->Iterations(2000);

}  // namespace

BENCHMARK_MAIN();
