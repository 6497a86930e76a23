// The engine: operations on the files behind the programs' position blocks.
#include "recman/engine.h"

#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "recman/sqlite/sqlite_storage.h"

namespace qx::recman {

namespace {

// The position block as the engine lays it out. Bytes 0..37 name the open, 38..127 hold the
// currency.
constexpr std::uint8_t kMagic[4] = {'Q', 'X', 'R', 'M'};
// The token takes bytes 4 to 11, the slot 12 and 13, the generation 14 to 17 and the checksum 18
// to 21. Bytes 22 to 37 stay zero but are covered by the checksum.
constexpr std::size_t kTokenAt = 4, kSlotAt = 12, kGenerationAt = 14, kSumAt = 18;
constexpr std::size_t kKeyAt = 38, kFlagsAt = 39, kPositionAt = 40, kLogicalAt = 44,
                      kValueLengthAt = 48, kValueAt = 49;
constexpr std::size_t kValueRoom = kPositionBlockBytes - kValueAt;  // 79
constexpr std::uint8_t kPhysical = 1, kLogical = 2, kLongValue = 4;
// This cannot clash with a key number, since a file has at most kMaxKeys, 24.
constexpr std::uint8_t kNoKey = 0xFF;
constexpr std::size_t kMaxHandles = 4096;

std::uint32_t get32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}
void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}
Bytes bytes32(std::uint32_t v) {
  Bytes b(4, '\0');
  put32(reinterpret_cast<std::uint8_t*>(b.data()), v);
  return b;
}

// A hash of the block without its checksum bytes, eight bytes at a time (it is on every call).
std::uint32_t checksum(const PositionBlock& b) {
  // The checksum has to lie inside one eight-byte word for the mask below to work: bytes 18 to 21
  // are bits 16 to 47 of the word read at 16.
  static_assert(kPositionBlockBytes % 8 == 0 && kSumAt % 8 == 2);
  std::uint64_t h = 0x9E3779B97F4A7C15ull;
  for (std::size_t i = 0; i < b.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, b.data() + i, 8);
    if (i == kSumAt - 2) w &= ~(std::uint64_t(0xFFFFFFFF) << 16);  // the checksum's own bytes
    h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 29;
  }
  return std::uint32_t(h ^ (h >> 32));
}

// Counts the forks of this process's line: a child sees a number its engines have not seen.
unsigned forks = 0;
// Only the third handler is set, the one that runs in the child. adopt_fork compares the counter
// with the engine's forks_seen_.
[[maybe_unused]] const int fork_watch = ::pthread_atfork(nullptr, nullptr, [] { ++forks; });

bool is_get(std::uint16_t base) {
  return (base >= op::kGetEqual && base <= op::kGetLast) || base == op::kGetDirect;
}

// The find of each get, by operation code from get equal (5) to get last (13).
constexpr Seek kSeekOf[] = {Seek::kEqual,       Seek::kAfter,          Seek::kBefore,
                            Seek::kGreater,     Seek::kGreaterOrEqual, Seek::kLess,
                            Seek::kLessOrEqual, Seek::kFirst,          Seek::kLast};
Seek seek_of(std::uint16_t base) {
  // base must lie between kGetEqual and kGetLast: code 6 gives index 1, kAfter. kGetDirect passes
  // is_get but has no entry here, so do_get handles it apart.
  return kSeekOf[base - op::kGetEqual];
}

Reply answer(Status s) {
  Reply r;
  r.status = s;
  return r;
}

}  // namespace

// What all opens of one StoredFile in this engine share, kept in shared_ under the file's address.
// Handles point to it without owning it; close_handle erases it when the last open ends.
struct Engine::Shared {
  std::shared_ptr<StoredFile> store;
  std::uint64_t device = 0, inode = 0;  // the host file, when there is one
  std::map<Position, int> held;  // positions this process holds, with how many blocks hold each
  int opens = 0;
  bool exclusive = false;
};

