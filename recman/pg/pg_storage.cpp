#include "recman/pg/pg_storage.h"

#include <libpq-fe.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <vector>

namespace qx::recman::pg {
namespace {

constexpr int kSchemaVersion = 1;

// Version 1 of the schema. Statements run in one transaction under an advisory lock, so two
// stations starting together create it once.
const char* const kSchemaV1[] = {
    "CREATE TABLE qx_files ("
    " id serial PRIMARY KEY,"
    " drive text NOT NULL,"
    " path text NOT NULL,"
    " definition bytea NOT NULL,"
    " next_position bigint NOT NULL DEFAULT 1,"
    " UNIQUE (drive, path))",
    "CREATE TABLE qx_records ("
    " file_id integer NOT NULL,"
    " position bigint NOT NULL,"
    " data bytea NOT NULL,"
    " PRIMARY KEY (file_id, position))",
    "CREATE TABLE qx_keys ("
    " file_id integer NOT NULL,"
    " key_no smallint NOT NULL,"
    " value bytea NOT NULL,"
    " dup bigint NOT NULL,"
    " position bigint NOT NULL,"
    " PRIMARY KEY (file_id, key_no, value, dup))",
    "CREATE INDEX qx_keys_order ON qx_keys (file_id, key_no, value, position)",
    "CREATE INDEX qx_keys_record ON qx_keys (file_id, position)",
};

std::uint64_t read_be(const char* p, int n) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

// A whole number result column in binary form.
std::int64_t int_at(PGresult* r, int row, int col) {
  const int n = PQgetlength(r, row, col);
  std::uint64_t v = read_be(PQgetvalue(r, row, col), n);
  if (n == 4) return static_cast<std::int32_t>(v);
  if (n == 2) return static_cast<std::int16_t>(v);
  return static_cast<std::int64_t>(v);
}

Bytes bytes_at(PGresult* r, int row, int col) {
  return Bytes(PQgetvalue(r, row, col), static_cast<std::size_t>(PQgetlength(r, row, col)));
}

// A record position as the signed half of an advisory lock key.
std::string lock_half(Position p) { return std::to_string(static_cast<std::int32_t>(p)); }

void sleep_ms(int ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

// One statement's parameters: whole numbers as text, byte strings as binary, or SQL NULL.
class Params {
 public:
  Params& text(std::string v) {
    store_.push_back(std::move(v));
    kinds_.push_back(0);
    return *this;
  }
  Params& num(std::int64_t v) { return text(std::to_string(v)); }
  Params& bytes(const Bytes& v) {
    store_.push_back(v);
    kinds_.push_back(1);
    return *this;
  }
  Params& null() {
    store_.emplace_back();
    kinds_.push_back(2);
    return *this;
  }
  int size() const { return static_cast<int>(store_.size()); }
  void fill(std::vector<const char*>& values, std::vector<int>& lengths,
            std::vector<int>& formats) const {
    for (std::size_t i = 0; i < store_.size(); ++i) {
      values.push_back(kinds_[i] == 2 ? nullptr : store_[i].data());
      lengths.push_back(static_cast<int>(store_[i].size()));
      formats.push_back(kinds_[i] == 1 ? 1 : 0);
    }
  }

 private:
  std::vector<std::string> store_;
  std::vector<int> kinds_;
};

struct Result {
  PGresult* r = nullptr;
  Status status = status::kOk;
  Result() = default;
  Result(Result&& o) noexcept : r(o.r), status(o.status) { o.r = nullptr; }
  Result& operator=(Result&& o) noexcept {
    std::swap(r, o.r);
    status = o.status;
    return *this;
  }
  ~Result() {
    if (r) PQclear(r);
  }
  bool ok() const { return status == status::kOk; }
  int rows() const { return r ? PQntuples(r) : 0; }
};

// The record manager's status for a failed statement.
Status status_of(PGresult* r) {
  const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  if (!state) return status::kIoError;
  if (std::strcmp(state, "23505") == 0) return status::kDuplicateKey;
  if (std::strcmp(state, "55P03") == 0 || std::strcmp(state, "40P01") == 0 ||
      std::strcmp(state, "40001") == 0)
    return status::kBusy;
  if (std::strcmp(state, "53100") == 0) return status::kDiskFull;
  return status::kIoError;
}

}  // namespace

// One session with the server. Reconnects on the next use after the server went away; what
// the lost session held (locks, an open transaction) is gone with it.
class Connection {
 public:
  Connection(std::string conninfo, Sync sync, int busy_wait_ms)
      : conninfo_(std::move(conninfo)), sync_(sync), busy_wait_ms_(busy_wait_ms) {}
  ~Connection() { drop(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // true when the session is usable; lost is set when an earlier one went away.
  bool ensure() {
    if (c_ && pid_ != ::getpid()) drop();
    if (c_ && !broken_ && PQstatus(c_) == CONNECTION_OK) return true;
    broken_ = false;
    if (c_) {
      lost_ = true;
      PQreset(c_);
    } else {
      connect();
    }
    prepared_.clear();
    if (!c_ || PQstatus(c_) != CONNECTION_OK) return false;
    return set_up();
  }
  // Whether this is a forked child's copy of its parent's session: what that session holds is
  // the parent's.
  bool inherited() const { return c_ && pid_ != ::getpid(); }
  // Whether the session was replaced by a new one since the last call (locks gone).
  bool take_lost() {
    bool l = lost_;
    lost_ = false;
    return l;
  }

  // Runs a statement by name, preparing it on first use on this session; binary results.
  Result run(const char* name, const char* sql, const Params& p) {
    Result out;
    if (!ensure()) {
      out.status = status::kIoError;
      return out;
    }
    if (!prepared_.count(name)) {
      PGresult* pr = PQprepare(c_, name, sql, p.size(), nullptr);
      const bool good = PQresultStatus(pr) == PGRES_COMMAND_OK;
      if (!good) {
        failed(out, pr);
        PQclear(pr);
        return out;
      }
      PQclear(pr);
      prepared_.insert(name);
    }
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    p.fill(values, lengths, formats);
    out.r = PQexecPrepared(c_, name, p.size(), values.data(), lengths.data(), formats.data(), 1);
    const ExecStatusType st = PQresultStatus(out.r);
    if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) failed(out, out.r);
    return out;
  }
  // A statement without parameters, text results.
  Status exec(const char* sql) {
    if (!ensure()) return status::kIoError;
    PGresult* r = PQexec(c_, sql);
    const ExecStatusType st = PQresultStatus(r);
    Result out;
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) failed(out, r);
    PQclear(r);
    return out.status;
  }
  Status ensure_schema();

