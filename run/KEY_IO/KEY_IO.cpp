// KEY_FILE_OP: the keyed file of 8-byte records whose whole record is its key.
//
// The module keeps one file's state for the run: its position block, the key buffer and a data
// buffer of its own in the program's data segment (32 bytes, the room the creation block needs).
// Invariants:
// 1. Every record-manager call goes through call(): status reset, the data buffer's address, the
//    module's data length and key number.
// 2. The key argument changes only when the operation's status is 0.
// 3. After a close the file name and key buffer are empty and the position block is 128 blanks
//    again, so a later operation reaches the manager and gets its "not open" status.
#include "qx/routines/KEY_IO.h"

#include <algorithm>

#include "qx/data.h"
#include "qx/routines/rmcall.h"
#include "run/frame/export.h"
#include "run/frame/module_state.h"

namespace qx {

namespace {

constexpr std::size_t kKeyBytes = 8;
constexpr std::size_t kPositionBlockBytes = 128;
constexpr std::size_t kDataBufferBytes = 32;  // the creation block

// Record-manager operation codes.
constexpr Int kOpen = 0, kClose = 1, kInsert = 2, kDelete = 4, kGetEqual = 5, kCreate = 14,
              kGetPosition = 22, kUnlock = 27, kKeyOnly = 50;
constexpr Int kFileNotFound = 12, kDataBufferTooShort = 22;
constexpr Int kUnknownOperation = 1;
constexpr Int kUnlockOneRecord = -1;

struct State {
  Int record_length = 0;
  Text file_name;
  Int data_buffer = 0;  // offset in the data segment; 0 until the first call needs it
  Text position_block;
  Text key_buffer;
  Int operation = 0, data_length = 0, key_number = 0, status = 0;
};
frame::ModuleState<State> state;

Text fit_key(const Text& key) {
  Text k = key.substr(0, std::min(key.size(), kKeyBytes));
  k.resize(kKeyBytes, ' ');
  return k;
}

Int data_buffer() {
  if (state->data_buffer == 0) state->data_buffer = data::place(kDataBufferBytes);
  return state->data_buffer;
}

void put_data(const Text& bytes) { data::write(data_buffer(), bytes); }

// The common call step.
Int call(Int operation, Int data_length) {
  State& st = *state;
  st.operation = operation;
  st.data_length = data_length;
  st.status = 0;
  Int address = data_buffer();
  RM_CALL(st.operation, st.status, st.position_block, address, st.data_length, st.key_buffer,
          st.key_number);
  return st.status;
}

// Record length 8, page size 512, one key of 8 bytes at position 1 with flags 0.
Text creation_block() {
  Text b(kDataBufferBytes, '\0');
  auto put16 = [&b](std::size_t at, std::uint16_t v) {
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
  };
  put16(0, 8);
  put16(2, 512);
  put16(4, 1);
  put16(16, 1);
  put16(18, 8);
  return b;
}

Int open(const Text& name) {
  State& st = *state;
  // A create that reports success is followed by one more open; a manager that then still
  // cannot find the file gets its 12 passed on rather than another round.
  for (bool created = false;;) {
    st.record_length = Int(kKeyBytes);
    st.file_name = name;
    put_data(Text(kKeyBytes, ' '));
    st.position_block.assign(kPositionBlockBytes, ' ');
    st.key_buffer = st.file_name + ' ';
    st.key_number = 0;
    Int status = call(kOpen, Int(kKeyBytes));
    if (status == kFileNotFound && !created) {
      put_data(creation_block());
      st.key_number = 0;
      status = call(kCreate, Int(kDataBufferBytes));
      if (status == 0) {
        created = true;
        continue;
      }
    }
    st.key_number = 0;
    st.key_buffer.assign(kKeyBytes, ' ');
    return status;
  }
}

Int close() {
  State& st = *state;
  const Int status = call(kClose, Int(kKeyBytes));
  st.position_block.assign(kPositionBlockBytes, ' ');
  put_data(Text(kDataBufferBytes, ' '));
  st.key_buffer.clear();
  st.file_name.clear();
  return status;
}

Int release_lock() {
  State& st = *state;
  Int status = call(kGetEqual, Int(kKeyBytes));
  if (status == 0) status = call(kGetPosition, Int(kKeyBytes));
  if (status == 0) {
    st.key_number = kUnlockOneRecord;
    status = call(kUnlock, 4);
    st.key_number = 0;
  }
  return status == kDataBufferTooShort ? 0 : status;
}

}  // namespace

void KEY_FILE_OP(Int& operation, Text& key, Int& status, Int& flag) {
  State& st = *state;
  switch (operation) {
    case 0:
      status = open(key);
      return;
    case 1:
      status = close();
      return;
    case 2:
      put_data(fit_key(key));
      status = call(kInsert, Int(kKeyBytes));
      if (status == 0) key = st.key_buffer;
      return;
    case 3:
      flag = -1;
      st.key_buffer = fit_key(key);
      status = call(kGetEqual, Int(kKeyBytes));
      if (status != 0) return;
      key = st.key_buffer;
      status = call(kDelete, Int(kKeyBytes));
      return;
    case 14:
      flag = -1;
      status = release_lock();
      return;
    default:
      if (operation >= 4 && operation <= 12) {
        // 4 to 12 are the key-only gets 55 to 63: equal, next, previous, greater, greater or
        // equal, less, less or equal, first, last.
        st.key_buffer = fit_key(key);
        status = call(Int(kKeyOnly + kGetEqual + (operation - 4)), Int(kKeyBytes));
        if (status == 0) key = st.key_buffer;
        return;
      }
      status = kUnknownOperation;
  }
}
QX_EXPORT(37, KEY_FILE_OP);

}  // namespace qx