// One open. Handles stay in handles_ after a close and are used again; the higher generation of
// the next open makes blocks from the earlier one fail in decode.
struct Engine::Handle {
  bool in_use = false;
  std::uint16_t slot = 0;
  std::uint32_t generation = 0;
  Shared* shared = nullptr;
  bool read_only = false;
  Position single_lock = 0;
  std::set<Position> multiple_locks;
  Bytes long_value;  // the logical currency's value when the block has no room for it
};

// The currency unpacked from a block; a change to it counts only once encode has written it back.
// The physical part is the record that update and delete work on, the logical part the place in a
// key's order from which get next and get previous go on.
struct Engine::Currency {
  std::uint8_t key = kNoKey;
  bool physical = false;
  bool logical = false;
  Position position = 0;
  Position logical_position = 0;
  Bytes value;
};

Engine::Engine(EngineOptions options) : options_(options) {
  // This storage goes in first and stays last, because add_storage inserts at the front.
  // storage_for falls back on it.
  storages_.push_back(std::make_unique<sqlite::SqliteStorage>());
  set_options(options);
  std::random_device rd;
  // The random token ties blocks to this engine: a block made by another one fails in decode.
  for (auto& b : token_) b = std::uint8_t(rd());
  forks_seen_ = forks;
}

// Has to run before any block is decoded or file closed in a child process. Files are told of the
// fork before shared_ and tx_ let go of them, since letting go may destroy them. tx_ can hold a
// file that shared_ no longer has, hence both loops.
void Engine::adopt_fork() {
  if (forks == forks_seen_) return;
  forks_seen_ = forks;
  for (auto& [store, s] : shared_) s->store->forget_after_fork();
  for (auto& f : tx_.files) f->forget_after_fork();
  // Every open inherited ends here (its connection closes without touching the parent's
  // locks), and blocks copied from the parent are not this process's opens.
  for (auto& h : handles_) h->in_use = false;
  shared_.clear();
  tx_ = Transaction{};
  std::random_device rd;
  for (auto& b : token_) b = std::uint8_t(rd());
}

Engine::~Engine() {
  close_all();
}

void Engine::add_storage(std::unique_ptr<Storage> storage) {
  storage->set_sync(options_.sync);
  storage->set_busy_wait(options_.busy_wait_ms);
  // The storage added last is asked first.
  storages_.insert(storages_.begin(), std::move(storage));
}

void Engine::remove_added_storages() {
  // Opens end before their storages are destroyed. The erase spares the last element, the SQLite
  // storage put there by the constructor.
  close_all();
  storages_.erase(storages_.begin(), storages_.end() - 1);
}

void Engine::set_options(const EngineOptions& options) {
  options_ = options;
  for (auto& s : storages_) {
    s->set_sync(options.sync);
    s->set_busy_wait(options.busy_wait_ms);
  }
}

void Engine::set_busy_wait(int wait_ms) {
  if (wait_ms == options_.busy_wait_ms) return;
  options_.busy_wait_ms = wait_ms;
  for (auto& s : storages_) s->set_busy_wait(wait_ms);
}

Storage& Engine::storage_for(const Location& where) {
  for (auto& s : storages_)
    if (s->serves(where)) return *s;
  return *storages_.back();
}

bool Engine::holds(std::uint64_t device, std::uint64_t inode) const {
  // A file for which stat failed has device and inode 0, and such a pair never matches.
  for (const auto& [store, s] : shared_)
    if (s->opens > 0 && s->device == device && s->inode == inode && (device || inode)) return true;
  return false;
}

std::size_t Engine::open_count() const {
  return std::size_t(
      std::count_if(handles_.begin(), handles_.end(), [](const auto& h) { return h->in_use; }));
}