 private:
  // A failure without a server error code is the session's own (the server went away, the
  // network broke): the next use starts a new one, whatever libpq still reports.
  void failed(Result& out, PGresult* r) {
    out.status = status_of(r);
    if (!r || !PQresultErrorField(r, PG_DIAG_SQLSTATE)) broken_ = true;
  }

  // A forked child (a second station in the tests, a program that forks) must neither use nor
  // end its parent's session: ending it would send the parent's goodbye on the shared socket.
  void drop() {
    if (c_ && pid_ == ::getpid()) PQfinish(c_);
    c_ = nullptr;
    prepared_.clear();
  }
  void connect() {
    pid_ = ::getpid();
    // Defaults first, the settings' string last: what the user wrote wins. Short keepalives so
    // that a vanished server is noticed within seconds instead of hanging the program.
    const char* keys[] = {"connect_timeout", "keepalives",       "keepalives_idle",
                          "keepalives_interval", "keepalives_count", "tcp_user_timeout",
                          "application_name", "dbname",          nullptr};
    const char* vals[] = {"5", "1", "5", "2", "3", "10000", "qx-recman", conninfo_.c_str(), nullptr};
    c_ = PQconnectdbParams(keys, vals, 1);
    // The server's notices are not the program's output.
    if (c_) PQsetNoticeProcessor(c_, [](void*, const char*) {}, nullptr);
  }
  bool set_up() {
    const std::string sync = sync_ == Sync::kOff ? "off" : "on";
    const std::string sql =
        "SET client_min_messages = error; SET tcp_keepalives_idle = 5;"
        " SET tcp_keepalives_interval = 2; SET tcp_keepalives_count = 3;"
        " SET synchronous_commit = " + sync + "; SET lock_timeout = " +
        std::to_string(busy_wait_ms_ > 0 ? busy_wait_ms_ : 1);
    PGresult* r = PQexec(c_, sql.c_str());
    const bool good = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    return good;
  }

