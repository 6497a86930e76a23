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

// Version 1 of the schema: the catalogue of files. Each file's own table is made when the
// file is created (file_table_sql). Statements run in one transaction under an advisory lock,
// so two stations starting together create it once.
const char* const kSchemaV1[] = {
    "CREATE TABLE qx_files ("
    " id serial PRIMARY KEY,"
    " drive text NOT NULL,"
    " path text NOT NULL,"
    " definition bytea NOT NULL,"
    " UNIQUE (drive, path))",
};

std::string table_of(std::int64_t id) { return "qx_file_" + std::to_string(id); }

// The statements that make a file's table and its key indexes.
std::vector<std::string> file_table_sql(std::int64_t id, const FileDefinition& def) {
  const std::string t = table_of(id);
  std::string cols;
  for (std::size_t k = 0; k < def.keys.size(); ++k) cols += ", k" + std::to_string(k) + " bytea";
  std::vector<std::string> out{
      "CREATE TABLE " + t +
      " (position bigint GENERATED ALWAYS AS IDENTITY (MAXVALUE 4294967295) PRIMARY KEY,"
      " data bytea NOT NULL" + cols + ")"};
  for (std::size_t k = 0; k < def.keys.size(); ++k) {
    const std::string col = "k" + std::to_string(k);
    out.push_back(def.keys[k].duplicates()
                      ? "CREATE INDEX " + t + "_" + col + " ON " + t + " (" + col + ", position)"
                      : "CREATE UNIQUE INDEX " + t + "_" + col + " ON " + t + " (" + col + ")");
  }
  return out;
}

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
  // In a forked child: lets go of the parent's session without ending it.
  void forget() {
    if (inherited()) drop();
  }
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
  File(std::unique_ptr<Connection> conn, std::int64_t id, FileDefinition def)
      : conn_(std::move(conn)), id_(id), table_(table_of(id)), def_(std::move(def)) {
    build_writes();
  }

  const FileDefinition& definition() const override { return def_; }

  Status count(std::uint32_t& records) override {
    Result r = run("count", "SELECT count(*)::int8 FROM " + table_, Params());
    if (!r.ok()) return r.status;
    records = static_cast<std::uint32_t>(int_at(r.r, 0, 0));
    return status::kOk;
  }

  Status unique_values(std::size_t key, std::uint32_t& values) override {
    const std::string k = "k" + std::to_string(key);
    Result r = run("unique_" + std::to_string(key),
                   "SELECT count(DISTINCT " + k + ")::int8 FROM " + table_, Params());
    if (!r.ok()) return r.status;
    values = static_cast<std::uint32_t>(int_at(r.r, 0, 0));
    return status::kOk;
  }

  Status find(std::size_t key, Seek seek, const Bytes& value, Position position,
              Row& out) override {
    if (key >= def_.keys.size()) return status::kInvalidKeyNumber;
    const std::string k = "k" + std::to_string(key);
    // A key without duplicates has one record a value, so its order needs no position.
    const bool dup = def_.keys[key].duplicates();
    const std::string up = dup ? " ORDER BY " + k + ", position" : " ORDER BY " + k;
    const std::string down =
        dup ? " ORDER BY " + k + " DESC, position DESC" : " ORDER BY " + k + " DESC";
    std::string where;
    switch (seek) {
      case Seek::kFirst: where = k + " IS NOT NULL" + up; break;
      case Seek::kLast: where = k + " IS NOT NULL" + down; break;
      case Seek::kEqual: where = k + " = $1" + (dup ? " ORDER BY position" : ""); break;
      case Seek::kGreaterOrEqual: where = k + " >= $1" + up; break;
      case Seek::kGreater: where = k + " > $1" + up; break;
      case Seek::kLessOrEqual: where = k + " <= $1" + down; break;
      case Seek::kLess: where = k + " < $1" + down; break;
      case Seek::kAfter:
        where = (dup ? "(" + k + ", position) > ($1, $2)" : k + " > $1") + up;
        break;
      case Seek::kBefore:
        where = (dup ? "(" + k + ", position) < ($1, $2)" : k + " < $1") + down;
        break;
    }
    Params p;
    if (seek != Seek::kFirst && seek != Seek::kLast) p.bytes(value);
    if (dup && (seek == Seek::kAfter || seek == Seek::kBefore)) p.num(position);
    const std::string name = "find_" + std::to_string(int(seek)) + "_" + std::to_string(key);
    Result r = run(name, "SELECT position, data FROM " + table_ + " WHERE " + where + " LIMIT 1", p);
    if (!r.ok()) return r.status;
    if (r.rows() == 0) return seek == Seek::kEqual ? status::kKeyNotFound : status::kEndOfFile;
    out.position = static_cast<Position>(int_at(r.r, 0, 0));
    out.data = bytes_at(r.r, 0, 1);
    return status::kOk;
  }

  Status read(Position position, Row& out) override {
    Result r = run("read", "SELECT data FROM " + table_ + " WHERE position = $1",
                   Params().num(position));
    if (!r.ok()) return r.status;
    if (r.rows() == 0) return status::kInvalidPositioning;
    out.position = position;
    out.data = bytes_at(r.r, 0, 0);
    return status::kOk;
  }

  Status insert(const Bytes& data, const IndexValues& values, Position& out) override {
    Params p;
    p.bytes(data);
    add_values(p, values);
    Result r = run("insert", insert_sql_, p);
    if (!r.ok()) return r.status;
    if (r.rows() != 1) return status::kDuplicateKey;  // the statement's own check refused it
    out = static_cast<Position>(int_at(r.r, 0, 0));
    return status::kOk;
  }

  Status update(Position position, const Bytes& data, const IndexValues& values) override {
    Params p;
    p.bytes(data);
    add_values(p, values);
    p.num(position);
    Result r = run("update", update_sql_, p);
    if (!r.ok()) return r.status;
    if (r.rows() == 1) return status::kOk;
    Row row;
    Status there = read(position, row);
    return there == status::kOk ? status::kDuplicateKey : there;
  }

  Status remove(Position position) override {
    Result r = run("remove", "DELETE FROM " + table_ + " WHERE position = $1 RETURNING position",
                   Params().num(position));
    if (!r.ok()) return r.status;
    return r.rows() == 1 ? status::kOk : status::kInvalidPositioning;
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

  // The parent's session, its locks and its transaction stay the parent's.
  void forget_after_fork() override {
    conn_->forget();
    in_tx_ = false;
    file_lock_.reset();
  }

  Status lock_record(Position position, bool wait, int wait_ms) override {
    return try_lock("lock_record", "SELECT pg_try_advisory_lock($1::int4, $2::int4)",
                    Params().num(id_).text(lock_half(position)), wait, wait_ms,
                    status::kRecordInUse);
  }
  void unlock_record(Position position) override {
    if (conn_->inherited()) return;
    run("unlock_record", "SELECT pg_advisory_unlock($1::int4, $2::int4)",
        Params().num(id_).text(lock_half(position)));
  }
  // One round trip: take the lock and give it back at once when it is free.
  Status record_free(Position position) override {
    Result r = run("record_free",
                   "SELECT CASE WHEN pg_try_advisory_lock($1::int4, $2::int4)"
                   " THEN pg_advisory_unlock($1::int4, $2::int4) ELSE false END",
                   Params().num(id_).text(lock_half(position)));
    if (!r.ok()) return r.status;
    return (r.rows() == 1 && PQgetlength(r.r, 0, 0) == 1 && PQgetvalue(r.r, 0, 0)[0])
               ? status::kOk
               : status::kRecordInUse;
  }
  Status lock_file(FileLock kind, bool wait, int wait_ms) override {
    Status s = kind == FileLock::kShared
                   ? try_lock("lock_file_shared", "SELECT pg_try_advisory_lock_shared($1::int8)",
                              Params().num(id_), wait, wait_ms, status::kFileInUse)
                   : try_lock("lock_file", "SELECT pg_try_advisory_lock($1::int8)",
                              Params().num(id_), wait, wait_ms, status::kFileInUse);
    if (s == status::kOk) file_lock_ = kind;
    return s;
  }
  void unlock_file() override {
    if (!file_lock_ || conn_->inherited()) return;
    if (*file_lock_ == FileLock::kShared)
      run("unlock_file_shared", "SELECT pg_advisory_unlock_shared($1::int8)", Params().num(id_));
    else
      run("unlock_file", "SELECT pg_advisory_unlock($1::int8)", Params().num(id_));
    file_lock_.reset();
  }

 private:
  // Runs one of this file's statements. A failed statement spoils a transaction on the server,
  // so the file's part of it ends there (the engine then fails the whole transaction); a
  // transaction the server lost with its session is over too.
  Result run(const std::string& name, const std::string& sql, const Params& p) {
    Result r = conn_->run(name.c_str(), sql.c_str(), p);
    if (conn_->take_lost() && in_tx_) {
      in_tx_ = false;
      if (r.ok()) r.status = status::kIoError;
    }
    if (!r.ok() && in_tx_) {
      in_tx_ = false;
      conn_->exec("ROLLBACK");
    }
    return r;
  }

  // wait: tries again every 10 ms until wait_ms have gone (another station holds it).
  Status try_lock(const char* name, const char* sql, const Params& p, bool wait, int wait_ms,
                  Status refused) {
    for (int waited = 0;; waited += 10) {
      Result r = run(name, sql, p);
      if (!r.ok()) return r.status;
      if (r.rows() == 1 && PQgetlength(r.r, 0, 0) == 1 && PQgetvalue(r.r, 0, 0)[0]) return status::kOk;
      if (!wait || waited >= wait_ms) return refused;
      sleep_ms(10);
    }
  }

  void add_values(Params& p, const IndexValues& values) const {
    for (std::size_t k = 0; k < def_.keys.size(); ++k) {
      if (k < values.size() && values[k]) p.bytes(*values[k]);
      else p.null();
    }
  }

  // Insert and update in one statement each. The keys without duplicates are checked in the
  // statement itself, so that a refused write is no error: an error would spoil the
  // transaction it is in. (Two stations writing one new value at the same moment can still
  // meet the unique index; that one gets the error.)
  void build_writes() {
    std::string cols, params, taken_insert, taken_update;
    const std::string pos = "$" + std::to_string(2 + def_.keys.size());
    for (std::size_t k = 0; k < def_.keys.size(); ++k) {
      const std::string col = "k" + std::to_string(k), param = "$" + std::to_string(2 + k);
      cols += ", " + col;
      params += ", " + param + "::bytea";
      if (def_.keys[k].duplicates()) continue;
      taken_insert += " AND NOT EXISTS (SELECT 1 FROM " + table_ + " WHERE " + col + " = " +
                      param + "::bytea)";
      taken_update += " AND NOT EXISTS (SELECT 1 FROM " + table_ + " o WHERE o." + col + " = " +
                      param + "::bytea AND o.position <> " + pos + "::int8)";
    }
    insert_sql_ = "INSERT INTO " + table_ + " (data" + cols + ") SELECT $1::bytea" + params +
                  " WHERE true" + taken_insert + " RETURNING position";
    std::string set = "data = $1::bytea";
    for (std::size_t k = 0; k < def_.keys.size(); ++k)
      set += ", k" + std::to_string(k) + " = $" + std::to_string(2 + k) + "::bytea";
    update_sql_ = "UPDATE " + table_ + " SET " + set + " WHERE position = " + pos + "::int8" +
                  taken_update + " RETURNING position";
  }

  std::unique_ptr<Connection> conn_;
  std::int64_t id_;
  std::string table_;
  FileDefinition def_;
  bool in_tx_ = false;
  std::optional<FileLock> file_lock_;
  std::string insert_sql_, update_sql_;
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

namespace {
char drive_letter(char d) { return (d >= 'a' && d <= 'z') ? static_cast<char>(d - 'a' + 'A') : d; }
std::string drive_text(char d) { return std::string(1, drive_letter(d)); }
}  // namespace

bool PgStorage::serves(const Location& where) const {
  const char d = drive_letter(where.drive);
  return d != 0 && drives_.find(d) != std::string::npos;
}

Connection* PgStorage::control(Status& why) {
  if (!control_) control_ = std::make_unique<Connection>(conninfo_, sync_, busy_wait_ms_);
  if (!schema_ready_) {
    why = check_conninfo(conninfo_).empty() ? control_->ensure_schema() : status::kIoError;
    if (why != status::kOk) return nullptr;
    schema_ready_ = true;
  }
  return control_.get();
}

bool PgStorage::exists(const Location& where) {
  Status why = status::kOk;
  Connection* c = control(why);
  if (!c) return false;
  Result r = c->run("qx_exists", "SELECT id FROM qx_files WHERE drive = $1 AND path = $2",
                    Params().text(drive_text(where.drive)).text(where.dos_path));
  return r.ok() && r.rows() == 1;
}

Status PgStorage::create(const Location& where, const FileDefinition& definition, bool replace) {
  Status why = status::kOk;
  Connection* c = control(why);
  if (!c) return why;
  const std::string drive = drive_text(where.drive);
  Status s = c->exec("BEGIN");
  if (s != status::kOk) return s;
  auto fail = [&](Status st) {
    c->exec("ROLLBACK");
    return st;
  };
  // The catalogue row is locked until the end, so two stations creating one name meet here.
  Result found = c->run("qx_create_find",
                        "SELECT id FROM qx_files WHERE drive = $1 AND path = $2 FOR UPDATE",
                        Params().text(drive).text(where.dos_path));
  if (!found.ok()) return fail(found.status);
  std::int64_t id = 0;
  if (found.rows() == 1) {
    if (!replace) return fail(status::kFileExists);
    id = int_at(found.r, 0, 0);
    // A file another station has open is not replaced under it (its open holds the file's
    // shared lock; this one is released with the transaction).
    Result lock = c->run("qx_create_lock", "SELECT pg_try_advisory_xact_lock($1::int8)",
                         Params().num(id));
    if (!lock.ok()) return fail(lock.status);
    if (!(PQgetlength(lock.r, 0, 0) == 1 && PQgetvalue(lock.r, 0, 0)[0]))
      return fail(status::kFileInUse);
    if (c->exec(("DROP TABLE IF EXISTS " + table_of(id)).c_str()) != status::kOk)
      return fail(status::kIoError);
    Result u = c->run("qx_create_redefine", "UPDATE qx_files SET definition = $2 WHERE id = $1",
                      Params().num(id).bytes(definition.create_block()));
    if (!u.ok()) return fail(u.status);
  } else {
    Result ins = c->run("qx_create_new",
                        "INSERT INTO qx_files (drive, path, definition) VALUES ($1, $2, $3)"
                        " ON CONFLICT (drive, path) DO NOTHING RETURNING id",
                        Params().text(drive).text(where.dos_path).bytes(definition.create_block()));
    if (!ins.ok()) return fail(ins.status);
    if (ins.rows() != 1) return fail(status::kFileExists);  // another station was first
    id = int_at(ins.r, 0, 0);
  }
  for (const std::string& sql : file_table_sql(id, definition))
    if (Status st = c->exec(sql.c_str()); st != status::kOk) return fail(st);
  return c->exec("COMMIT");
}

Status PgStorage::open(const Location& where, std::shared_ptr<StoredFile>& out) {
  const auto name = std::make_pair(drive_letter(where.drive), where.dos_path);
  if (auto it = open_.find(name); it != open_.end()) {
    if (auto f = it->second.lock()) {
      out = f;
      return status::kOk;
    }
  }
  Status why = status::kOk;
  Connection* c = control(why);
  if (!c) return why;
  Result r = c->run("qx_open", "SELECT id, definition FROM qx_files WHERE drive = $1 AND path = $2",
                    Params().text(drive_text(where.drive)).text(where.dos_path));
  if (!r.ok()) return r.status;
  if (r.rows() != 1) return status::kFileNotFound;
  FileDefinition def;
  if (FileDefinition::parse(bytes_at(r.r, 0, 1), def) != status::kOk) return status::kNotRecordFile;
  auto conn = std::make_unique<Connection>(conninfo_, sync_, busy_wait_ms_);
  if (!conn->ensure()) return status::kIoError;
  auto f = std::make_shared<File>(std::move(conn), int_at(r.r, 0, 0), def);
  open_[name] = f;
  out = f;
  return status::kOk;
}

std::vector<PgStorage::Listed> PgStorage::list(char drive, const std::string& dir) {
  std::vector<Listed> out;
  Status why = status::kOk;
  Connection* c = control(why);
  if (!c) return out;
  // The size shown is what the file's table takes on the server.
  Result r = c->run(
      "qx_list",
      "SELECT path, coalesce(pg_total_relation_size(to_regclass('qx_file_' || id)), 0)::int8"
      " FROM qx_files WHERE drive = $1 AND left(path, length($2)) = $2"
      " AND strpos(substr(path, length($2) + 1), '\\') = 0 ORDER BY path",
      Params().text(drive_text(drive)).text(dir));
  if (!r.ok()) return out;
  for (int i = 0; i < r.rows(); ++i) {
    Listed l;
    l.name = bytes_at(r.r, i, 0).substr(dir.size());
    l.size = static_cast<std::uint32_t>(
        std::min<std::int64_t>(int_at(r.r, i, 1), std::int64_t(0xFFFFFFFF)));
    out.push_back(std::move(l));
  }
  return out;
}

}  // namespace qx::recman::pg