// --- position blocks -----------------------------------------------------------------------
Status Engine::decode(const PositionBlock& b, Handle*& h, Currency& c) const {
  // h stays null unless every check passes. A block that was never opened, one from another engine
  // and one whose open has ended all give kNotOpen, which do_open relies on to tell whether there
  // is an old open to end.
  h = nullptr;
  if (std::memcmp(b.data(), kMagic, 4) != 0 ||
      std::memcmp(b.data() + kTokenAt, token_.data(), token_.size()) != 0 ||
      get32(b.data() + kSumAt) != checksum(b))
    return status::kNotOpen;
  std::uint16_t slot = std::uint16_t(b[kSlotAt] | b[kSlotAt + 1] << 8);
  if (slot >= handles_.size()) return status::kNotOpen;
  Handle& handle = *handles_[slot];
  // The slot may have been given to a later open, and then only the generation tells the two
  // apart.
  if (!handle.in_use || handle.generation != get32(b.data() + kGenerationAt))
    return status::kNotOpen;
  const FileDefinition& def = handle.shared->store->definition();
  c = Currency{};
  c.key = b[kKeyAt];
  std::uint8_t flags = b[kFlagsAt];
  c.physical = flags & kPhysical;
  c.logical = flags & kLogical;
  c.position = get32(b.data() + kPositionAt);
  c.logical_position = get32(b.data() + kLogicalAt);
  if (c.key != kNoKey && c.key >= def.keys.size()) return status::kNotOpen;
  if (flags & kLongValue) {
    // The block has no room for this value, so it comes from the handle, which keeps one: that of
    // the last encode that needed it.
    c.value = handle.long_value;
  } else {
    std::size_t n = b[kValueLengthAt];
    if (n > kValueRoom) return status::kNotOpen;
    c.value.assign(reinterpret_cast<const char*>(b.data() + kValueAt), n);
  }
  // A place in an order means nothing without the key that orders it.
  if (c.logical && c.key == kNoKey) return status::kNotOpen;
  h = &handle;
  return status::kOk;
}

void Engine::encode(PositionBlock& b, Handle& h, const Currency& c) const {
  // Bytes not written below must be zero, because the checksum covers them too.
  b.fill(0);
  std::memcpy(b.data(), kMagic, 4);
  std::memcpy(b.data() + kTokenAt, token_.data(), token_.size());
  b[kSlotAt] = std::uint8_t(h.slot);
  b[kSlotAt + 1] = std::uint8_t(h.slot >> 8);
  put32(b.data() + kGenerationAt, h.generation);
  b[kKeyAt] = c.key;
  std::uint8_t flags = (c.physical ? kPhysical : 0) | (c.logical ? kLogical : 0);
  put32(b.data() + kPositionAt, c.physical ? c.position : 0);
  put32(b.data() + kLogicalAt, c.logical ? c.logical_position : 0);
  if (c.logical) {
    // A key value can have up to 255 bytes and the block has room for 79. A value of 79 still goes
    // into the block, one of 80 into the handle.
    if (c.value.size() > kValueRoom) {
      flags |= kLongValue;
      h.long_value = c.value;
    } else {
      b[kValueLengthAt] = std::uint8_t(c.value.size());
      std::memcpy(b.data() + kValueAt, c.value.data(), c.value.size());
    }
  }
  b[kFlagsAt] = flags;
  // This has to come last, as the checksum covers everything written above.
  put32(b.data() + kSumAt, checksum(b));
}

// --- locks ----------------------------------------------------------------------------------
Status Engine::acquire(Handle& h, Position p, std::uint16_t bias) {
  bool single = bias == op::kSingleWait || bias == op::kSingleNoWait;
  bool wait = bias == op::kSingleWait || bias == op::kMultipleWait;
  // An open holds either one single lock or a set of multiple locks, never both kinds together.
  if (single ? !h.multiple_locks.empty() : h.single_lock != 0) return status::kIncompatibleLock;
  // Locking the same record again does not raise the count, so one unlock is enough to free it.
  if (single ? h.single_lock == p : h.multiple_locks.count(p) != 0) return status::kOk;
  Shared& s = *h.shared;
  auto it = s.held.find(p);
  // The store is asked only for the first hold in this engine; further opens just raise the count
  // in held.
  if (it == s.held.end()) {
    if (Status st = s.store->lock_record(p, wait, options_.lock_wait_ms)) return st;
    it = s.held.emplace(p, 0).first;
  }
  ++it->second;
  if (single) {
    // The old single lock goes only after the new one is held, so a lock that cannot be had leaves
    // the old one in place.
    if (h.single_lock != 0) release_one(s, h.single_lock);
    h.single_lock = p;
  } else {
    h.multiple_locks.insert(p);
  }
  return status::kOk;
}