  std::string conninfo_;
  Sync sync_;
  int busy_wait_ms_;
  PGconn* c_ = nullptr;
  pid_t pid_ = 0;
  bool lost_ = false;
  bool broken_ = false;
  std::set<std::string> prepared_;
};

Status Connection::ensure_schema() {
  if (!ensure()) return status::kIoError;
  if (exec("BEGIN") != status::kOk) return status::kIoError;
  auto fail = [&](Status s) {
    exec("ROLLBACK");
    return s;
  };
  // (0, 0) is never a record lock: file ids start at 1.
  if (exec("SELECT pg_advisory_xact_lock(0, 0)") != status::kOk) return fail(status::kIoError);
  if (exec("CREATE TABLE IF NOT EXISTS qx_schema (version integer NOT NULL)") != status::kOk)
    return fail(status::kIoError);
  Result v = run("qx_schema_version", "SELECT coalesce(max(version), 0)::int4 FROM qx_schema",
                 Params());
  if (!v.ok() || v.rows() != 1) return fail(status::kIoError);
  const int have = static_cast<int>(int_at(v.r, 0, 0));
  if (have > kSchemaVersion) return fail(status::kNotRecordFile);  // a newer program's schema
  if (have < 1) {
    for (const char* s : kSchemaV1)
      if (exec(s) != status::kOk) return fail(status::kIoError);
  }
  // Later versions add their steps here, each from the version before it.
  if (have < kSchemaVersion) {
    const std::string set = "DELETE FROM qx_schema; INSERT INTO qx_schema VALUES (" +
                            std::to_string(kSchemaVersion) + ")";
    if (exec(set.c_str()) != status::kOk) return fail(status::kIoError);
  }
  return exec("COMMIT") == status::kOk ? status::kOk : status::kIoError;
}

class PgStorage::File : public StoredFile {
 public:
  File(std::unique_ptr<Connection> conn, int id, FileDefinition def)
      : conn_(std::move(conn)), id_(id), def_(std::move(def)) {
    build_writes();
  }

  const FileDefinition& definition() const override { return def_; }

  Status count(std::uint32_t& records) override {
    Result r = conn_->run("qx_count", "SELECT count(*)::int8 FROM qx_records WHERE file_id = $1",
                          Params().num(id_));
    if (!settle(r)) return r.status;
    records = static_cast<std::uint32_t>(int_at(r.r, 0, 0));
    return status::kOk;
  }

  Status find(std::size_t key, Seek seek, const Bytes& value, Position position,
              Row& out) override {
    static const char* const kSql[] = {
        // kFirst .. kBefore, in the order of Seek
        "ORDER BY k.value, k.position",
        "ORDER BY k.value DESC, k.position DESC",
        "AND k.value = $3 ORDER BY k.position",
        "AND k.value >= $3 ORDER BY k.value, k.position",
        "AND k.value > $3 ORDER BY k.value, k.position",
        "AND k.value <= $3 ORDER BY k.value DESC, k.position DESC",
        "AND k.value < $3 ORDER BY k.value DESC, k.position DESC",
        "AND (k.value, k.position) > ($3, $4) ORDER BY k.value, k.position",
        "AND (k.value, k.position) < ($3, $4) ORDER BY k.value DESC, k.position DESC",
    };
    static const char* const kNames[] = {"qx_first", "qx_last", "qx_eq",    "qx_ge",    "qx_gt",
                                         "qx_le",    "qx_lt",   "qx_after", "qx_before"};
    const int i = static_cast<int>(seek);
    const std::string sql =
        std::string("SELECT k.position, r.data FROM qx_keys k JOIN qx_records r"
                    " ON r.file_id = k.file_id AND r.position = k.position"
                    " WHERE k.file_id = $1 AND k.key_no = $2 ") +
        kSql[i] + " LIMIT 1";
    Params p;
    p.num(id_).num(static_cast<std::int64_t>(key));
    if (seek != Seek::kFirst && seek != Seek::kLast) p.bytes(value);
    if (seek == Seek::kAfter || seek == Seek::kBefore) p.num(position);
    Result r = conn_->run(kNames[i], sql.c_str(), p);
    if (!settle(r)) return r.status;
    if (r.rows() == 0) return seek == Seek::kEqual ? status::kKeyNotFound : status::kEndOfFile;
    out.position = static_cast<Position>(int_at(r.r, 0, 0));
    out.data = bytes_at(r.r, 0, 1);
    return status::kOk;
  }

