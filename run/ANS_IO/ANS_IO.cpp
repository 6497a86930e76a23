// ANS_FILE_OP: answer sets in an answer file, through RM_CALL_EXT.
//
// Record s of a set: the letter, the 8-character name and s low byte first (the key, 11 bytes),
// two blanks, then bytes 493 * (s - 1) onwards of the set's stream. The module keeps for the run
// the record buffer (506 bytes in the program's data segment), the position blocks of file 1 and
// file 2, and the set that operation 21 found in file 2.
//
// Design notes.
// 1. A save or a delete writes several records through several calls; each runs inside one
//    record-manager transaction, ended when all went well and aborted otherwise (also when a
//    run-time error leaves the routine), so a crash at any moment leaves every set whole.
// 2. A set is held by the lock on its record 1: every locking read, save of a set that is there
//    and delete takes that lock first (a B-set that a save creates is read and written
//    unlocked), so while one station holds it no other can read it with a lock, save it or
//    delete it. Its further records are read and written without locks of their own (a lock
//    taken and given back within the operation would guard nothing more). Looking ahead for the
//    next record (get next) never locks, so another station's set that follows is neither
//    locked nor able to refuse the operation.
// 3. Operation 6 asks for the first record after the whole set named (get greater than the
//    set's key with sequence number 255), so walking with 12 and 6 gives every set once.
#include "qx/routines/ANS_IO.h"

#include <optional>

#include "qx/data.h"
#include "qx/routines/rmcall.h"
#include "run/ANS_IO/stream.h"
#include "run/frame/export.h"
#include "run/frame/module_state.h"