void Engine::release_one(Shared& s, Position p) {
  auto it = s.held.find(p);
  if (it == s.held.end()) return;
  // The store's lock goes when the last open holding the position lets go: with two holders, the
  // first release only takes the count from 2 to 1. Callers clear their own single_lock or
  // multiple_locks.
  if (--it->second <= 0) {
    s.store->unlock_record(p);
    s.held.erase(it);
  }
}

void Engine::release_all(Handle& h) {
  if (h.single_lock) release_one(*h.shared, h.single_lock);
  h.single_lock = 0;
  for (Position p : h.multiple_locks) release_one(*h.shared, p);
  h.multiple_locks.clear();
}

// --- writes and transactions ----------------------------------------------------------------
// Before a write: inside a transaction the file joins it; outside, began says that this write
// opened a transaction of its own (for a write that reads first).
Status Engine::file_for_write(Handle& h, bool& began) {
  began = false;
  StoredFile& f = *h.shared->store;
  if (tx_.active) {
    // Once a file's part has failed, each further write gets that same status until the
    // transaction is ended or aborted.
    if (tx_.failed) return tx_.failed;
    if (!f.in_transaction()) {
      if (Status st = f.begin()) return st;
      // This shared pointer keeps the file alive if its last open is closed before the transaction
      // ends.
      tx_.files.push_back(h.shared->store);
    }
    return status::kOk;
  }
  if (Status st = f.begin()) return st;
  began = true;
  return status::kOk;
}

// The counterpart of file_for_write, given the same began. A transaction opened for this write
// alone is committed or rolled back here; a write inside the program's transaction is left for
// do_transaction.
Status Engine::finish_write(Handle& h, bool began, Status st) {
  StoredFile& f = *h.shared->store;
  if (began) {
    if (st == status::kOk) return f.commit();
    f.rollback();
    return st;
  }
  // Inside a transaction: a failure that ended the file's part fails the whole transaction.
  // A busy file changed nothing and may be sent again.
  if (st != status::kOk && st != status::kBusy && tx_.active && !f.in_transaction())
    tx_.failed = st;
  return st;
}

Reply Engine::do_transaction(std::uint16_t base) {
  if (base == op::kBeginTransaction) {
    if (tx_.active) return answer(status::kTransactionActive);
    tx_ = Transaction{};
    tx_.active = true;
    return answer(status::kOk);
  }
  if (!tx_.active) return answer(status::kTransactionNotActive);
  Status result = tx_.failed;
  for (auto& f : tx_.files) {
    // A file whose part has already ended has nothing left to commit or roll back.
    if (!f->in_transaction()) continue;
    // Files are committed one after another, and a commit that fails makes the loop roll back
    // those that follow. If tx_.failed was set earlier, all of them are rolled back and end
    // returns that status.
    if (base == op::kEndTransaction && result == status::kOk) {
      result = f->commit();
    } else {
      f->rollback();
    }
  }
  tx_ = Transaction{};
  return answer(base == op::kAbortTransaction ? status::kOk : result);
}

// --- open, close, create --------------------------------------------------------------------
namespace {
// The file name in a key buffer: up to the first blank or zero byte.
std::string name_in(const Bytes& key) {
  // The view needs its length of 2, since a plain C string would stop before the zero byte.
  // Without a blank or zero, end is npos and the whole key is the name.
  std::size_t end = key.find_first_of(std::string_view(" \0", 2));
  return key.substr(0, end);
}
}  // namespace