  Status read(Position position, Row& out) override {
    Result r = conn_->run("qx_read",
                          "SELECT data FROM qx_records WHERE file_id = $1 AND position = $2",
                          Params().num(id_).num(position));
    if (!settle(r)) return r.status;
    if (r.rows() == 0) return status::kInvalidPositioning;
    out.position = position;
    out.data = bytes_at(r.r, 0, 0);
    return status::kOk;
  }

  Status insert(const Bytes& data, const IndexValues& values, Position& out) override {
    return write([&] { return insert_now(data, values, out); });
  }
  Status update(Position position, const Bytes& data, const IndexValues& values) override {
    return write([&] { return update_now(position, data, values); });
  }
  Status remove(Position position) override {
    return write([&] { return remove_now(position); });
  }

  Status insert_now(const Bytes& data, const IndexValues& values, Position& out) {
    Params p;
    p.num(id_).bytes(data);
    add_values(p, values);
    Result r = conn_->run("qx_insert", insert_sql_.c_str(), p);
    if (!settle(r)) return r.status;
    if (r.rows() != 1) return status::kIoError;
    out = static_cast<Position>(int_at(r.r, 0, 0));
    return status::kOk;
  }

  Status update_now(Position position, const Bytes& data, const IndexValues& values) {
    Params p;
    p.num(id_).bytes(data);
    add_values(p, values);
    p.num(position);
    Result r = conn_->run("qx_update", update_sql_.c_str(), p);
    if (!settle(r)) return r.status;
    return int_at(r.r, 0, 0) == 1 ? status::kOk : status::kInvalidPositioning;
  }

  Status remove_now(Position position) {
    Result r = conn_->run("qx_remove",
                          "WITH k AS (DELETE FROM qx_keys WHERE file_id = $1 AND position = $2)"
                          " DELETE FROM qx_records WHERE file_id = $1 AND position = $2",
                          Params().num(id_).num(position));
    if (!settle(r)) return r.status;
    return std::strcmp(PQcmdTuples(r.r), "1") == 0 ? status::kOk : status::kInvalidPositioning;
  }

  Status begin() override {
    if (in_tx_) return status::kTransactionActive;
    conn_->take_lost();
    Status s = conn_->exec("BEGIN");
    if (s == status::kOk) in_tx_ = true;
    return s;
  }
  Status commit() override {
    if (!in_tx_) return status::kTransactionNotActive;
    in_tx_ = false;
    if (conn_->take_lost()) return status::kIoError;
    return conn_->exec("COMMIT");
  }
  Status rollback() override {
    if (!in_tx_) return status::kTransactionNotActive;
    in_tx_ = false;
    if (conn_->take_lost()) return status::kOk;  // the server dropped it already
    return conn_->exec("ROLLBACK");
  }
  bool in_transaction() const override { return in_tx_; }

