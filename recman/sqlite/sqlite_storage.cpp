// The SQLite backend: databases made, opened and checked; the finds, writes and transactions
// as prepared statements; locks on the side file.
#include "recman/sqlite/sqlite_storage.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <functional>
#include <string>

#include "recman/sqlite/fault_vfs.h"
#include "recman/sqlite/side_locks.h"

namespace qx::recman::sqlite {

namespace {

// Turns the engine's record requests into SQLite statements against one table: a record is a row
// with its position, its bytes and one BLOB column per key, and a second table holds the format
// name and the file definition. A file is opened by checking those two entries and then preparing
// the statements its definition calls for; finds, writes and transactions reuse them and turn
// SQLite's codes into statuses. The storage keeps weak references by device and inode, so opens of
// one file in this process share one connection, one transaction and one set of side locks. New
// files are built under a temporary name and renamed.
constexpr const char* kFormat = "qx-recman 1";

// The low byte is the primary code, so every extended variant lands in its family. Only the
// constraint case looks at the full code: 2067 (unique) masks to 19 and means a duplicate key,
// while another constraint, such as NOT NULL, counts as an I/O error. That distinction needs
// extended result codes switched on for the connection.
Status status_of(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return status::kOk;
    case SQLITE_FULL:
      return status::kDiskFull;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return status::kBusy;
    case SQLITE_READONLY:
      return status::kAccessDenied;
    case SQLITE_CONSTRAINT:
      return rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY
                 ? status::kDuplicateKey
                 : status::kIoError;
    case SQLITE_NOTADB:
      return status::kNotRecordFile;
    default:
      return status::kIoError;
  }
}

// A prepared statement, reset after each use.
class Stmt {
 public:
  Stmt() = default;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  // Lets a vector of statements be resized; the source is left null so that its destructor
  // finalizes nothing and the statement keeps a single owner.
  Stmt(Stmt&& o) noexcept : s_(o.s_) { o.s_ = nullptr; }
  ~Stmt() { sqlite3_finalize(s_); }
  // The old statement is dropped first, so an object can be prepared again. After a failure the
  // pointer is null. The persistent flag tells SQLite that the statement will be kept and used
  // many times.
  int prepare(sqlite3* db, const std::string& sql) {
    sqlite3_finalize(s_);
    s_ = nullptr;
    return sqlite3_prepare_v3(db, sql.c_str(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &s_,
                              nullptr);
  }
  bool ready() const { return s_ != nullptr; }
  sqlite3_stmt* get() const { return s_; }
  // A BLOB, never NULL: a zero-length value must stay a BLOB to keep its place in the order.
  void blob(int i, const Bytes& b) {
    // SQLite does not copy the bytes: they must stay alive and unchanged until the step is done. A
    // reset keeps the bindings, so each use binds its values anew before it steps.
    sqlite3_bind_blob(s_, i, b.empty() ? "" : b.data(), int(b.size()), SQLITE_STATIC);
  }
  // NULL marks a record that has no value for this key. No comparison in the finds matches it, and
  // a unique index accepts many of them.
  void blob_or_null(int i, const std::optional<Bytes>& b) {
    if (b)
      blob(i, *b);
    else
      sqlite3_bind_null(s_, i);
  }
  void integer(int i, sqlite3_int64 v) { sqlite3_bind_int64(s_, i, v); }
  int step() { return sqlite3_step(s_); }
  void reset() { sqlite3_reset(s_); }
  // The bytes are copied because SQLite's pointer dies with the next step or reset. NULL and a
  // zero-length BLOB both come back empty; a caller that must tell them apart asks for the column
  // type.
  Bytes column_blob(int i) const {
    const void* p = sqlite3_column_blob(s_, i);
    return p ? Bytes(static_cast<const char*>(p), std::size_t(sqlite3_column_bytes(s_, i)))
             : Bytes();
  }
  sqlite3_int64 column_int(int i) const { return sqlite3_column_int64(s_, i); }

 private:
  sqlite3_stmt* s_ = nullptr;
};

// Runs SQL without results; the SQLite code.
int exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// Escapes what would end or change the path part of a URI, and every byte outside printable ASCII:
// "A B#1" becomes "A%20B%231". The unsigned char keeps bytes from 80h up positive, so each gives
// exactly two hex digits, which with the percent sign and the terminator fill the four bytes.
std::string uri_escape(const std::string& path) {
  std::string out;
  for (unsigned char c : path) {
    if (c == '%' || c == '?' || c == '#' || c < 0x21 || c >= 0x7F) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    } else {
      out += char(c);
    }
  }
  return out;
}

const char* sync_pragma(Sync s) {
  switch (s) {
    case Sync::kFull:
      return "PRAGMA synchronous=FULL";
    case Sync::kNormal:
      return "PRAGMA synchronous=NORMAL";
    case Sync::kOff:
      return "PRAGMA synchronous=OFF";
  }
  // A value outside the enumeration gets the most careful setting.
  return "PRAGMA synchronous=FULL";
}

// Flushes the directory entry of a file. "/d/x" gives "/d/"; a name without a slash makes rfind
// return npos, which plus 1 is 0, so the directory is empty and "." takes its place.
bool fsync_dir(const std::string& path) {
  std::string dir = path.substr(0, path.rfind('/') + 1);
  if (dir.empty()) dir = ".";
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

// One connection with its statements and its side-file descriptor. Nothing else may be called
// before open has succeeded, because the statements exist only then. Since the side locks belong
// to the descriptor, two opens that share this object never conflict with each other here; only
// holders of another descriptor are seen.
class SqliteStorage::File : public StoredFile {
 public:
  // close_v2 waits for the statements, which the members' destructors finalize next.
  ~File() override {
    if (db_) sqlite3_close_v2(db_);
  }

  Status open(const std::string& path, bool read_only, bool immutable, Sync sync, int busy_ms);

  const FileDefinition& definition() const override { return def_; }
  Status count(std::uint32_t& records) override;
  Status unique_values(std::size_t key, std::uint32_t& values) override;
  Status find(std::size_t key, Seek seek, const Bytes& value, Position position, Row& out) override;
  Status read(Position position, Row& out) override;
  Status insert(const Bytes& data, const IndexValues& values, Position& out) override;
  Status update(Position position, const Bytes& data, const IndexValues& values) override;
  Status remove(Position position) override;
  Status begin() override;
  Status commit() override;
  Status rollback() override;
  bool in_transaction() const override { return in_tx_; }
  // The record's position is the byte that is locked, always exclusively. Without wait the time is
  // 0, which means a single try.
  Status lock_record(Position position, bool wait, int wait_ms) override {
    return locks_.lock(position, true, wait ? wait_ms : 0) ? status::kOk : status::kRecordInUse;
  }
  void unlock_record(Position position) override { locks_.unlock(position); }
  // Takes nothing, so the answer holds only for the moment of the call.
  Status record_free(Position position) override {
    return locks_.held_elsewhere(position) ? status::kRecordInUse : status::kOk;
  }
  // A second call on this object converts the lock it has rather than adding one, so a single
  // unlock drops it whatever kind was asked for last.
  Status lock_file(FileLock kind, bool wait, int wait_ms) override {
    return locks_.lock(SideLocks::kFileByte, kind == FileLock::kExclusive, wait ? wait_ms : 0)
               ? status::kOk
               : status::kFileInUse;
  }
  void unlock_file() override { locks_.unlock(SideLocks::kFileByte); }
  // The connection is closed as usual afterwards: a close in the child takes no lock the parent
  // holds, so it neither folds the log in nor removes it while the parent has the file open.
  void forget_after_fork() override { locks_.forget(); }

  // Reaches the live connection at once; a wait of 0 or less makes SQLite answer busy without
  // waiting.
  void set_busy_wait(int ms) { sqlite3_busy_timeout(db_, ms); }
  dev_t dev = 0;
  ino_t ino = 0;

 private:
  Status prepare_all();
  Status write_done(int rc);
  static Status fail(int rc) { return status_of(rc); }

  sqlite3* db_ = nullptr;
  FileDefinition def_;
  SideLocks locks_;
  // Also set for immutable files. The write statements are not prepared then, so every writing
  // method must test this first.
  bool read_only_ = false;
  // SQLite can end a transaction by itself after an error; write_done brings this flag back in
  // line.
  bool in_tx_ = false;
  // Indexed by key number, then by the Seek value as an integer.
  std::vector<std::array<Stmt, 9>> finds_;
  Stmt insert_, update_, update_data_, remove_, read_, count_, begin_, commit_, rollback_;
};

Status SqliteStorage::File::open(const std::string& path, bool read_only, bool immutable, Sync sync,
                                 int busy_ms) {
  // Immutable tells SQLite that the file cannot change, so it skips locking and needs no log files
  // beside it, which a write-protected folder could not take. Plain read-only keeps the normal
  // locking.
  read_only_ = read_only || immutable;
  std::string uri = "file:" + uri_escape(path) + (immutable ? "?immutable=1" : "");
  // NOMUTEX leaves the connection without a lock of its own, so two threads must not use it at
  // once. There is no create flag: a missing file is an error here.
  int flags = SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX |
              (read_only_ ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE);
  int rc = sqlite3_open_v2(uri.c_str(), &db_, flags, vfs_name());
  // SQLite usually hands back a handle even when the open fails; the destructor closes it.
  if (rc != SQLITE_OK) return rc == SQLITE_CANTOPEN ? status::kFileNotFound : status_of(rc);
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, busy_ms);
  // The format and the definition say whether this is a record-manager file at all.
  Stmt meta;
  // SQLite reads the file only when the first statement needs the schema, so a busy database, a
  // read error or a file that is no database shows here rather than at the open.
  if (meta.prepare(db_, "SELECT value FROM meta WHERE name=?1") != SQLITE_OK) {
    int code = sqlite3_extended_errcode(db_);
    return (code & 0xFF) == SQLITE_BUSY    ? status::kBusy
           : (code & 0xFF) == SQLITE_IOERR ? status::kIoError
                                           : status::kNotRecordFile;
  }
  // A missing row becomes SQLITE_NOTFOUND, to keep it apart from a real error. The reset lets the
  // statement run again for the next name and ends its read.
  auto value = [&](const char* name, Bytes& out) {
    sqlite3_bind_text(meta.get(), 1, name, -1, SQLITE_STATIC);
    int r = meta.step();
    bool found = r == SQLITE_ROW;
    if (found) out = meta.column_blob(0);
    meta.reset();
    return found ? SQLITE_OK : r == SQLITE_DONE ? SQLITE_NOTFOUND : r;
  };
  Bytes format, block;
  rc = value("format", format);
  if (rc == SQLITE_OK) rc = value("definition", block);
  if ((rc & 0xFF) == SQLITE_BUSY) return status::kBusy;
  if (rc != SQLITE_OK || format != kFormat || FileDefinition::parse(block, def_) != status::kOk)
    return status::kNotRecordFile;
  // The synchronous setting belongs to the connection, not the file, so each writable open sets
  // it. A writable file must have its side file; a read-only one uses it when it is there and goes
  // on without it otherwise.
  if (!read_only_) {
    exec(db_, sync_pragma(sync));
    if (!locks_.open(path, true)) return status::kIoError;
  } else {
    locks_.open(path, false);
  }
  return prepare_all();
}

// Needs the parsed definition. A statement that names a column the table lacks fails to prepare,
// so a table that does not fit its definition is refused at open and not at the first find.
Status SqliteStorage::File::prepare_all() {
  finds_.resize(def_.keys.size());
  for (std::size_t k = 0; k < def_.keys.size(); ++k) {
    std::string c = "k" + std::to_string(k);
    // With duplicates a value alone does not fix a place in the order, so the position breaks
    // ties; in a unique key the value is enough.
    bool dup = def_.keys[k].duplicates();
    std::string sel = "SELECT pos, data FROM records WHERE ";
    std::string up = dup ? " ORDER BY " + c + ", pos LIMIT 1" : " ORDER BY " + c + " LIMIT 1";
    std::string down =
        dup ? " ORDER BY " + c + " DESC, pos DESC LIMIT 1" : " ORDER BY " + c + " DESC LIMIT 1";
    std::array<std::string, 9> sql;
    // Records without a value for the key sort as NULL and would otherwise come first. The
    // comparisons below need no such test, since NULL satisfies none of them.
    sql[int(Seek::kFirst)] = sel + c + " IS NOT NULL" + up;
    sql[int(Seek::kLast)] = sel + c + " IS NOT NULL" + down;
    sql[int(Seek::kEqual)] = sel + c + "=?1" + (dup ? " ORDER BY pos LIMIT 1" : " LIMIT 1");
    sql[int(Seek::kGreaterOrEqual)] = sel + c + ">=?1" + up;
    sql[int(Seek::kGreater)] = sel + c + ">?1" + up;
    sql[int(Seek::kLessOrEqual)] = sel + c + "<=?1" + down;
    sql[int(Seek::kLess)] = sel + c + "<?1" + down;
    // Compares value and position as a pair. With (A,3), (A,7) and (B,2) stored, after (A,3) comes
    // (A,7) and after (A,7) comes (B,2), while a plain "greater than A" goes straight to (B,2).
    // The record at the given place need not exist any more, so stepping on works after its
    // removal.
    sql[int(Seek::kAfter)] = dup ? sel + "(" + c + ", pos)>(?1, ?2)" + up : sel + c + ">?1" + up;
    sql[int(Seek::kBefore)] =
        dup ? sel + "(" + c + ", pos)<(?1, ?2)" + down : sel + c + "<?1" + down;
    for (int i = 0; i < 9; ++i)
      if (finds_[k][i].prepare(db_, sql[i]) != SQLITE_OK) return status::kNotRecordFile;
  }
  // Parameter 1 is the data, key k is k+2, and the position follows the keys. With two keys the
  // full update reads "SET data=?1, k0=?2, k1=?3 WHERE pos=?4".
  std::string cols, params, sets, same;
  for (std::size_t k = 0; k < def_.keys.size(); ++k) {
    cols += ", k" + std::to_string(k);
    params += ", ?" + std::to_string(k + 2);
    sets += ", k" + std::to_string(k) + "=?" + std::to_string(k + 2);
    // IS and not "=", because a key that is NULL before and after must count as unchanged.
    same += " AND k" + std::to_string(k) + " IS ?" + std::to_string(k + 2);
  }
  if (read_.prepare(db_, "SELECT pos, data FROM records WHERE pos=?1") != SQLITE_OK ||
      count_.prepare(db_, "SELECT count(*) FROM records") != SQLITE_OK)
    return status::kNotRecordFile;
  if (read_only_) return status::kOk;
  if (insert_.prepare(db_, "INSERT INTO records(data" + cols + ") VALUES(?1" + params + ")") !=
          SQLITE_OK ||
      update_.prepare(db_, "UPDATE records SET data=?1" + sets + " WHERE pos=?" +
                               std::to_string(def_.keys.size() + 2)) != SQLITE_OK ||
      update_data_.prepare(db_, "UPDATE records SET data=?1 WHERE pos=?" +
                                    std::to_string(def_.keys.size() + 2) + same) != SQLITE_OK ||
      remove_.prepare(db_, "DELETE FROM records WHERE pos=?1") != SQLITE_OK ||
      begin_.prepare(db_, "BEGIN IMMEDIATE") != SQLITE_OK ||
      commit_.prepare(db_, "COMMIT") != SQLITE_OK ||
      rollback_.prepare(db_, "ROLLBACK") != SQLITE_OK)
    return status::kNotRecordFile;
  return status::kOk;
}

Status SqliteStorage::File::count(std::uint32_t& records) {
  int rc = count_.step();
  records = rc == SQLITE_ROW ? std::uint32_t(count_.column_int(0)) : 0;
  count_.reset();
  return rc == SQLITE_ROW ? status::kOk : fail(rc);
}

// NULLs are not counted: A, A, B and NULL give 2. The statement is built for this call and
// finalized on return.
Status SqliteStorage::File::unique_values(std::size_t key, std::uint32_t& values) {
  Stmt s;
  int rc = s.prepare(db_, "SELECT count(DISTINCT k" + std::to_string(key) + ") FROM records");
  if (rc == SQLITE_OK) rc = s.step();
  values = rc == SQLITE_ROW ? std::uint32_t(s.column_int(0)) : 0;
  return rc == SQLITE_ROW ? status::kOk : fail(rc);
}

// The value is ignored for first and last, and the position matters only for after and before on a
// key with duplicates. The row is copied out before the reset; without a match it stays as the
// caller passed it.
Status SqliteStorage::File::find(std::size_t key, Seek seek, const Bytes& value, Position position,
                                 Row& out) {
  Stmt& s = finds_[key][int(seek)];
  if (seek != Seek::kFirst && seek != Seek::kLast) s.blob(1, value);
  if ((seek == Seek::kAfter || seek == Seek::kBefore) && def_.keys[key].duplicates())
    s.integer(2, position);
  int rc = s.step();
  Status st;
  if (rc == SQLITE_ROW) {
    out.position = Position(s.column_int(0));
    out.data = s.column_blob(1);
    st = status::kOk;
  } else if (rc == SQLITE_DONE) {
    // Only an exact search says "key not found"; every other seek that finds nothing has run off
    // an end of the order.
    st = seek == Seek::kEqual ? status::kKeyNotFound : status::kEndOfFile;
  } else {
    st = fail(rc);
  }
  // A statement left unreset would keep its read open, and with it an old view of the database.
  s.reset();
  return st;
}

Status SqliteStorage::File::read(Position position, Row& out) {
  read_.integer(1, position);
  int rc = read_.step();
  Status st = status::kOk;
  if (rc == SQLITE_ROW) {
    out.position = position;
    out.data = read_.column_blob(1);
  } else {
    st = rc == SQLITE_DONE ? status::kInvalidPositioning : fail(rc);
  }
  read_.reset();
  return st;
}

// After a write statement: in autocommit it is committed already; a failed one inside a
// transaction leaves the transaction as SQLite left it (a statement failure undoes only the
// statement).
Status SqliteStorage::File::write_done(int rc) {
  if (rc == SQLITE_DONE) return status::kOk;
  Status st = fail(rc);
  // An I/O error or a full disk can end the whole transaction; then it is gone.
  if (in_tx_ && sqlite3_get_autocommit(db_)) in_tx_ = false;
  return st;
}

// The position is left out of the statement, so AUTOINCREMENT gives one above the highest used so
// far and a deleted record's position does not come back. There must be one entry in values for
// each key, as the parameters are numbered by key.
Status SqliteStorage::File::insert(const Bytes& data, const IndexValues& values, Position& out) {
  if (read_only_) return status::kAccessDenied;
  insert_.blob(1, data);
  for (std::size_t k = 0; k < values.size(); ++k) insert_.blob_or_null(int(k + 2), values[k]);
  int rc = insert_.step();
  insert_.reset();
  Status st = write_done(rc);
  if (st == status::kOk) {
    sqlite3_int64 pos = sqlite3_last_insert_rowid(db_);
    // This narrows to 4 bytes: 4294967296 would become 0, so the test below uses the 64-bit
    // number. Deleting the row does not lower the sequence, so later inserts end the same way.
    out = Position(pos);
    // Positions are 4 bytes: a file that has given out all of them takes no more records.
    if (pos > 0xFFFFFFFFLL) {
      exec(db_, "DELETE FROM records WHERE pos > 4294967295");
      return status::kDiskFull;
    }
  }
  return st;
}

// Both statements number their parameters alike, so one loop binds either. No row changed by the
// first means other keys or no such record; no row changed by the second can only mean that the
// record is gone.
Status SqliteStorage::File::update(Position position, const Bytes& data,
                                   const IndexValues& values) {
  if (read_only_) return status::kAccessDenied;
  // Most updates keep every key: then only the data is written and the indexes stay untouched.
  // The stored keys are compared in the same statement, so a record whose keys another station
  // changed meanwhile takes the whole update below.
  for (Stmt* s : {&update_data_, &update_}) {
    s->blob(1, data);
    for (std::size_t k = 0; k < values.size(); ++k) s->blob_or_null(int(k + 2), values[k]);
    s->integer(int(values.size() + 2), position);
    int rc = s->step();
    s->reset();
    Status st = write_done(rc);
    if (st != status::kOk) return st;
    // Counts the rows the statement matched, even when the bytes written equal the old ones.
    if (sqlite3_changes(db_) != 0) return status::kOk;
  }
  return status::kInvalidPositioning;
}

Status SqliteStorage::File::remove(Position position) {
  if (read_only_) return status::kAccessDenied;
  remove_.integer(1, position);
  int rc = remove_.step();
  remove_.reset();
  Status st = write_done(rc);
  // Deleting a position that does not exist is no error to SQLite; only the count of changed rows
  // shows it.
  if (st == status::kOk && sqlite3_changes(db_) == 0) return status::kInvalidPositioning;
  return st;
}

Status SqliteStorage::File::begin() {
  if (read_only_) return status::kAccessDenied;
  if (in_tx_) return status::kTransactionActive;
  // IMMEDIATE takes the write lock now, so a busy database is reported here, before any work is
  // done, and not at the first write.
  int rc = begin_.step();
  begin_.reset();
  if (rc != SQLITE_DONE) return fail(rc);
  in_tx_ = true;
  return status::kOk;
}

Status SqliteStorage::File::commit() {
  if (!in_tx_) return status::kTransactionNotActive;
  int rc = commit_.step();
  commit_.reset();
  if (rc == SQLITE_DONE) {
    in_tx_ = false;
    return status::kOk;
  }
  // The caller gets the reason the commit failed, whatever the rollback below returns. The
  // transaction is over either way, busy included, and must be begun again.
  Status st = fail(rc);
  // A commit that failed is undone as a whole, so that nothing half-done stays.
  if (!sqlite3_get_autocommit(db_)) {
    rollback_.step();
    rollback_.reset();
  }
  in_tx_ = false;
  return st;
}

// When SQLite has already ended the transaction, ROLLBACK would be an error; then only the flag is
// cleared and the answer is success.
Status SqliteStorage::File::rollback() {
  if (!in_tx_) return status::kTransactionNotActive;
  int rc = SQLITE_DONE;
  if (!sqlite3_get_autocommit(db_)) {
    rc = rollback_.step();
    rollback_.reset();
  }
  in_tx_ = false;
  return rc == SQLITE_DONE ? status::kOk : fail(rc);
}

// --- the storage -----------------------------------------------------------------------------
SqliteStorage::SqliteStorage() {
  vfs_name();
}
SqliteStorage::~SqliteStorage() = default;

// Applies to later opens and to the shared files still alive. Files from open_host are not in the
// map and keep the wait they were opened with.
void SqliteStorage::set_busy_wait(int wait_ms) {
  busy_wait_ms_ = wait_ms;
  for (auto& [id, weak] : open_)
    if (auto f = weak.lock()) f->set_busy_wait(wait_ms);
}

bool SqliteStorage::exists(const Location& where) {
  struct stat st {};
  return ::stat(where.host_path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Device and inode identify the file, so two host names of one file lead to the same object. A
// later open takes that object as it is, with the mode of the first.
Status SqliteStorage::open(const Location& where, std::shared_ptr<StoredFile>& out) {
  struct stat st {};
  if (::stat(where.host_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return status::kFileNotFound;
  auto id = std::make_pair(st.st_dev, st.st_ino);
  auto it = open_.find(id);
  if (it != open_.end()) {
    // The map only observes: the last holder of the file closes it. A dead entry is erased here,
    // and a new one is stored only after the open has succeeded.
    if (auto shared = it->second.lock()) {
      out = shared;
      return status::kOk;
    }
    open_.erase(it);
  }
  auto f = std::make_shared<File>();
  f->dev = st.st_dev;
  f->ino = st.st_ino;
  Status s = f->open(where.host_path, false, where.write_protected, sync_, busy_wait_ms_);
  if (s != status::kOk) return s;
  open_[id] = f;
  out = f;
  return status::kOk;
}

// Always a connection of its own, outside the map, even when the same file is open there.
Status SqliteStorage::open_host(const std::string& host_path, bool read_only,
                                std::shared_ptr<StoredFile>& out) {
  struct stat st {};
  if (::stat(host_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return status::kFileNotFound;
  auto f = std::make_shared<File>();
  f->dev = st.st_dev;
  f->ino = st.st_ino;
  Status s = f->open(host_path, read_only, false, sync_, busy_wait_ms_);
  if (s != status::kOk) return s;
  out = f;
  return status::kOk;
}

// Works in two stages: SQLite's check of its own structures, then a comparison of each key column
// with what the definition derives from the record. The list holds one line per problem.
std::vector<std::string> SqliteStorage::integrity(const std::string& host_path) {
  std::vector<std::string> problems;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(("file:" + uri_escape(host_path)).c_str(), &db,
                      SQLITE_OPEN_URI | SQLITE_OPEN_READONLY, vfs_name()) != SQLITE_OK) {
    problems.push_back(std::string("cannot be opened: ") + sqlite3_errmsg(db));
    sqlite3_close(db);
    return problems;
  }
  // The statement is finalized when this returns, which the plain close at the end relies on. A
  // read that breaks off midway adds a line, so a partial pass is not taken for a full one.
  auto each_row = [&](const std::string& sql, const std::function<void(Stmt&)>& row) {
    Stmt s;
    if (s.prepare(db, sql) != SQLITE_OK) {
      problems.push_back(std::string("cannot be read: ") + sqlite3_errmsg(db));
      return;
    }
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) row(s);
    if (rc != SQLITE_DONE)
      problems.push_back(std::string("reading stopped: ") + sqlite3_errmsg(db));
  };
  // Gives the single row "ok", or a row for each problem.
  each_row("PRAGMA integrity_check", [&](Stmt& s) {
    Bytes line = s.column_blob(0);
    if (line != "ok") problems.push_back(line);
  });
  // The key columns must hold what the definition makes of each record's bytes.
  Bytes block;
  each_row("SELECT value FROM meta WHERE name='definition'",
           [&](Stmt& s) { block = s.column_blob(0); });
  FileDefinition def;
  if (problems.empty() && FileDefinition::parse(block, def) == status::kOk) {
    std::string cols;
    for (std::size_t k = 0; k < def.keys.size(); ++k) cols += ", k" + std::to_string(k);
    each_row("SELECT pos, data" + cols + " FROM records", [&](Stmt& s) {
      Bytes data = s.column_blob(1);
      for (std::size_t k = 0; k < def.keys.size(); ++k) {
        std::optional<Bytes> want = def.index_value(k, data);
        // The type tells NULL from a zero-length value, which the bytes alone cannot.
        bool null = sqlite3_column_type(s.get(), int(k + 2)) == SQLITE_NULL;
        // If the definition gives a value, NULL or other bytes are wrong; if it gives none,
        // anything but NULL is wrong.
        if (want ? null || s.column_blob(int(k + 2)) != *want : !null)
          problems.push_back("record " + std::to_string(s.column_int(0)) + ": key " +
                             std::to_string(k) + " is indexed under a value its bytes do not have");
      }
    });
  }
  sqlite3_close(db);
  return problems;
}

Status SqliteStorage::create(const Location& where, const FileDefinition& def, bool replace) {
  if (where.write_protected) return status::kAccessDenied;
  const std::string& path = where.host_path;
  struct stat st {};
  // lstat does not follow a symbolic link, so a link under this name is refused as not a regular
  // file instead of being replaced.
  bool there = ::lstat(path.c_str(), &st) == 0;
  if (there && !replace) return status::kFileExists;
  if (there && !S_ISREG(st.st_mode)) return status::kCreateIo;
  if (there && where.read_only) return status::kAccessDenied;
  // A file in use, here or by another process, is not replaced under its users; the exclusive
  // file lock, held until the new file is in place, keeps new opens out meanwhile.
  SideLocks probe;
  if (there) {
    auto it = open_.find({st.st_dev, st.st_ino});
    // The map catches a file open in this process even when that open has taken no file lock.
    if (it != open_.end() && !it->second.expired()) return status::kFileInUse;
    // One try without waiting. The lock lives as long as probe, whose destructor closes the
    // descriptor on every way out.
    if (probe.open(path, true) && !probe.lock(SideLocks::kFileByte, true, 0))
      return status::kFileInUse;
  }
  // Made under a name no drive shows, then renamed into place: a crash in the middle leaves
  // either the old file or the new one, never half of one.
  std::string temp = path + "+new";
  ::unlink(temp.c_str());
  ::unlink((temp + "-wal").c_str());
  ::unlink((temp + "-shm").c_str());
  ::unlink((temp + "-journal").c_str());
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(
      ("file:" + uri_escape(temp)).c_str(), &db,
      SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
      vfs_name());
  // Closes before removing the files. close_v2 also copes with a statement that is still alive, as
  // when filling the meta table fails. Only a full disk keeps its own status.
  auto give_up = [&](int code) {
    Status s = status_of(code);
    if (db) sqlite3_close_v2(db);
    ::unlink(temp.c_str());
    ::unlink((temp + "-wal").c_str());
    ::unlink((temp + "-shm").c_str());
    ::unlink((temp + "-journal").c_str());
    return s == status::kDiskFull ? s : status::kCreateIo;
  };
  if (rc != SQLITE_OK) return give_up(rc);
  sqlite3_extended_result_codes(db, 1);
  std::string schema =
      "CREATE TABLE meta(name TEXT PRIMARY KEY, value BLOB NOT NULL);"
      "CREATE TABLE records(pos INTEGER PRIMARY KEY AUTOINCREMENT, data BLOB NOT NULL";
  for (std::size_t k = 0; k < def.keys.size(); ++k) schema += ", k" + std::to_string(k) + " BLOB";
  schema += ");";
  for (std::size_t k = 0; k < def.keys.size(); ++k) {
    std::string n = std::to_string(k);
    // The position in a duplicate key's index gives the tie order the finds ask for. With key 0
    // duplicate and key 1 unique this yields an index on (k0, pos) and a unique one on (k1).
    schema += def.keys[k].duplicates() ? "CREATE INDEX key" + n + " ON records(k" + n + ", pos);"
                                       : "CREATE UNIQUE INDEX key" + n + " ON records(k" + n + ");";
  }
  // Full sync whatever the storage's setting, since the content must be on disk before the rename.
  // Tables and meta entries go into one transaction.
  if ((rc = exec(db, sync_pragma(Sync::kFull))) != SQLITE_OK ||
      (rc = exec(db, "BEGIN IMMEDIATE")) != SQLITE_OK ||
      (rc = exec(db, schema.c_str())) != SQLITE_OK)
    return give_up(sqlite3_extended_errcode(db));
  {
    // The inner block finalizes this statement before the close below, which would refuse with one
    // outstanding.
    Stmt put;
    if ((rc = put.prepare(db, "INSERT INTO meta(name, value) VALUES(?1, ?2)")) != SQLITE_OK)
      return give_up(rc);
    // These are the two entries that File::open looks for.
    for (auto [name, value] : {std::pair<const char*, Bytes>{"format", kFormat},
                               std::pair<const char*, Bytes>{"definition", def.create_block()}}) {
      sqlite3_bind_text(put.get(), 1, name, -1, SQLITE_STATIC);
      put.blob(2, value);
      rc = put.step();
      put.reset();
      if (rc != SQLITE_DONE) return give_up(rc);
    }
  }
  // The journal mode cannot switch to WAL inside a transaction, so it follows the commit. WAL is
  // recorded in the file, and later opens get it without asking.
  if ((rc = exec(db, "COMMIT")) != SQLITE_OK ||
      (rc = exec(db, "PRAGMA journal_mode=WAL")) != SQLITE_OK)
    return give_up(sqlite3_extended_errcode(db));
  // Closing the only connection checkpoints the log into the database and removes it.
  if (sqlite3_close(db) != SQLITE_OK) return give_up(SQLITE_IOERR);
  // Keeps give_up from closing the handle a second time.
  db = nullptr;
  struct stat done {};
  // Only the database file is renamed; a log still there could hold pages that would be left
  // behind.
  if (::stat((temp + "-wal").c_str(), &done) == 0) return give_up(SQLITE_IOERR);
  if (there) {
    // The old file's log must not be replayed into the new one.
    ::unlink((path + "-wal").c_str());
    ::unlink((path + "-shm").c_str());
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) return give_up(SQLITE_IOERR);
  // The rename itself is a change of the directory, and this puts it on disk. The new file is in
  // place either way, so the result does not alter the answer.
  fsync_dir(path);
  return status::kOk;
}

}  // namespace qx::recman::sqlite
