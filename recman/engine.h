// The record manager's engine: one call of a program (an operation with its buffers, already
// copied out of emulated memory) carried out on the files, and what goes back.
//
// Design notes.
// 1. A program's working area for an open file is its 128-byte position block. The engine
//    writes there which open it belongs to (a token of this engine instance, a slot and the
//    slot's generation, under a checksum) and the block's currency; a block that fails the
//    check is not open (status 3), so a stale block, a copy from another run or a block of
//    blanks cannot reach a file.
// 2. Currency, per block: the key number of the last positioning call, the physical current
//    record (its position; cleared by delete, absent after a key-only get) and the logical one
//    (index value and position in that key's order, kept after a delete so that next and
//    previous go on from the neighbours). Get next is (value, position) > current in the
//    index order: stateless, so a deleted current record or many duplicates cost nothing.
// 3. Locks: each block holds at most one single-record lock or any number of multiple-record
//    locks on its file; the process holds a storage lock on a position while any of its blocks
//    holds one there (a count per position), so blocks of one program share and other
//    processes are refused.
// 4. A transaction (19..20) covers the files written while it is open; each file's part is
//    all or nothing. A write that fails inside it marks it failed: end then undoes the rest
//    and answers the failure.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "recman/storage.h"

namespace qx::recman {

inline constexpr std::size_t kPositionBlockBytes = 128;
using PositionBlock = std::array<std::uint8_t, kPositionBlockBytes>;

namespace op {
inline constexpr std::uint16_t kOpen = 0, kClose = 1, kInsert = 2, kUpdate = 3, kDelete = 4,
                               kGetEqual = 5, kGetNext = 6, kGetPrevious = 7, kGetGreater = 8,
                               kGetGreaterOrEqual = 9, kGetLess = 10, kGetLessOrEqual = 11,
                               kGetFirst = 12, kGetLast = 13, kCreate = 14, kStat = 15,
                               kBeginTransaction = 19, kEndTransaction = 20, kAbortTransaction = 21,
                               kGetPosition = 22, kGetDirect = 23, kStop = 25, kUnlock = 27;
inline constexpr std::uint16_t kKeyOnly = 50;
inline constexpr std::uint16_t kSingleWait = 100, kSingleNoWait = 200, kMultipleWait = 300,
                               kMultipleNoWait = 400;
}  // namespace op

// Open modes, in the key number of an open.
namespace open_mode {
inline constexpr int kNormal = 0, kAccelerated = -1, kReadOnly = -2, kVerify = -3, kExclusive = -4;
}

struct Request {
  std::uint16_t op = 0;
  Bytes data;  // the data buffer's first data_length bytes
  std::uint16_t data_length = 0;
  PositionBlock block{};
  Bytes key;  // the key buffer, as many bytes as it has room for (at most 255)
  std::int8_t key_number = 0;
};

struct Reply {
  Status status = status::kOk;
  std::optional<Bytes> data;                 // written to the data buffer
  std::optional<std::uint16_t> data_length;  // the data length word on return, when it changes
  std::optional<Bytes> key;                  // written to the key buffer
  bool block_changed = false;
  bool stop = false;  // the program asked the manager to leave memory
};

struct EngineOptions {
  Sync sync = Sync::kFull;
  int busy_wait_ms = 5000;   // how long a write waits for another process's write
  int lock_wait_ms = 30000;  // how long the waiting lock biases wait
};

// Turns a file name from a key buffer into where the file lives: kOk, or the status for a
// name that cannot be a file (11), a folder or drive that is not there (12, 2).
using Locator = std::function<Status(const std::string& name, Location& out)>;

class Engine {
 public:
  explicit Engine(EngineOptions options = {});
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Puts a backend before the SQLite one, for the files it serves.
  void add_storage(std::unique_ptr<Storage> storage);
  // Leaves only the SQLite backend (a new program run sets up the others again).
  void remove_added_storages();
  void set_options(const EngineOptions& options);
  void set_busy_wait(int wait_ms);

  Reply call(Request& request, const Locator& locate);

  // Ends every open, lock and transaction, as the end of a program run does.
  void close_all();
  // Whether a host file (device, inode) is one this engine has open.
  bool holds(std::uint64_t device, std::uint64_t inode) const;
  std::size_t open_count() const;

 private:
  struct Shared;
  struct Handle;
  struct Currency;
  struct Transaction {
    bool active = false;
    Status failed = status::kOk;
    std::vector<std::shared_ptr<StoredFile>> files;
  };

  Storage& storage_for(const Location& where);
  // In a forked child: the files and locks are the parent's; forget them before anything.
  void adopt_fork();
  Status decode(const PositionBlock& block, Handle*& h, Currency& c) const;
  void encode(PositionBlock& block, Handle& h, const Currency& c) const;
  Status file_for_write(Handle& h, bool& began);
  Status finish_write(Handle& h, bool began, Status st);
  Status acquire(Handle& h, Position p, std::uint16_t bias);
  void release_all(Handle& h);
  void release_one(Shared& s, Position p);
  void close_handle(Handle& h);

  Reply do_open(Request& r, const Locator& locate);
  Reply do_create(Request& r, const Locator& locate);
  Reply do_get(Request& r, std::uint16_t base, bool key_only, std::uint16_t bias);
  Reply do_with_handle(Request& r, std::uint16_t base);
  Reply do_transaction(std::uint16_t base);

  EngineOptions options_;
  std::vector<std::unique_ptr<Storage>> storages_;  // the SQLite one last
  std::array<std::uint8_t, 8> token_{};
  unsigned forks_seen_ = 0;  // the forks behind the process whose opens these are
  std::vector<std::unique_ptr<Handle>> handles_;
  std::map<StoredFile*, std::unique_ptr<Shared>> shared_;
  Transaction tx_;
};

}  // namespace qx::recman
