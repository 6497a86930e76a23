/*
 * Carries out record manager calls on the emulated machine for the tests of this folder. SetUp
 * resets the machine and allocates one DOS block; after that each call copies the caller's strings
 * into the block, fills in a parameter block of far pointers, raises the interrupt and copies
 * everything back. The shorthands only prepare an RmBuffers and end in call(), which goes through
 * call_multi. Since every call reuses the same block, nothing persists there between calls: the
 * position block and the buffers live in the RmBuffers that the test passes again.
 */
#include "rm_test.h"

#include <cstring>

#include "qx/pc.h"
#include "support/pg_server.h"

namespace qx::testing {

namespace {
// Offsets in the calls' DOS block.
constexpr std::uint16_t kParams = 0x0000, kStatus = 0x0020, kBlock = 0x0040, kKey = 0x0100,
                        kData = 0x0300;
constexpr std::size_t kGuard = 16;
constexpr std::uint8_t kGuardByte = 0xA5;
constexpr std::uint16_t kBlockParagraphs = 0x1100;  // 68 KB: data buffers up to 64 KB

// A far pointer is stored with its offset first and its segment in the next word, while the
// arguments come as segment, then offset.
void put_far(std::uint16_t seg, std::uint16_t off, std::uint16_t s, std::uint16_t o) {
  qx::pc::poke16(seg, off, o);
  qx::pc::poke16(seg, std::uint16_t(off + 2), s);
}
}  // namespace

// Cuts as well as fills: the result has exactly n bytes, so a longer name or key loses its end.
std::string pad(const std::string& s, std::size_t n, char fill) {
  std::string out = s.substr(0, n);
  out.resize(n, fill);
  return out;
}
std::string u16(std::uint16_t v) {
  return std::string{char(v & 0xFF), char(v >> 8)};
}
std::string u32(std::uint32_t v) {
  return u16(std::uint16_t(v)) + u16(std::uint16_t(v >> 16));
}
// Starts at the highest byte, so the bytes 02 00 01 00 give 0x00010002. At least four bytes must
// follow from at.
std::uint32_t read_u32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | std::uint8_t(s[at + i]);
  return v;
}

std::string create_block(std::uint16_t record_length, std::vector<RmSegment> segments,
                         std::uint16_t keys, std::uint16_t file_flags, std::uint16_t page_size) {
  if (keys == 0) {
    // A segment with flag 0x10 continues in the next one and doesn't end a key. Three segments of
    // which the first has the flag make two keys.
    for (const auto& s : segments) keys += (s.flags & 0x10) ? 0 : 1;
  }
  std::string b =
      u16(record_length) + u16(page_size) + u16(keys) + u32(0) + u16(file_flags) + u32(0);
  for (const auto& s : segments)
    b += u16(s.position) + u16(s.length) + u16(s.flags) + std::string(10, '\0');
  return b;
}

qx::pc::Settings RmTest::machine_settings() {
  qx::pc::Settings s;
  s.record_manager = true;
  s.drives['C'] = qx::pc::DriveSpec{{dir.path().string()}, false};
  // The same tables against the server backend: drive C's files live on the test's server.
  if (PgServer* server = test_backend_server()) {
    s.record_server = server->conninfo();
    s.record_server_drives = "C";
  }
  return s;
}

// Runs before SetUp, so a derived fixture that creates files in its own SetUp starts with an empty
// server.
RmTest::RmTest() {
  if (PgServer* server = test_backend_server()) server->clear();
}

void RmTest::SetUp() {
  qx::pc::reset(machine_settings());
  qx::pc::Registers r;
  r.set_ah(0x48);
  r.bx = kBlockParagraphs;
  qx::pc::interrupt(0x21, r);
  ASSERT_FALSE(r.cf) << "no DOS memory for the test buffers";
  segment = r.ax;
}