  Status lock_record(Position position, bool wait, int wait_ms) override {
    const std::string sql = "SELECT pg_try_advisory_lock(" + std::to_string(id_) + ", " +
                            lock_half(position) + ")";
    return try_lock(sql, wait, wait_ms, status::kRecordInUse);
  }
  void unlock_record(Position position) override {
    if (conn_->inherited()) return;
    const std::string sql = "SELECT pg_advisory_unlock(" + std::to_string(id_) + ", " +
                            lock_half(position) + ")";
    conn_->exec(sql.c_str());
  }
  Status lock_file(FileLock kind, bool wait, int wait_ms) override {
    const std::string sql = std::string("SELECT pg_try_advisory_lock") +
                            (kind == FileLock::kShared ? "_shared(" : "(") +
                            std::to_string(id_) + "::int8)";
    Status s = try_lock(sql, wait, wait_ms, status::kFileInUse);
    if (s == status::kOk) file_lock_ = kind;
    return s;
  }
  void unlock_file() override {
    if (!file_lock_ || conn_->inherited()) return;
    const std::string sql = std::string("SELECT pg_advisory_unlock") +
                            (*file_lock_ == FileLock::kShared ? "_shared(" : "(") +
                            std::to_string(id_) + "::int8)";
    conn_->exec(sql.c_str());
    file_lock_.reset();
  }

 private:
  // After a statement: true when it gave rows or a command tag. A transaction the server lost
  // with its session is over, and what the engine does next in it fails.
  bool settle(Result& r) {
    if (conn_->take_lost() && in_tx_) {
      in_tx_ = false;
      if (r.ok()) r.status = status::kIoError;
    }
    return r.ok();
  }

  // A write inside a transaction runs under a savepoint: a refused write (a duplicate key)
  // must not spoil the rest of the transaction, as the server would otherwise.
  template <class F>
  Status write(F&& statement) {
    if (!in_tx_) return statement();
    Status s = conn_->exec("SAVEPOINT qx_write");
    if (s != status::kOk) return s;
    s = statement();
    if (!in_tx_) return s;
    conn_->exec(s == status::kOk ? "RELEASE SAVEPOINT qx_write" : "ROLLBACK TO SAVEPOINT qx_write");
    return s;
  }

  Status try_lock(const std::string& sql, bool wait, int wait_ms, Status refused) {
    for (int waited = 0;; waited += 10) {
      Result r = conn_->run(lock_statement(sql), sql.c_str(), Params());
      if (!r.ok()) return r.status;
      if (r.rows() == 1 && PQgetlength(r.r, 0, 0) == 1 && PQgetvalue(r.r, 0, 0)[0]) return status::kOk;
      if (!wait || waited >= wait_ms) return refused;
      sleep_ms(10);
    }
  }
  // Lock statements carry their numbers in the text (ids and positions are ours, not outside
  // input); each distinct text is prepared once per session under its own name.
  const char* lock_statement(const std::string& sql) {
    auto it = lock_names_.find(sql);
    if (it == lock_names_.end())
      it = lock_names_.emplace(sql, "qx_lock_" + std::to_string(lock_names_.size())).first;
    return it->second.c_str();
  }

  void add_values(Params& p, const IndexValues& values) const {
    for (std::size_t k = 0; k < def_.keys.size(); ++k) {
      if (k < values.size() && values[k]) p.bytes(*values[k]);
      else p.null();
    }
  }

  // The insert and update statements of this file's keys: one round trip each.
  void build_writes() {
    std::string rows;
    for (std::size_t k = 0; k < def_.keys.size(); ++k) {
      if (!rows.empty()) rows += ", ";
      rows += "(" + std::to_string(k) + "::int2, $" + std::to_string(3 + k) + "::bytea, " +
              (def_.keys[k].duplicates() ? "1" : "0") + "::int8)";
    }
    const std::string keys_cte =
        rows.empty() ? "nk(k, v, d) AS (SELECT 0::int2, NULL::bytea, 0::int8 WHERE false)"
                     : "nk(k, v, d) AS (VALUES " + rows + ")";
    insert_sql_ =
        "WITH " + keys_cte +
        ", p AS (UPDATE qx_files SET next_position = next_position + 1 WHERE id = $1"
        " RETURNING next_position - 1 AS pos),"
        " r AS (INSERT INTO qx_records (file_id, position, data) SELECT $1, pos, $2 FROM p"
        " RETURNING position),"
        " i AS (INSERT INTO qx_keys (file_id, key_no, value, dup, position)"
        " SELECT $1, nk.k, nk.v, nk.d * r.position, r.position FROM r, nk WHERE nk.v IS NOT NULL)"
        " SELECT position FROM r";
    const std::string pos = "$" + std::to_string(3 + def_.keys.size());
    // Only the index rows whose value changes are deleted and inserted: a row deleted and
    // inserted again by one statement would clash with itself.
    update_sql_ =
        "WITH " + keys_cte +
        ", u AS (UPDATE qx_records SET data = $2 WHERE file_id = $1 AND position = " + pos +
        " RETURNING position),"
        " d AS (DELETE FROM qx_keys q USING u WHERE q.file_id = $1 AND q.position = u.position"
        " AND NOT EXISTS (SELECT 1 FROM nk WHERE nk.k = q.key_no AND nk.v = q.value)),"
        " i AS (INSERT INTO qx_keys (file_id, key_no, value, dup, position)"
        " SELECT $1, nk.k, nk.v, nk.d * u.position, u.position FROM u, nk WHERE nk.v IS NOT NULL"
        " AND NOT EXISTS (SELECT 1 FROM qx_keys q WHERE q.file_id = $1 AND q.position ="
        " u.position AND q.key_no = nk.k AND q.value = nk.v))"
        " SELECT count(*)::int8 FROM u";
  }