Reply Engine::do_open(Request& r, const Locator& locate) {
  int mode = r.key_number;
  if (mode != open_mode::kNormal && mode != open_mode::kAccelerated &&
      mode != open_mode::kReadOnly && mode != open_mode::kVerify && mode != open_mode::kExclusive)
    return answer(status::kInvalidOperation);
  std::string name = name_in(r.key);
  if (name.empty()) return answer(status::kInvalidFileName);
  // A block that is still open elsewhere is taken over: its old open ends first.
  Handle* old = nullptr;
  Currency ignored;
  // This comes before the name is located, so the old open stays closed even when the new one
  // fails. Its slot is then free for the search below.
  if (decode(r.block, old, ignored) == status::kOk) close_handle(*old);

  auto free_slot =
      std::find_if(handles_.begin(), handles_.end(), [](const auto& h) { return !h->in_use; });
  if (free_slot == handles_.end() && handles_.size() >= kMaxHandles)
    return answer(status::kTooManyOpenFiles);

  Location where;
  if (Status st = locate(name, where)) return answer(st);
  Storage& storage = storage_for(where);
  std::shared_ptr<StoredFile> store;
  if (Status st = storage.open(where, store)) return answer(st);
  // A storage may hand back a StoredFile that is already open; its address then finds the existing
  // Shared, and the file lock is not taken again.
  auto it = shared_.find(store.get());
  Shared* s = it == shared_.end() ? nullptr : it->second.get();
  bool exclusive = mode == open_mode::kExclusive;
  // Opens within this engine are checked here, as they share one file lock. Either side being
  // exclusive is enough to refuse.
  if (s && (s->exclusive || exclusive)) return answer(status::kIncompatibleMode);
  if (!s) {
    if (Status st =
            store->lock_file(exclusive ? FileLock::kExclusive : FileLock::kShared, false, 0))
      return answer(st);
    auto fresh = std::make_unique<Shared>();
    fresh->store = store;
    fresh->exclusive = exclusive;
    // When stat fails, both numbers stay 0 and holds() does not match this file.
    struct stat st {};
    if (::stat(where.host_path.c_str(), &st) == 0)
      fresh->device = st.st_dev, fresh->inode = st.st_ino;
    s = fresh.get();
    shared_[store.get()] = std::move(fresh);
  }
  // Counted only after the last check that can refuse the open, so no failure has to take it back.
  ++s->opens;

  if (free_slot == handles_.end()) {
    handles_.push_back(std::make_unique<Handle>());
    handles_.back()->slot = std::uint16_t(handles_.size() - 1);
    free_slot = handles_.end() - 1;
  }
  Handle& h = **free_slot;
  std::uint16_t slot = h.slot;
  // Generation and slot must outlive the reset of the handle: the first open in a slot gets
  // generation 1, the next one 2.
  std::uint32_t generation = h.generation + 1;
  h = Handle{};
  h.slot = slot;
  h.generation = generation;
  h.in_use = true;
  h.shared = s;
  h.read_only = mode == open_mode::kReadOnly || where.write_protected || where.read_only;
  // A new open has no current record, so get next, get previous, update and delete are refused
  // until another operation sets one.
  encode(r.block, h, Currency{});
  Reply reply;
  reply.block_changed = true;
  return reply;
}

void Engine::close_handle(Handle& h) {
  // Locks are released first, because that needs h.shared, which the erase below may destroy.
  release_all(h);
  Shared* s = h.shared;
  h.in_use = false;
  h.long_value.clear();
  if (--s->opens <= 0) {
    s->store->unlock_file();
    StoredFile* key = s->store.get();
    // A file inside the open transaction stays in it until end or abort; it closes after.
    shared_.erase(key);
  }
}

void Engine::close_all() {
  adopt_fork();
  // The abort comes before the closes, so that each joined file is rolled back and tx_ lets go of
  // it.
  if (tx_.active) do_transaction(op::kAbortTransaction);
  for (auto& h : handles_)
    if (h->in_use) close_handle(*h);
}

Reply Engine::do_create(Request& r, const Locator& locate) {
  FileDefinition def;
  // The definition is checked before the name, so a bad block is reported even when the name is
  // empty too.
  if (Status st = FileDefinition::parse(r.data, def)) return answer(st);
  std::string name = name_in(r.key);
  if (name.empty()) return answer(status::kInvalidFileName);
  Location where;
  if (Status st = locate(name, where)) return answer(st);
  // Key number -1 keeps a file that is there; any other replaces it.
  bool replace = r.key_number != -1;
  return answer(storage_for(where).create(where, def, replace));
}