namespace qx {

namespace {

using ans_io::kChunkBytes;

constexpr std::size_t kRecordBytes = 506;
constexpr std::size_t kNameBytes = 8;
constexpr std::size_t kPrefixBytes = 1 + kNameBytes;  // letter and name
constexpr Int kSetNameLength = 8;
constexpr Int kKeyLength = kSetNameLength + 3;
constexpr std::size_t kStreamOffset = 13;  // bytes 14 to 506
constexpr std::size_t kPositionBlockBytes = 128;
constexpr std::size_t kBlockBytes = 32;  // creation and stat blocks
constexpr std::size_t kStatKeyBytes = 64;
constexpr char kPlaceholderTag[] = "TL000RA00AN0000";

// Record-manager operations and statuses.
constexpr Int kOpen = 0, kClose = 1, kInsert = 2, kUpdate = 3, kDelete = 4, kGetEqual = 5,
              kGetNext = 6, kGetGreater = 8, kGetGreaterOrEqual = 9, kCreate = 14, kStat = 15,
              kBegin = 19, kEnd = 20, kAbort = 21, kGetPosition = 22, kStop = 25, kUnlock = 27;
constexpr Int kLockBias = 400;
constexpr Int kUnlockOneRecord = -1;
constexpr Int kKeyNotFound = 4, kEndOfFile = 9, kFileNotFound = 12, kDataBufferTooShort = 22;

// This routine's own statuses.
constexpr Int kUnknownOperation = 1, kNotAnAnswerFile = 30;

struct State {
  Text position[2];  // file 1 and file 2; empty until operation 0 prepares them
  Int record = 0;    // the record buffer's offset in the data segment; 0 while not prepared
  Text found_in_file2;  // the prefix of the set that operation 21 looked for
  Int last_code = 0;    // the operation code of the last record-manager call
  std::string stream;   // the stream of the last save, kept so that the next one reuses its room
};
frame::ModuleState<State> state;

Text& file1() { return state->position[0]; }
Text& file2() { return state->position[1]; }

// One call with the data buffer at seg:off.
Int manager_at(Int code, Text& position, Int offset, Int segment, Int length, Text& key,
               Int key_number) {
  state->last_code = code;
  Int status = 0;
  RM_CALL_EXT(code, status, position, offset, segment, length, key, key_number);
  return status;
}

// One call with the record buffer as the data buffer.
Int manager(Int code, Text& position, Int length, Text& key, Int key_number = 0) {
  const Int offset = state->record;
  const Int segment = offset != 0 ? Int(data::segment()) : Int(0);
  return manager_at(code, position, offset, segment, length, key, key_number);
}

// Without operation 0 there is no record buffer (nor a position block, so the manager is never
// reached): nothing is read from or written to the data segment then.
Text record_buffer() {
  return state->record != 0 ? data::read(state->record, kRecordBytes) : Text(kRecordBytes, ' ');
}
void put_record(const Text& record) {
  if (state->record != 0) data::write(state->record, record);
}

void prepare_record_buffer() {
  if (state->record == 0) state->record = data::place(kRecordBytes);
  put_record(Text(kRecordBytes, ' '));
}

void release_record_buffer() {
  if (state->record != 0) data::release(state->record);
  state->record = 0;
}

Text fit_name(const Text& name) {
  Text n = name.substr(0, std::min(name.size(), kNameBytes));
  n.resize(kNameBytes, ' ');
  return n;
}

Text key_of(const Text& prefix, int sequence) {
  return prefix + char(sequence & 0xFF) + char((sequence >> 8) & 0xFF);
}

bool in_set(Int status, const Text& key, const Text& prefix) {
  return status == 0 && key.compare(0, prefix.size(), prefix) == 0;
}

Text record_of(const Text& prefix, int sequence, const std::string& stream_bytes) {
  Text r = key_of(prefix, sequence) + "  " + stream_bytes;
  r.resize(kRecordBytes, ' ');
  return r;
}

Text placeholder(const Text& prefix) {
  Text r = key_of(prefix, 1) + kPlaceholderTag;
  r.resize(kRecordBytes, ' ');
  return r;
}

// The shared fetch step: a read, locking or not, of the whole record or of its key only.
Int fetch(Int code, bool lock, bool key_only, Text& position, Text& key) {
  Int status = manager(Int(code + (lock ? kLockBias : 0)), position,
                       key_only ? kKeyLength : Int(kRecordBytes), key);
  if (status == kDataBufferTooShort && key_only) status = 0;
  return status;
}

// A record-manager transaction on a file that is aborted unless it is ended: when a step fails
// or a run-time error leaves the routine.
class Transaction {
 public:
  explicit Transaction(Text& position) : position_(position) {
    Text key;
    status_ = manager(kBegin, position_, 0, key);
    open_ = status_ == 0;
  }
  ~Transaction() {
    if (!open_) return;
    try {
      Text key;
      manager(kAbort, position_, 0, key);
    } catch (...) {
      // The routine is already leaving with an error; the manager ends the transaction when
      // the program ends.
    }
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  bool open() const { return open_; }
  Int status() const { return status_; }
  // Ends the transaction; its status (0 when it was never begun).
  Int end() {
    if (!open_) return 0;
    open_ = false;
    Text key;
    return manager(kEnd, position_, 0, key);
  }

 private:
  Text& position_;
  Int status_ = 0;
  bool open_ = false;
};

// Reads the stream of the set whose record 1 is in the record buffer, fetching its further
// records as the reader needs them. Flags as the read leaves them: B 0 after one record, else
// B -1 and A 0.
Int read_stream(Text& position, const Text& prefix, Int& flag_a, Int& flag_b,
                Array<Text>& answers, Array<Int>& slots, Array<Text>& values) {
  int records = 1;
  Int status = 0;
  ans_io::StreamCursor stream(record_buffer().substr(kStreamOffset), [&](std::string& out) {
    if (records == ans_io::kMaxRecords) return false;
    Text key = key_of(prefix, records + 1);
    const Int r = fetch(kGetEqual, false, false, position, key);
    if (r == kKeyNotFound) return false;  // a set ends at its first missing number
    if (r != 0) {
      status = r;
      return false;
    }
    out += record_buffer().substr(kStreamOffset);
    ++records;
    return true;
  });
  ans_io::read_into_arrays(stream, answers, slots, values);
  if (records == 1) {
    flag_b = 0;
  } else {
    flag_b = -1;
    flag_a = 0;
  }
  return status;
}

// Operations 5, 6, 12 and 16 after the key of their fetch is set: the fetch, then the stream
// unless flag B asks for the key only, then the name found.
Int read_set(Int code, Text key, bool refuse_b_sets, Int& flag_a, Int& flag_b, Text& name,
             Array<Text>& answers, Array<Int>& slots, Array<Text>& values) {
  const bool key_only = flag_b != 0;
  const bool lock = flag_a != 0;
  Int status = fetch(code, lock, key_only, file1(), key);
  if (status != 0) return status;
  if (refuse_b_sets && key[0] == 'B') return kEndOfFile;
  if (!key_only)
    status = read_stream(file1(), key.substr(0, kPrefixBytes), flag_a, flag_b, answers, slots,
                         values);
  name = key.substr(1, kNameBytes);
  return status;
}

// Writes the stream as the set, record 1 of which exists: an update for each record the set
// has, an insert for each it has not, and its old records behind the last chunk deleted.
// Record 1 is fetched with a lock only while flag A asks for locks.
Int write_set(const Text& prefix, const std::string& stream, Int& flag_a, Int& flag_b) {
  Text& position = file1();
  const int chunks = int((stream.size() + kChunkBytes - 1) / kChunkBytes);
  Text key;
  for (int s = 1; s <= chunks; ++s) {
    const Text record = record_of(prefix, s, stream.substr((s - 1) * kChunkBytes, kChunkBytes));
    key = key_of(prefix, s);
    Int status = fetch(kGetEqual, s == 1 && flag_a != 0, false, position, key);
    if (status == 0 || status == kKeyNotFound) {
      const Int write = status == 0 ? kUpdate : kInsert;
      put_record(record);
      status = manager(write, position, Int(kRecordBytes), key);
    }
    if (status != 0) return status;
  }
  Int status = fetch(kGetNext, false, true, position, key);
  while (in_set(status, key, prefix)) {
    status = fetch(kGetEqual, false, false, position, key);
    if (status == 0) status = manager(kDelete, position, Int(kRecordBytes), key);
    if (status != 0) return status;
    status = fetch(kGetNext, false, true, position, key);
  }
  if (status != 0 && status != kEndOfFile) return status;
  flag_b = -1;
  if (chunks > 1) flag_a = 0;
  return 0;
}

// Operations 3 and 17: the arrays saved as the set, in one transaction.
Int save_set(char letter, Text& name, bool create_missing, Int& flag_a, Int& flag_b,
             Array<Text>& answers, Array<Int>& slots, Array<Text>& values) {
  flag_a = -1;
  flag_b = -1;
  const Text prefix = letter + name;
  Transaction transaction(file1());
  if (!transaction.open()) return transaction.status();
  Text key = key_of(prefix, 1);
  Int status = fetch(kGetEqual, true, true, file1(), key);
  if (create_missing && (status == kKeyNotFound || status == kEndOfFile)) {
    put_record(placeholder(prefix));
    key = key_of(prefix, 1);
    status = manager(kInsert, file1(), Int(kRecordBytes), key);
    if (status != 0) return status;
    flag_a = 0;  // read as operation 16 reads: never locking
    key = key_of(prefix, 1);
    status = fetch(kGetEqual, false, true, file1(), key);
    if (status != 0) return status;
    name = key.substr(1, kNameBytes);
  }
  if (status != 0) return status;
  // Built once the set is known to be there (a missing L-set is its fetch's status, whatever
  // the arrays hold), and before anything of it is written.
  std::string& stream = state->stream;
  if (const Int refused = ans_io::build_stream(answers, slots, values, stream)) return refused;
  status = write_set(prefix, stream, flag_a, flag_b);
  if (status != 0) return status;
  return transaction.end();
}

// Operations 4 and 18: every record of the set deleted, in one transaction.
Int delete_set(char letter, const Text& name, Int& flag_a, Int& flag_b) {
  flag_a = -1;
  flag_b = -1;
  const Text prefix = letter + name;
  Transaction transaction(file1());
  if (!transaction.open()) return transaction.status();
  Text key = key_of(prefix, 1);
  Int status = fetch(kGetEqual, true, true, file1(), key);
  if (status != 0) return status;
  while (in_set(status, key, prefix)) {
    status = fetch(kGetEqual, true, true, file1(), key);
    if (status == 0) status = manager(kDelete, file1(), Int(kRecordBytes), key);
    if (status != 0) return status;
    status = fetch(kGetNext, false, true, file1(), key);
  }
  if (status != 0 && status != kEndOfFile) return status;
  return transaction.end();
}

// Operation 14: the lock of every record of the L-set released.
Int unlock_set(const Text& name, Int& flag_a) {
  flag_a = 0;
  const Text prefix = "L" + name;
  Text key = key_of(prefix, 1);
  Int status = fetch(kGetEqual, false, false, file1(), key);
  if (status != 0) return status;
  while (in_set(status, key, prefix)) {
    Text none;
    status = manager(kGetPosition, file1(), 4, none);
    if (status != 0) break;
    manager(kUnlock, file1(), 4, none, kUnlockOneRecord);
    status = fetch(kGetNext, false, false, file1(), key);
  }
  return status == kDataBufferTooShort || status == kEndOfFile ? Int(0) : status;
}

Text creation_block() {
  Text b(kBlockBytes, '\0');
  auto put16 = [&b](std::size_t at, std::uint16_t v) {
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
  };
  put16(0, std::uint16_t(kRecordBytes));
  put16(2, 512);  // page size
  put16(4, 1);    // one key
  put16(16, 1);   // at position 1
  put16(18, std::uint16_t(kKeyLength));
  put16(20, 2);  // modifiable, no duplicates
  return b;
}

// Creates the file with the answer-file definition in a position block of its own; key number
// 0 lets the manager replace a file of that name. The file is left closed.
Int create_file(const Text& name) {
  data::Buffer block(kBlockBytes);
  block.write(creation_block());
  Text position(kPositionBlockBytes, ' '), key = name + ' ';
  return manager_at(kCreate, position, block.address(), Int(data::segment()), Int(kBlockBytes),
                    key, 0);
}

// The opening check: record length 506, page size 512 and file flags 0 in the stat block.
Int check_file() {
  data::Buffer block(kBlockBytes);
  Text key(kStatKeyBytes, ' ');
  Int status = manager_at(kStat, file1(), block.address(), Int(data::segment()),
                          Int(kBlockBytes), key, 0);
  if (status == 0) {
    const Text b = block.read();
    auto word = [&b](std::size_t at) { return std::uint8_t(b[at]) | (std::uint8_t(b[at + 1]) << 8); };
    if (word(0) == kRecordBytes && word(2) == 512 && word(10) == 0) return 0;
  }
  // A stat block that does not fit 32 bytes is a file of another layout too.
  if (status == 0 || status == kDataBufferTooShort) status = kNotAnAnswerFile;
  Text close_key;
  manager(kClose, file1(), 0, close_key);
  return status;
}

Int open_file(Int& flag_a, Text& name) {
  prepare_record_buffer();
  file1().assign(kPositionBlockBytes, ' ');
  file2().assign(kPositionBlockBytes, ' ');
  for (bool created = false;;) {
    Text key = name + ' ';
    Int status = manager(kOpen, file1(), 0, key, flag_a);
    if (status == kFileNotFound && !created) {
      status = create_file(name);
      if (status != 0) return status;
      created = true;
      continue;
    }
    if (status != 0) return status;
    return check_file();
  }
}

// Operations 25 and 26: a call with a fresh record buffer and position block, both released
// again; a file still open loses its position blocks.
void call_with_fresh_blocks(std::optional<Int> code, Text key, Int key_number) {
  release_record_buffer();
  prepare_record_buffer();
  Text position(kPositionBlockBytes, ' ');
  if (code) manager(*code, position, 0, key, key_number);
  release_record_buffer();
  file1().clear();
  file2().clear();
}

}  // namespace

void ANS_FILE_OP(Int& op, Int& flag_a, Int& flag_b, Text& name, Array<Text>& answers,
                 Array<Int>& slots, Array<Text>& values, Int& status) {
  State& st = *state;
  switch (op) {
    case 2: case 3: case 4: case 5: case 6: case 14: case 16: case 17: case 18: case 21:
      name = fit_name(name);
      break;
    default:
      break;
  }
  switch (op) {
    case 0:
      status = flag_b == kSetNameLength ? open_file(flag_a, name) : kUnknownOperation;
      return;
    case 1: {
      Text key;
      status = manager(kClose, file1(), 0, key);
      if (status == 0) {
        release_record_buffer();
        file1().clear();
        file2().clear();
      }
      return;
    }
    case 2: {
      const Text prefix = "L" + name;
      put_record(placeholder(prefix));
      Text key = key_of(prefix, 1);
      status = manager(kInsert, file1(), Int(kRecordBytes), key);
      if (status != 0) return;
      flag_a = -1;
      flag_b = -1;
      status = read_set(kGetEqual, key_of(prefix, 1), true, flag_a, flag_b, name, answers, slots,
                        values);
      return;
    }
    case 3:
      status = save_set('L', name, false, flag_a, flag_b, answers, slots, values);
      return;
    case 4:
    case 18:
      status = delete_set(op == 4 ? 'L' : 'B', name, flag_a, flag_b);
      return;
    case 5:
      status = read_set(kGetEqual, key_of("L" + name, 1), true, flag_a, flag_b, name, answers,
                        slots, values);
      return;
    case 6:
      status = read_set(kGetGreater, key_of("L" + name, 255), true, flag_a, flag_b, name, answers,
                        slots, values);
      return;
    case 12:
      name = Text(kNameBytes, '\0');
      status = read_set(kGetGreaterOrEqual, key_of("L" + name, 255), true, flag_a, flag_b, name,
                        answers, slots, values);
      return;
    case 14:
      status = unlock_set(name, flag_a);
      return;
    case 16:
      flag_a = 0;
      status = read_set(kGetEqual, key_of("B" + name, 1), false, flag_a, flag_b, name, answers,
                        slots, values);
      return;
    case 17:
      status = save_set('B', name, true, flag_a, flag_b, answers, slots, values);
      return;
    case 19: {
      if (flag_b != kSetNameLength) {
        status = kUnknownOperation;
        return;
      }
      Text key = name + ' ';
      status = manager(kOpen, file2(), 0, key, flag_a);
      return;
    }
    case 20: {
      Text key;
      status = manager(kClose, file2(), 0, key);
      return;
    }
    case 21: {
      st.found_in_file2 = "L" + name;
      Text key = key_of(st.found_in_file2, 1);
      status = manager(kGetEqual, file2(), Int(kRecordBytes), key);
      return;
    }
    case 22:
    case 23: {
      if (op == 23) {
        const Int j = slots[flag_b];
        if (j <= 0) return;
        answers[j];  // an index beyond the answers is error 9 before anything is read
      }
      name.clear();
      Text key = key_of(st.found_in_file2, 1);
      status = manager(kGetEqual, file2(), Int(kRecordBytes), key);
      if (status != 0) return;
      int records = 1;
      ans_io::StreamCursor stream(record_buffer().substr(kStreamOffset), [&](std::string& out) {
        if (records == ans_io::kMaxRecords) return false;
        Text next = key_of(st.found_in_file2, ++records);
        const Int r = manager(kGetEqual, file2(), Int(kRecordBytes), next);
        if (r == kKeyNotFound) return false;
        if (r != 0) {
          status = r;
          return false;
        }
        out += record_buffer().substr(kStreamOffset);
        return true;
      });
      std::string text;
      if (ans_io::find_answer(stream, flag_a, text)) name = text;
      if (op == 23) answers[slots[flag_b]] = name;
      return;
    }
    case 24:
      status = flag_b == kSetNameLength ? create_file(name) : kUnknownOperation;
      return;
    case 25:
      call_with_fresh_blocks(kStop, name, flag_a);
      return;
    case 26: {
      // The code of the previous call once more. Never an open or a create: with a fresh
      // position block an open would leave a file open that nothing can close, and a create
      // from a blank record buffer would replace a file.
      const Int code = st.last_code;
      call_with_fresh_blocks(code == kOpen || code == kCreate ? std::nullopt
                                                               : std::optional<Int>(code),
                             name + ' ', 0);
      return;
    }
    default:
      status = kUnknownOperation;
  }
}
QX_EXPORT(36, ANS_FILE_OP);

}  // namespace qx