  std::unique_ptr<Connection> conn_;
  int id_;
  FileDefinition def_;
  bool in_tx_ = false;
  std::optional<FileLock> file_lock_;
  std::string insert_sql_, update_sql_;
  std::map<std::string, std::string> lock_names_;
};

PgStorage::PgStorage(std::string conninfo, std::string drives)
    : conninfo_(std::move(conninfo)), drives_(std::move(drives)) {
  for (char& c : drives_)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

PgStorage::~PgStorage() = default;

std::string PgStorage::check_conninfo(const std::string& conninfo) {
  char* err = nullptr;
  PQconninfoOption* opts = PQconninfoParse(conninfo.c_str(), &err);
  if (!opts) {
    std::string why = err ? err : "cannot be read";
    if (err) PQfreemem(err);
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
    return "the record manager's server connection cannot be read: " + why;
  }
  std::string why;
  for (PQconninfoOption* o = opts; o->keyword; ++o)
    if (std::strcmp(o->keyword, "password") == 0 && o->val && *o->val)
      why = "the record manager's server connection holds a password; put it in the password "
            "file (~/.pgpass or PGPASSFILE) or PGPASSWORD instead";
  PQconninfoFree(opts);
  return why;
}

bool PgStorage::serves(const Location& where) const {
  char d = where.drive;
  if (d >= 'a' && d <= 'z') d = static_cast<char>(d - 'a' + 'A');
  return d != 0 && drives_.find(d) != std::string::npos;
}

Connection* PgStorage::control() {
  if (!control_) control_ = std::make_unique<Connection>(conninfo_, sync_, busy_wait_ms_);
  if (!schema_ready_) {
    if (control_->ensure_schema() != status::kOk) return nullptr;
    schema_ready_ = true;
  }
  return control_.get();
}

namespace {
std::string drive_text(char d) {
  if (d >= 'a' && d <= 'z') d = static_cast<char>(d - 'a' + 'A');
  return std::string(1, d);
}
}  // namespace

bool PgStorage::exists(const Location& where) {
  Connection* c = control();
  if (!c) return false;
  Result r = c->run("qx_exists", "SELECT id FROM qx_files WHERE drive = $1 AND path = $2",
                    Params().text(drive_text(where.drive)).text(where.dos_path));
  return r.ok() && r.rows() == 1;
}

Status PgStorage::create(const Location& where, const FileDefinition& definition, bool replace) {
  Connection* c = control();
  if (!c) return status::kIoError;
  const std::string drive = drive_text(where.drive);
  Result found = c->run("qx_exists", "SELECT id FROM qx_files WHERE drive = $1 AND path = $2",
                        Params().text(drive).text(where.dos_path));
  if (!found.ok()) return found.status;
  if (found.rows() == 1) {
    if (!replace) return status::kFileExists;
    const std::int64_t id = int_at(found.r, 0, 0);
    // A file another station has open is not replaced under it.
    Result lock = c->run("qx_try_file_x", "SELECT pg_try_advisory_lock($1::int8)",
                         Params().num(id));
    if (!lock.ok()) return lock.status;
    if (!(PQgetlength(lock.r, 0, 0) == 1 && PQgetvalue(lock.r, 0, 0)[0])) return status::kFileInUse;
    Status s = c->exec("BEGIN");
    Params p;
    p.num(id).bytes(definition.create_block());
    Result a = c->run("qx_replace_keys", "DELETE FROM qx_keys WHERE file_id = $1", Params().num(id));
    Result b = c->run("qx_replace_records", "DELETE FROM qx_records WHERE file_id = $1",
                      Params().num(id));
    Result u = c->run("qx_replace_file",
                      "UPDATE qx_files SET definition = $2, next_position = 1 WHERE id = $1", p);
    if (s == status::kOk && a.ok() && b.ok() && u.ok()) s = c->exec("COMMIT");
    else {
      c->exec("ROLLBACK");
      s = !a.ok() ? a.status : !b.ok() ? b.status : !u.ok() ? u.status : status::kIoError;
    }
    c->run("qx_unlock_file_x", "SELECT pg_advisory_unlock($1::int8)", Params().num(id));
    return s;
  }
  Result ins = c->run("qx_create",
                      "INSERT INTO qx_files (drive, path, definition) VALUES ($1, $2, $3)"
                      " ON CONFLICT (drive, path) DO NOTHING",
                      Params().text(drive).text(where.dos_path).bytes(definition.create_block()));
  if (!ins.ok()) return ins.status;
  return std::strcmp(PQcmdTuples(ins.r), "1") == 0 ? status::kOk : status::kFileExists;
}

Status PgStorage::open(const Location& where, std::shared_ptr<StoredFile>& out) {
  const auto name = std::make_pair(drive_text(where.drive)[0], where.dos_path);
  if (auto it = open_.find(name); it != open_.end()) {
    if (auto f = it->second.lock()) {
      out = f;
      return status::kOk;
    }
  }
  Connection* c = control();
  if (!c) return status::kIoError;
  Result r = c->run("qx_open", "SELECT id, definition FROM qx_files WHERE drive = $1 AND path = $2",
                    Params().text(drive_text(where.drive)).text(where.dos_path));
  if (!r.ok()) return r.status;
  if (r.rows() != 1) return status::kFileNotFound;
  FileDefinition def;
  if (FileDefinition::parse(bytes_at(r.r, 0, 1), def) != status::kOk) return status::kNotRecordFile;
  auto conn = std::make_unique<Connection>(conninfo_, sync_, busy_wait_ms_);
  if (!conn->ensure()) return status::kIoError;
  auto f = std::make_shared<File>(std::move(conn), static_cast<int>(int_at(r.r, 0, 0)), def);
  open_[name] = f;
  out = f;
  return status::kOk;
}

std::vector<PgStorage::Listed> PgStorage::list(char drive, const std::string& dir) {
  std::vector<Listed> out;
  Connection* c = control();
  if (!c) return out;
  Result r = c->run(
      "qx_list",
      "SELECT f.path, f.definition, (SELECT count(*) FROM qx_records r WHERE r.file_id = f.id)::int8"
      " FROM qx_files f WHERE f.drive = $1 AND left(f.path, length($2)) = $2"
      " AND strpos(substr(f.path, length($2) + 1), '\\') = 0 ORDER BY f.path",
      Params().text(drive_text(drive)).text(dir));
  if (!r.ok()) return out;
  for (int i = 0; i < r.rows(); ++i) {
    Listed l;
    const Bytes path = bytes_at(r.r, i, 0);
    l.name = path.substr(dir.size());
    FileDefinition def;
    std::uint64_t size = 0;
    if (FileDefinition::parse(bytes_at(r.r, i, 1), def) == status::kOk)
      size = static_cast<std::uint64_t>(int_at(r.r, i, 2)) * def.record_length;
    l.size = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, 0xFFFFFFFFu));
    out.push_back(std::move(l));
  }
  return out;
}

}  // namespace qx::recman::pg