// --- reads ----------------------------------------------------------------------------------
Reply Engine::do_get(Request& r, std::uint16_t base, bool key_only, std::uint16_t bias) {
  Handle* h;
  Currency c;
  if (Status st = decode(r.block, h, c)) return answer(st);
  StoredFile& f = *h->shared->store;
  const FileDefinition& def = f.definition();
  if (r.key_number < 0 || std::size_t(r.key_number) >= def.keys.size())
    return answer(status::kInvalidKeyNumber);
  std::size_t k = std::size_t(r.key_number);
  std::size_t key_length = def.keys[k].length();
  // Needed for each get, even those that do not search by key, because the reply writes a whole
  // key back.
  if (r.key.size() < key_length) return answer(status::kKeyBufferTooShort);

  Row row;
  Status st;
  if (base == op::kGetDirect) {
    if (r.data_length < 4 || r.data.size() < 4) return answer(status::kDataBufferTooShort);
    Position p = get32(reinterpret_cast<const std::uint8_t*>(r.data.data()));
    st = f.read(p, row);
    // A position the program gave itself gets a status of its own, apart from a missing current
    // record.
    if (st == status::kInvalidPositioning) st = status::kInvalidRecordAddress;
  } else if (base == op::kGetNext || base == op::kGetPrevious) {
    if (!c.logical) return answer(status::kInvalidPositioning);
    // The saved value is in the order of the key it came from and cannot be looked up in another.
    if (c.key != k) return answer(status::kDifferentKeyNumber);
    st = f.find(k, seek_of(base), c.value, c.logical_position, row);
  } else {
    // The program's key bytes get the same turn as the index values, or descending and
    // case-insensitive segments would not compare rightly. Bytes past the key's length are
    // ignored.
    Bytes value = def.index_value_of_key(k, std::string_view(r.key).substr(0, key_length));
    st = f.find(k, seek_of(base), value, 0, row);
  }
  if (st) return answer(st);
  // The lock comes before the block is encoded. If it is refused, the block keeps its old
  // currency, and a repeated get next finds the same record again.
  if (bias)
    if (Status lock = acquire(*h, row.position, bias)) return answer(lock);

  Reply reply;
  c.key = std::uint8_t(k);
  // A get of the key alone leaves no physical currency, so an update or delete right after it is
  // refused.
  c.physical = !key_only;
  c.position = row.position;
  // Get direct can reach a record that key k leaves out as null. It has no place in that order, so
  // a get next after it is refused.
  std::optional<Bytes> value = def.index_value(k, row.data);
  c.logical = value.has_value();
  c.logical_position = row.position;
  if (value) c.value = std::move(*value);
  encode(r.block, *h, c);
  reply.block_changed = true;
  reply.key = def.key_of(k, row.data);
  if (!key_only) {
    // A buffer shorter than the record takes none of it; the record is current all the same.
    if (r.data_length < row.data.size()) {
      reply.status = status::kDataBufferTooShort;
      reply.data_length = 0;
    } else {
      reply.data_length = std::uint16_t(row.data.size());
      reply.data = std::move(row.data);
    }
  }
  return reply;
}

