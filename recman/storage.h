// The record manager's storage interface: everything the engine needs from the place where a
// record-manager file lives. The engine (recman/engine.*) does the rest: parameter checks,
// currency in the position blocks, which position block of this process holds which lock,
// statuses. A backend implements the two classes below; recman/sqlite/ is the one for files on
// the host's own disks, one SQLite database per file.
//
// Design notes.
// 1. Records are byte strings with a position: a 4-byte number from 1, given by insert and
//    never changed by update; a deleted record's position is not given out again.
// 2. Each key k of the definition has an index of (value, position) pairs in unsigned byte
//    order of value, ties in position order. The engine computes every value (a null key
//    has none: the record is not in that index); the backend stores and orders them and
//    refuses a second equal value in a key without duplicates with kDuplicateKey.
// 3. Every write commits before it returns, unless the file is inside begin()..commit(); a
//    transaction is all or nothing, also when the process dies in the middle.
// 4. Locks are between processes (stations), not between position blocks: lock_record and
//    lock_file are asked for once per process and position, and refused (kRecordInUse,
//    kFileInUse) only while another process holds them. They go when released, when the file
//    is closed and when the process ends in any way, kill -9 included.
// 5. One StoredFile per process and file: opening a file that this process has open already
//    gives the same object. It is closed when the last shared_ptr goes.
// 6. Statuses are the record manager's (recman/status.h); kBusy says another process kept the
//    file busy past the wait given by set_busy_wait, and the call changed nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "recman/definition.h"
#include "recman/status.h"

namespace qx::recman {

using Position = std::uint32_t;  // 0: no record

// Where a file lives. host_path is the host file its DOS name maps to (always set); drive and
// dos_path name it as DOS does ("C", "\\ANSWERS\\JONES.ANS"), for a backend that keeps files
// by their DOS names rather than on the host.
struct Location {
  std::string host_path;
  char drive = 0;
  std::string dos_path;
  bool write_protected = false;  // the drive's folder cannot be written
  bool read_only = false;        // the file's read-only attribute: opens cannot write
};

// How a find chooses its entry in the order of (value, position).
enum class Seek {
  kFirst,           // the first entry
  kLast,            // the last entry
  kEqual,           // the first entry with this value
  kGreaterOrEqual,  // the first entry with a value >= the given one
  kGreater,         // the first entry with a value > the given one
  kLessOrEqual,     // the last entry with a value <= the given one
  kLess,            // the last entry with a value < the given one
  kAfter,           // the first entry after (value, position): get next
  kBefore,          // the last entry before (value, position): get previous
};

struct Row {
  Position position = 0;
  Bytes data;
};

enum class FileLock { kShared, kExclusive };

// How hard a commit is made to stick: kFull survives a power loss, kNormal a crash of the
// process (the last commits may go with a power loss), kOff neither for sure.
enum class Sync { kFull, kNormal, kOff };

using IndexValues = std::vector<std::optional<Bytes>>;  // one per key

class StoredFile {
 public:
  virtual ~StoredFile() = default;

  virtual const FileDefinition& definition() const = 0;
  virtual Status count(std::uint32_t& records) = 0;
  // How many different values key k has among the records it indexes.
  virtual Status unique_values(std::size_t key, std::uint32_t& values) = 0;

  // kOk and the row, kKeyNotFound (kEqual), or kEndOfFile (every other seek).
  virtual Status find(std::size_t key, Seek seek, const Bytes& value, Position position,
                      Row& out) = 0;
  // The record at a position; kInvalidPositioning when there is none.
  virtual Status read(Position position, Row& out) = 0;

  virtual Status insert(const Bytes& data, const IndexValues& values, Position& out) = 0;
  virtual Status update(Position position, const Bytes& data, const IndexValues& values) = 0;
  virtual Status remove(Position position) = 0;

  virtual Status begin() = 0;
  virtual Status commit() = 0;
  virtual Status rollback() = 0;
  virtual bool in_transaction() const = 0;

  // wait: keep trying until the lock is had or wait_ms have gone (then the refusal).
  virtual Status lock_record(Position position, bool wait, int wait_ms) = 0;
  virtual void unlock_record(Position position) = 0;
  // Whether a write to the record may go ahead: kOk, or kRecordInUse while another process
  // holds its lock. Asks without taking the lock where the backend can.
  virtual Status record_free(Position position) {
    if (Status st = lock_record(position, false, 0)) return st;
    unlock_record(position);
    return status::kOk;
  }
  virtual Status lock_file(FileLock kind, bool wait, int wait_ms) = 0;
  virtual void unlock_file() = 0;

  // The process is a fork of the one that opened the file: let go of what the two share (the
  // parent's locks, its connection) without releasing or closing it for the parent. The engine
  // calls this once in the child, before it drops the file.
  virtual void forget_after_fork() {}
};

class Storage {
 public:
  virtual ~Storage() = default;

  // Whether this backend keeps the file at that location.
  virtual bool serves(const Location& where) const = 0;
  virtual bool exists(const Location& where) = 0;
  // kOk; kFileExists when replace is not set and a file is there; kAccessDenied for a
  // write-protected place; kDiskFull; kCreateIo.
  virtual Status create(const Location& where, const FileDefinition& definition, bool replace) = 0;
  // kOk; kFileNotFound; kNotRecordFile for a file that is not one of ours; kIoError when the
  // place cannot be reached.
  virtual Status open(const Location& where, std::shared_ptr<StoredFile>& out) = 0;

  virtual void set_sync(Sync sync) = 0;
  virtual void set_busy_wait(int wait_ms) = 0;
};

}  // namespace qx::recman