// al_out works both ways. Going in, 0xFF selects the direct path through int 7Bh and any other
// value is the AL of an int 2Fh request; coming out, it is the AL that was returned.
std::uint16_t RmTest::call_multi(std::uint16_t op, RmBuffers& b, int key_number,
                                 std::uint8_t& al_out) {
  const std::uint16_t s = segment;
  if (b.block.size() != 128) ADD_FAILURE() << "a position block has 128 bytes";
  // The key buffer and its guard must end before the data area, which leaves 496 bytes for the
  // key. The data and its guard must stay within the segment's 64 KB, or the offsets would wrap
  // onto the parameter block.
  if (b.key.size() > kData - kKey - kGuard || b.data.size() > 0xFFFF - kData - kGuard) {
    ADD_FAILURE() << "buffers too large for the test layout";
    return 0xFFFF;
  }
  auto place = [&](std::uint16_t off, const std::string& bytes) {
    qx::pc::write_block(s, off, bytes.data(), bytes.size());
    std::string guard(kGuard, char(kGuardByte));
    qx::pc::write_block(s, std::uint16_t(off + bytes.size()), guard.data(), kGuard);
  };
  place(kBlock, b.block);
  place(kKey, b.key);
  place(kData, b.data);
  // A call that never writes its status then shows up as 0xBEEF and can't pass for success, which
  // is 0.
  qx::pc::poke16(s, kStatus, 0xBEEF);
  put_far(s, kParams + 0, s, kData);
  qx::pc::poke16(s, kParams + 4, b.data_length);
  put_far(s, kParams + 6, s, kBlock + 38);
  put_far(s, kParams + 10, s, kBlock);
  qx::pc::poke16(s, kParams + 14, op);
  put_far(s, kParams + 16, s, kKey);
  qx::pc::poke8(s, kParams + 20, 255);
  // Negative key numbers travel as one signed byte: -1 becomes 0xFF and -2 becomes 0xFE.
  qx::pc::poke8(s, kParams + 21, std::uint8_t(std::int8_t(key_number)));
  put_far(s, kParams + 22, s, kStatus);
  qx::pc::poke16(s, kParams + 26, 0x6176);

  qx::pc::Registers r;
  r.ds = s;
  r.dx = kParams;
  if (al_out == 0xFF) {
    qx::pc::interrupt(0x7B, r);
  } else {
    r.ax = std::uint16_t(0xAB00 | al_out);
    r.bx = process_id;
    qx::pc::interrupt(0x2F, r);
    process_id = r.bx;
  }
  al_out = r.al();
  last_al = r.al();

  // Reads back as many bytes as were placed, then checks the 16 after them. For eight bytes of
  // data at 0x300 the guard covers 0x308 to 0x317, so a write just one byte too long is reported
  // with the buffer's name.
  auto take = [&](std::uint16_t off, std::string& bytes, const char* what) {
    qx::pc::read_block(s, off, bytes.data(), bytes.size());
    std::string guard(kGuard, '\0');
    qx::pc::read_block(s, std::uint16_t(off + bytes.size()), guard.data(), kGuard);
    EXPECT_EQ(guard, std::string(kGuard, char(kGuardByte))) << "written past the " << what;
  };
  take(kBlock, b.block, "position block");
  take(kKey, b.key, "key buffer");
  take(kData, b.data, "data buffer");
  b.data_length = qx::pc::peek16(s, kParams + 4);
  std::uint16_t st = qx::pc::peek16(s, kStatus);
  return st;
}

std::uint16_t RmTest::call(std::uint16_t op, RmBuffers& b, int key_number) {
  // A new variable for each call, since call_multi overwrites it with the returned AL and the next
  // call would otherwise take the other path.
  std::uint8_t direct = 0xFF;
  std::uint16_t st = call_multi(op, b, key_number, direct);
  return st;
}

std::uint16_t RmTest::create(const std::string& name, const std::string& block, int key_number) {
  RmBuffers b;
  b.data = block;
  b.data_length = std::uint16_t(block.size());
  // The blank after the name ends it within the 64-byte key buffer.
  b.key = pad(name + " ", 64);
  return call(14, b, key_number);
}

std::uint16_t RmTest::open(RmBuffers& b, const std::string& name, int mode) {
  b.key = pad(name + " ", 64);
  b.data = std::string(8, ' ');
  b.data_length = 8;
  // The open mode travels in the key number's place, for instance -4 for exclusive.
  return call(0, b, mode);
}

std::uint16_t RmTest::insert(RmBuffers& b, const std::string& record, int key_number) {
  b.data = record;
  b.data_length = std::uint16_t(record.size());
  return call(2, b, key_number);
}

std::uint16_t RmTest::get(RmBuffers& b, std::uint16_t op, const std::string& key, int key_number,
                          std::size_t room) {
  // An empty key keeps the buffer from the call before, which the next and previous operations
  // continue from.
  if (!key.empty()) b.key = pad(key, 64);
  b.data = std::string(room, '\0');
  b.data_length = std::uint16_t(room);
  return call(op, b, key_number);
}

std::string RmTest::keyed_file(const std::string& name) {
  // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and this function
  // returns the name.
  EXPECT_EQ(create(name, create_block(8, {{1, 8, 0}})), 0);
  return name;
}

}  // namespace qx::testing