// --- everything else on an open file --------------------------------------------------------
Reply Engine::do_with_handle(Request& r, std::uint16_t base) {
  Handle* h;
  Currency c;
  if (Status st = decode(r.block, h, c)) return answer(st);
  Shared& s = *h->shared;
  StoredFile& f = *s.store;
  const FileDefinition& def = f.definition();
  Reply reply;
  auto key_number_ok = [&] {
    return r.key_number >= 0 && std::size_t(r.key_number) < def.keys.size();
  };
  auto data_ok = [&] {
    if (r.data.size() < r.data_length) return false;
    // A fixed length record must match exactly; a variable one needs at least its fixed part. With
    // record_length 100, 120 bytes pass only in a variable length file.
    return def.variable_length() ? r.data_length >= def.record_length
                                 : r.data_length == def.record_length;
  };
  // What a write of a whole record needs before it touches the file.
  auto write_checks = [&]() -> Status {
    if (h->read_only) return status::kAccessDenied;
    if (!key_number_ok()) return status::kInvalidKeyNumber;
    if (!data_ok()) return status::kDataBufferTooShort;
    if (r.key.size() < def.keys[std::size_t(r.key_number)].length())
      return status::kKeyBufferTooShort;
    return status::kOk;
  };
  // After a record was written at p: it is current on key k, and the key buffer gets its key.
  auto written = [&](std::size_t k, Position p, const Bytes& data, const IndexValues& values) {
    c.key = std::uint8_t(k);
    c.physical = true;
    c.position = p;
    // If the record is null in key k, the logical currency is dropped, although the record itself
    // is current.
    c.logical = values[k].has_value();
    c.logical_position = p;
    if (c.logical) c.value = *values[k];
    encode(r.block, *h, c);
    reply.block_changed = true;
    reply.key = def.key_of(k, data);
    return reply;
  };
  // Another process's lock on a record refuses a write to it; this process's blocks share.
  auto free_to_write = [&](Position p) {
    // Positions in held are locked by some open of this engine, so the file is not asked about
    // them.
    return s.held.count(p) ? status::kOk : f.record_free(p);
  };

  switch (base) {
    case op::kClose: {
      // The program's block is not rewritten; decode refuses it from now on because the handle is
      // no longer in use.
      close_handle(*h);
      return reply;
    }
    case op::kInsert: {
      if (Status st = write_checks()) return answer(st);
      std::size_t k = std::size_t(r.key_number);
      // Index values are taken from the form that is stored, so that both describe the same bytes.
      Bytes data = def.stored_form(std::string_view(r.data).substr(0, r.data_length));
      IndexValues values = def.index_values(data);
      bool began = false;
      // Outside a transaction an insert is one call to the file, so no transaction is opened for
      // it and began stays false. Update differs, as it may read before it writes.
      Status st = tx_.active ? file_for_write(*h, began) : status::kOk;
      Position p = 0;
      if (st == status::kOk) st = finish_write(*h, began, f.insert(data, values, p));
      if (st) return answer(st);
      return written(k, p, data, values);
    }
    case op::kUpdate: {
      if (Status st = write_checks()) return answer(st);
      if (!c.physical) return answer(status::kInvalidPositioning);
      std::size_t k = std::size_t(r.key_number);
      Bytes data = def.stored_form(std::string_view(r.data).substr(0, r.data_length));
      IndexValues values = def.index_values(data);
      bool began = false;
      // Asked before a transaction is opened, so a refusal here has nothing to roll back.
      if (Status st = free_to_write(c.position)) return answer(st);
      Status st = file_for_write(*h, began);
      // The old record is read only for a key that must not change.
      bool fixed_keys = false;
      for (const Key& key : def.keys) fixed_keys = fixed_keys || !key.modifiable();
      Row old;
      if (st == status::kOk && fixed_keys) st = f.read(c.position, old);
      // key_of gives the bytes before the turn, so changing "a" to "A" counts as a change even in
      // a case-insensitive key.
      for (std::size_t j = 0; st == status::kOk && fixed_keys && j < def.keys.size(); ++j)
        if (!def.keys[j].modifiable() && def.key_of(j, old.data) != def.key_of(j, data))
          st = status::kModifiableKey;
      if (st == status::kOk) st = f.update(c.position, data, values);
      // A failed check has to pass through here too, since this is what rolls back the transaction
      // begun above. If beginning itself failed, began is false and the status passes unchanged.
      st = finish_write(*h, began, st);
      if (st) return answer(st);
      // An update ends a single lock on its record, while a multiple lock stays until it is
      // unlocked.
      if (h->single_lock == c.position) {
        release_one(s, h->single_lock);
        h->single_lock = 0;
      }
      return written(k, c.position, data, values);
    }
    case op::kDelete: {
      if (h->read_only) return answer(status::kAccessDenied);
      if (!c.physical) return answer(status::kInvalidPositioning);
      bool began = false;
      if (Status st = free_to_write(c.position)) return answer(st);
      Status st = tx_.active ? file_for_write(*h, began) : status::kOk;
      if (st == status::kOk) st = finish_write(*h, began, f.remove(c.position));
      if (st) return answer(st);
      if (h->single_lock == c.position) {
        release_one(s, h->single_lock);
        h->single_lock = 0;
      }
      // erase returns 1 only if this open held the lock, so the count in held drops once at most.
      if (h->multiple_locks.erase(c.position)) release_one(s, c.position);
      // Only the physical currency goes. The key value and position stay, so get next can go on
      // from where the deleted record was.
      c.physical = false;
      encode(r.block, *h, c);
      reply.block_changed = true;
      return reply;
    }
    case op::kStat: {
      std::uint32_t records = 0;
      if (Status st = f.count(records)) return answer(st);
      std::vector<std::uint32_t> unique(def.keys.size());
      for (std::size_t k = 0; k < def.keys.size(); ++k)
        if (Status st = f.unique_values(k, unique[k])) return answer(st);
      Bytes block = def.stat_block(records, unique);
      // A buffer that is too short gets the status and no part of the block.
      if (r.data_length < block.size()) return answer(status::kDataBufferTooShort);
      reply.data_length = std::uint16_t(block.size());
      reply.data = std::move(block);
      return reply;
    }
    case op::kGetPosition: {
      // The data length is not read: the 4 bytes go back whatever it said.
      if (!c.physical) return answer(status::kInvalidPositioning);
      reply.data = bytes32(c.position);
      reply.data_length = 4;
      return reply;
    }
    case op::kUnlock: {
      // Key number -1 frees the one multiple lock whose position is in the data, -2 all of them,
      // and 0 or more the single lock. A position this open does not hold is passed over with kOk.
      if (r.key_number == -1) {
        if (r.data_length < 4 || r.data.size() < 4) return answer(status::kDataBufferTooShort);
        Position p = get32(reinterpret_cast<const std::uint8_t*>(r.data.data()));
        if (h->multiple_locks.erase(p)) release_one(s, p);
      } else if (r.key_number == -2) {
        for (Position p : h->multiple_locks) release_one(s, p);
        h->multiple_locks.clear();
      } else if (r.key_number >= 0) {
        if (h->single_lock) release_one(s, h->single_lock);
        h->single_lock = 0;
      } else {
        return answer(status::kLockError);
      }
      return reply;
    }
  }
  return answer(status::kInvalidOperation);
}

