// RM_CALL and RM_CALL_EXT: the one road from the library to the record manager.
//
// Each call builds the manager's parameter block in the module's call area, a DOS block that
// also holds copies of the status word, the position block and the key buffer, since the manager
// reads and writes them through the far addresses in the block:
//
//   area:0000  parameter block, 28 bytes      area:001C  status word
//   area:0020  position block (its length)    next paragraph: key buffer, its length plus room
//
// The key buffer gets kKeyRoom zero bytes behind its characters: the block says the key may be
// 255 bytes long, so a manager that writes a whole key into a shorter text writes into that room,
// never into memory that something else owns. Only the text's own characters come back.
#include "qx/routines/rmcall.h"


#include "pc/machine.h"
#include "qx/data.h"
#include "run/frame/export.h"
#include "run/frame/module_state.h"

namespace qx {

namespace {

constexpr std::uint8_t kManagerVector = 0x7B;
constexpr std::uint16_t kManagerVectorOffset = 0x33;  // what the resident manager hooks it with
constexpr std::uint8_t kMultiplex = 0x2F;
constexpr std::uint16_t kMultiUserCheck = 0xAB00;
constexpr std::uint8_t kMultiUserPresent = 0x4D;
constexpr std::uint8_t kMultiUserFunction = 0xAB;
constexpr std::uint8_t kFirstRequest = 1, kRequestWithId = 2;
constexpr std::uint8_t kMultiUserWait = 0x7F;
constexpr std::uint16_t kWaitOneTick = 0x0200;

constexpr Int kNotLoaded = 20;
constexpr Int kPositionBlockTooShort = 23;
constexpr std::size_t kPositionBlockMinimum = 128;

// The parameter block.
constexpr std::uint16_t kDataBuffer = 0, kDataLength = 4, kPositionPlus38 = 6,
                        kPositionBlock = 10, kOperation = 14, kKeyBuffer = 16, kKeyLength = 20,
                        kKeyNumber = 21, kStatusPointer = 22, kInterfaceId = 26;
constexpr std::uint16_t kBlockBytes = 28;
constexpr std::uint8_t kAnyKeyLength = 255;
constexpr std::uint16_t kInterfaceIdValue = 0x6176;
constexpr std::uint16_t kFileControlOffset = 38;  // the manager's part of the position block

constexpr std::uint16_t kStatusWord = 0x1C;
constexpr std::uint16_t kPositionCopy = 0x20;
constexpr std::size_t kKeyRoom = 256;

struct State {
  bool first_call_done = false;
  bool multi_user = false;
  std::uint16_t process_id = 0;   // handed out by the multi-user path; 0 until then
  std::uint16_t area = 0;         // the call area's segment, 0 until the first request
  std::uint16_t area_paragraphs = 0;
};
frame::ModuleState<State> state;

std::uint16_t paragraphs_for(std::size_t bytes) { return std::uint16_t((bytes + 15) / 16); }

pc::Registers dos(pc::Registers r) {
  pc::machine().interrupt(0x21, r);
  return r;
}

// Makes the call area at least `paragraphs` long; run-time error 7 when DOS cannot give it.
void ensure_area(std::uint16_t paragraphs) {
  State& st = *state;
  if (st.area != 0 && st.area_paragraphs >= paragraphs) return;
  if (st.area != 0) {
    pc::Registers r;
    r.set_ah(0x49);  // free memory
    r.es = st.area;
    dos(r);
    st.area = 0;
  }
  pc::Registers r;
  r.set_ah(0x48);  // allocate memory
  r.bx = paragraphs;
  r = dos(r);
  if (r.cf || r.ax == 0) throw RuntimeError(err::kOutOfMemory);
  st.area = r.ax;
  st.area_paragraphs = paragraphs;
}

void put_far(pc::Memory& m, std::uint32_t at, pc::FarPtr p) {
  m.write16(at, p.offset);
  m.write16(at + 2, p.segment);
}

void multi_user_check() {
  State& st = *state;
  st.first_call_done = true;
  pc::Registers version;
  version.set_ah(0x30);
  version = dos(version);
  if (version.al() < 3) return;
  pc::Registers r;
  r.ax = kMultiUserCheck;
  pc::machine().interrupt(kMultiplex, r);
  st.multi_user = r.al() == kMultiUserPresent;
}

// Hands the block at area:0000 to the manager on the path this run uses.
void send(std::uint16_t area) {
  State& st = *state;
  pc::Machine& m = pc::machine();
  if (!st.multi_user) {
    pc::Registers r;
    r.ds = area;
    r.dx = 0;
    m.interrupt(kManagerVector, r);
    return;
  }
  for (;;) {
    pc::Registers r;
    r.set_ah(kMultiUserFunction);
    r.set_al(st.process_id == 0 ? kFirstRequest : kRequestWithId);
    r.bx = st.process_id;
    r.ds = area;
    r.dx = 0;
    m.interrupt(kMultiplex, r);
    if (r.al() == 0) {
      if (st.process_id == 0) st.process_id = r.bx;
      return;
    }
    // Busy: the manager's wait gives the other stations a clock tick before the next try.
    pc::Registers wait;
    wait.ax = kWaitOneTick;
    m.interrupt(kMultiUserWait, wait);
  }
}

void request(Int& operation, Int& status, Text& position_block, pc::FarPtr data,
             Int& data_length, Text& key_buffer, Int& key_number) {
  pc::Machine& m = pc::machine();
  if (m.vector(kManagerVector).offset != kManagerVectorOffset) {
    status = kNotLoaded;
    return;
  }
  if (!state->first_call_done) multi_user_check();
  if ((position_block.size() & 0xFF) < kPositionBlockMinimum) {
    status = kPositionBlockTooShort;
    return;
  }

  const std::uint16_t key_paragraph = paragraphs_for(kPositionCopy + position_block.size());
  ensure_area(std::uint16_t(key_paragraph + paragraphs_for(key_buffer.size() + kKeyRoom)));
  const std::uint16_t area = state->area;
  const pc::FarPtr block{area, 0};
  const pc::FarPtr position{area, kPositionCopy};
  const pc::FarPtr key{std::uint16_t(area + key_paragraph), 0};

  pc::Memory& mem = m.memory;
  const std::uint32_t b = block.linear();
  put_far(mem, b + kDataBuffer, data);
  mem.write16(b + kDataLength, static_cast<std::uint16_t>(data_length));
  put_far(mem, b + kPositionPlus38,
          pc::FarPtr{area, std::uint16_t(kPositionCopy + kFileControlOffset)});
  put_far(mem, b + kPositionBlock, position);
  mem.write16(b + kOperation, static_cast<std::uint16_t>(operation));
  put_far(mem, b + kKeyBuffer, key);
  mem.write8(b + kKeyLength, kAnyKeyLength);
  mem.write8(b + kKeyNumber, static_cast<std::uint8_t>(key_number & 0xFF));
  put_far(mem, b + kStatusPointer, pc::FarPtr{area, kStatusWord});
  mem.write16(b + kInterfaceId, kInterfaceIdValue);
  mem.write16(pc::FarPtr{area, kStatusWord}, static_cast<std::uint16_t>(status));
  mem.write(position.linear(), position_block.data(), position_block.size());
  mem.write(key.linear(), key_buffer.data(), key_buffer.size());
  static constexpr char kRoom[kKeyRoom] = {};
  mem.write(key.linear() + key_buffer.size(), kRoom, kKeyRoom);

  send(area);

  // The block may have been rewritten by the manager, but the copies stay where they were put.
  mem.read(position.linear(), position_block.data(), position_block.size());
  mem.read(key.linear(), key_buffer.data(), key_buffer.size());
  status = static_cast<Int>(mem.read16(pc::FarPtr{area, kStatusWord}));
  data_length = static_cast<Int>(mem.read16(b + kDataLength));
}

}  // namespace

void RM_CALL(Int& operation, Int& status, Text& position_block, Int& data_buffer,
             Int& data_length, Text& key_buffer, Int& key_number) {
  // The data segment is taken only once the manager is known to be there.
  if (pc::machine().vector(kManagerVector).offset != kManagerVectorOffset) {
    status = kNotLoaded;
    return;
  }
  const pc::FarPtr data{data::segment(), static_cast<std::uint16_t>(data_buffer)};
  request(operation, status, position_block, data, data_length, key_buffer, key_number);
}
QX_EXPORT(6, RM_CALL);

void RM_CALL_EXT(Int& operation, Int& status, Text& position_block, Int& data_offset,
                 Int& data_segment, Int& data_length, Text& key_buffer, Int& key_number) {
  const pc::FarPtr data{static_cast<std::uint16_t>(data_segment),
                        static_cast<std::uint16_t>(data_offset)};
  request(operation, status, position_block, data, data_length, key_buffer, key_number);
}
QX_EXPORT(7, RM_CALL_EXT);

}  // namespace qx
