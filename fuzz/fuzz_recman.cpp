// The record manager's int 7Bh entry with parameter blocks, buffers and position blocks made of
// fuzz bytes, on a file that holds a few records: every call must end in a status, and the
// file must stay sound.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/scratch_folder.h"
#include "qx/pc.h"
#include "recman/check.h"
#include "recman/sqlite/sqlite_storage.h"

namespace {

constexpr std::uint16_t kSeg = 0x2000;  // the buffers' segment, inside conventional memory

void put_far(std::uint16_t at, std::uint16_t seg, std::uint16_t off) {
  qx::pc::poke16(kSeg, at, off);
  qx::pc::poke16(kSeg, std::uint16_t(at + 2), seg);
}

// A call with the parameter block at 0, status at 20h, position block at 40h, key at 100h,
// data at 200h.
std::uint16_t call(std::uint16_t op, std::uint16_t length, const std::string& key,
                   const std::string& data, int key_number) {
  qx::pc::write_block(kSeg, 0x100, key.data(), key.size());
  qx::pc::write_block(kSeg, 0x200, data.data(), data.size());
  put_far(0, kSeg, 0x200);
  qx::pc::poke16(kSeg, 4, length);
  put_far(6, kSeg, 0x40 + 38);
  put_far(10, kSeg, 0x40);
  qx::pc::poke16(kSeg, 14, op);
  put_far(16, kSeg, 0x100);
  qx::pc::poke8(kSeg, 20, 255);
  qx::pc::poke8(kSeg, 21, std::uint8_t(key_number));
  put_far(22, kSeg, 0x20);
  qx::pc::poke16(kSeg, 26, 0x6176);
  qx::pc::Registers r;
  r.ds = kSeg;
  r.dx = 0;
  qx::pc::interrupt(0x7B, r);
  return qx::pc::peek16(kSeg, 0x20);
}

void fresh_machine() {
  qx::pc::Settings s;
  s.record_manager = true;
  s.record_sync = qx::pc::RecordSync::Off;  // durability is not what this target looks at
  s.drives['C'].folders = {fuzz::scratch_folder().string()};
  qx::pc::reset(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  static const bool made = [] {
    fresh_machine();
    std::string block(48, '\0');
    block[0] = 16, block[2] = 0, block[3] = 2, block[4] = 2;  // 16-byte records, 2 keys
    block[16] = 1, block[18] = 8, block[20] = 0x02;           // key 0: 1..8, modifiable
    block[32] = 9, block[34] = 4, block[36] = 0x43;           // key 1: 9..12, dup, mod, desc
    call(14, 48, "FUZZ.DAT ", block, 0);
    call(0, 0, "FUZZ.DAT ", "", 0);
    for (int i = 0; i < 8; ++i) {
      std::string r = "KEY" + std::to_string(10000 + i) + "ab" + std::to_string(i % 3) + "xxxx";
      call(2, 16, std::string(8, ' '), r.substr(0, 16), 0);
    }
    call(1, 0, "", "", 0);
    return true;
  }();
  (void)made;
  if (size < 6) return 0;
  fresh_machine();
  // An open block first, unless the input asks for one of its own bytes.
  call(0, 0, "FUZZ.DAT ", "", 0);
  std::size_t at = 0;
  while (at + 6 <= size) {
    std::uint16_t op = std::uint16_t(bytes[at] | bytes[at + 1] << 8) % 520;
    std::uint16_t length = std::uint16_t(bytes[at + 2] | bytes[at + 3] << 8) % 600;
    int key_number = std::int8_t(bytes[at + 4]);
    std::size_t n = bytes[at + 5] % 48;
    at += 6;
    std::string payload(reinterpret_cast<const char*>(bytes + at), std::min(n, size - at));
    at += payload.size();
    if (op % 100 == 0 || op % 100 == 14 || op % 100 == 25) continue;  // no new files, no stop
    if (key_number == 99 && payload.size() >= 16) {  // a position block of fuzz bytes
      std::string block = payload + std::string(128, '\0');
      qx::pc::write_block(kSeg, 0x40, block.data(), 128);
    }
    call(op, length, payload + std::string(64, ' '), payload, key_number);
  }
  call(21, 0, "", "", 0);  // no transaction outlives the input
  // Now and then the file is checked as the utility checks it.
  static int runs = 0;
  if (++runs % 256 == 0) {
    fresh_machine();  // closes the file
    std::string host = (fuzz::scratch_folder() / "FUZZ.DAT").string();
    qx::recman::sqlite::SqliteStorage storage;
    std::shared_ptr<qx::recman::StoredFile> f;
    if (!qx::recman::sqlite::SqliteStorage::integrity(host).empty() ||
        storage.open_host(host, true, f) != 0 || !qx::recman::check_file(*f).empty())
      std::abort();
  }
  return 0;
}