// --- one call -------------------------------------------------------------------------------
Reply Engine::call(Request& r, const Locator& locate) {
  // This must come before any decode, or a child process would use opens and locks inherited from
  // its parent.
  adopt_fork();
  std::uint16_t raw = r.op;
  std::uint16_t bias = 0;
  if (raw >= 100) {
    if (raw >= 500) return answer(status::kInvalidOperation);
    // The hundreds are the lock bias and the rest is the operation: 215 gives bias 200 and base
    // 15.
    bias = std::uint16_t(raw / 100 * 100);
  }
  std::uint16_t base = std::uint16_t(raw % 100);
  bool key_only = false;
  if (base >= op::kGetEqual + op::kKeyOnly && base <= op::kGetLast + op::kKeyOnly) {
    key_only = true;
    base = std::uint16_t(base - op::kKeyOnly);
  }
  // Begin transaction may carry a bias too, but it has no effect, as do_transaction gets only the
  // base.
  if (bias && !is_get(base) && base != op::kBeginTransaction)
    return answer(status::kInvalidOperation);
  // Cuts data beyond the stated length. The data can still be shorter than data_length, which is
  // why the operations that read it check both.
  if (r.data.size() > r.data_length) r.data.resize(r.data_length);

  switch (base) {
    case op::kOpen:
      return do_open(r, locate);
    case op::kCreate:
      return do_create(r, locate);
    case op::kBeginTransaction:
    case op::kEndTransaction:
    case op::kAbortTransaction:
      return do_transaction(base);
    case op::kStop: {
      // Stop also aborts an open transaction, as close_all does that first.
      close_all();
      Reply reply;
      reply.stop = true;
      return reply;
    }
    case op::kClose:
    case op::kInsert:
    case op::kUpdate:
    case op::kDelete:
    case op::kStat:
    case op::kGetPosition:
    case op::kUnlock:
      return do_with_handle(r, base);
    default:
      if (is_get(base)) return do_get(r, base, key_only, bias);
      return answer(status::kInvalidOperation);
  }
}

}  // namespace qx::recman
