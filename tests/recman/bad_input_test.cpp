// Parameter blocks and files the manager cannot use: a status, never a crash or a byte written
// beside a buffer.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include "qx/pc.h"
#include "rm_test.h"

namespace qx::testing {
namespace {

// Sends spoilt calls to int 7Bh and checks both the status and what the call left behind in memory
// or on disk. The first two tests start from opened(), which lays out a working call in emulated
// memory; place() writes its parameter block, raw() issues it, and memory() snapshots taken around
// the call reveal stray writes. The last two tests use the fixture's open and create helpers
// instead, with unusable files and create blocks.
class BadInput : public RmTest {
 protected:
  // A parameter block written field by field, for the cases the helper cannot make.
  struct Params {
    qx::pc::FarPtr data, fcb, block, key, status;
    std::uint16_t data_length = 0, op = 0, id = 0x6176;
    std::uint8_t key_length = 255;
    std::int8_t key_number = 0;
  };
  // The block takes 28 bytes, ending with the identifier at 26-27, and each far pointer is stored
  // offset word first. Offsets are cut to 16 bits, so a block placed above offset 0xFFE4 would
  // wrap to the start of its segment.
  void place(qx::pc::FarPtr at, const Params& p) {
    auto far = [&](std::uint16_t off, qx::pc::FarPtr v) {
      qx::pc::poke16(at.segment, std::uint16_t(at.offset + off), v.offset);
      qx::pc::poke16(at.segment, std::uint16_t(at.offset + off + 2), v.segment);
    };
    far(0, p.data);
    qx::pc::poke16(at.segment, std::uint16_t(at.offset + 4), p.data_length);
    far(6, p.fcb);
    far(10, p.block);
    qx::pc::poke16(at.segment, std::uint16_t(at.offset + 14), p.op);
    far(16, p.key);
    qx::pc::poke8(at.segment, std::uint16_t(at.offset + 20), p.key_length);
    qx::pc::poke8(at.segment, std::uint16_t(at.offset + 21), std::uint8_t(p.key_number));
    far(22, p.status);
    qx::pc::poke16(at.segment, std::uint16_t(at.offset + 26), p.id);
  }
  // Takes the address as it is, so DS:DX can point anywhere, even past 1 MiB. The answer comes
  // from AX, which can be read even when the status word has no room.
  std::uint16_t raw(qx::pc::FarPtr at) {
    qx::pc::Registers r;
    r.ds = at.segment;
    r.dx = at.offset;
    qx::pc::interrupt(0x7B, r);
    return r.ax;
  }
  // A whole-memory snapshot, to show that a refused call wrote nothing.
  std::string memory() {
    std::string m(0x100000, '\0');
    qx::pc::read_block(0, 0, m.data(), m.size());
    return m;
  }
  // An open keyed file whose position block and key live in the test's block.
  Params opened() {
    keyed_file();
    RmBuffers b;
    // EXPECT instead of ASSERT, because the ASSERT macros only compile in functions that return
    // void.
    EXPECT_EQ(open(b, "KEYS.DAT"), 0);
    EXPECT_EQ(insert(b, "RECORD01"), 0);
    // Copied after the insert, so the block in emulated memory belongs to the open file and has a
    // current record.
    qx::pc::write_block(segment, 0x1000, b.block.data(), 128);
    Params p;
    p.block = {segment, 0x1000};
    p.fcb = {segment, 0x1000 + 38};
    p.key = {segment, 0x1100};
    p.data = {segment, 0x1200};
    p.status = {segment, 0x1300};
    // Exactly one 8-byte record. The operation code is still 0 here, so the caller must set it
    // before place().
    p.data_length = 8;
    qx::pc::write_block(segment, 0x1100, "RECORD01", 8);
    return p;
  }
};

TEST_F(BadInput, BuffersThatDoNotFitAreRefusedWithoutAWrite) {
  Params good = opened();
  struct Case {
    const char* what;
    std::function<void(Params&)> spoil;
    std::uint16_t status;
  };
  // Each entry spoils one aspect of a call that otherwise works, so the status can be traced to
  // that aspect alone.
  const Case cases[] = {
      {"the identifier", [](Params& p) { p.id = 0x6175; }, 53},
      {"a data length beyond the data buffer's segment",
       [&](Params& p) {
         // With the length of 8 the buffer would end at 0xFFFC + 8 = 0x10004, 4 bytes past the
         // segment.
         p.data = {segment, 0xFFFC};
       },
       22},
      {"a data buffer at the top of memory",
       [](Params& p) {
         // The linear address is 0xFFFF0 + 0xFFF0 = 0x10FFE0, above the 1 MiB that memory()
         // covers.
         p.data = {0xFFFF, 0xFFF0};
       },
       22},
      {"a position block beyond its segment",
       [&](Params& p) {
         p.block = {segment, 0xFFC0};
         // Moved along with the block to keep the distance of 38, so only the extent is wrong:
         // 0xFFC0 + 128 = 0x10040.
         p.fcb = {segment, 0xFFC0 + 38};
       },
       23},
      {"a file-control pointer that is not the block + 38",
       [&](Params& p) {
         p.fcb = {segment, 0x1000 + 40};
       },
       23},
      {"a key buffer with room for 4 bytes of an 8-byte key",
       [&](Params& p) {
         // 0x10000 - 0xFFFC leaves 4 bytes, although the key length byte still says 255.
         p.key = {segment, 0xFFFC};
       },
       21},
      {"a key length byte of 4", [](Params& p) { p.key_length = 4; }, 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Params p = good;
    p.op = 5;  // get equal
    c.spoil(p);
    place({segment, 0x1400}, p);
    // A marker no case expects as its status, set before the snapshot. Putting it back after the
    // status check cancels the one permitted write, so the comparison fails on a change anywhere
    // else.
    qx::pc::poke16(segment, 0x1300, 0xBEEF);
    std::string before = memory();
    std::uint16_t ax = raw({segment, 0x1400});
    EXPECT_EQ(ax, c.status);
    EXPECT_EQ(qx::pc::peek16(segment, 0x1300), c.status);
    qx::pc::poke16(segment, 0x1300, 0xBEEF);
    EXPECT_TRUE(memory() == before) << "memory changed besides the status";
  }
  Params p = good;
  // The same call unspoilt must succeed, or the refusals above could have come from a bad setup.
  p.op = 5;
  place({segment, 0x1400}, p);
  EXPECT_EQ(raw({segment, 0x1400}), 0) << "the unspoilt call works";
  p.op = 1;
  p.data = {0xFFFF, 0xFFF0};
  p.data_length = 0xFFFF;
  place({segment, 0x1400}, p);
  EXPECT_EQ(raw({segment, 0x1400}), 0) << "a close does not look at the data buffer";
}

TEST_F(BadInput, AParameterBlockOrStatusWordOutsideMemoryAnswersInAxOnly) {
  Params p = opened();
  p.op = 5;
  std::string before = memory();
  EXPECT_EQ(raw({0xFFFF, 0xFFF0}), 53) << "a parameter block past 1 MiB";
  EXPECT_TRUE(memory() == before);
  p.status = {0xFFFF, 0xFFFF};
  place({segment, 0x1400}, p);
  // Taken again because place() has just changed memory; the earlier snapshot would differ even if
  // the call wrote nothing.
  before = memory();
  EXPECT_EQ(raw({segment, 0x1400}), 53) << "a status word with no room";
  EXPECT_TRUE(memory() == before);
}

TEST_F(BadInput, FilesThatAreNotRecordManagerFiles) {
  dir.write_file("NOTES.TXT", "plain text, not a database\n");
  dir.write_file("EMPTY.DAT", "");
  {
    // A valid SQLite database that lacks the manager's own tables, so recognising the SQLite
    // format is not enough to accept a file.
    sqlite3* db = nullptr;
    sqlite3_open((dir.path() / "OTHER.DB").c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES(1);", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  keyed_file("SPOILT.DAT");
  {
    sqlite3* db = nullptr;
    sqlite3_open((dir.path() / "SPOILT.DAT").c_str(), &db);
    // Starts as a real manager file, then its stored definition is cut to two zero bytes, so the
    // tables exist but the definition is unusable.
    sqlite3_exec(db, "UPDATE meta SET value=x'0000' WHERE name='definition'", nullptr, nullptr,
                 nullptr);
    sqlite3_close(db);
  }
  for (const char* name : {"NOTES.TXT", "EMPTY.DAT", "OTHER.DB", "SPOILT.DAT"}) {
    RmBuffers b;
    EXPECT_EQ(open(b, name), 30) << name;
    EXPECT_EQ(get(b, 12, ""), 3) << name << ": the block stays unopened";
  }
  std::ifstream text(dir.path() / "NOTES.TXT");
  std::string line;
  std::getline(text, line);
  EXPECT_EQ(line, "plain text, not a database") << "untouched";
}

TEST_F(BadInput, CreateBlocksThatMakeNoFile) {
  struct Case {
    const char* what;
    std::string block;
    std::uint16_t status;
  };
  // Segments are position, length and flags, with positions counted from 1: {5, 5, 0} would cover
  // bytes 5-9 of an 8-byte record. In the duplicates case 0x11 joins the two segments into one
  // key, but only the first has the duplicates bit 0x01.
  const Case cases[] = {
      {"record length 0", create_block(0, {{1, 1, 0}}), 28},
      {"page size 500", create_block(8, {{1, 8, 0}}, 0, 0, 500), 24},
      {"no keys", create_block(8, {}, 0), 26},
      {"25 keys", create_block(8, std::vector<RmSegment>(25, {1, 1, 0})), 26},
      {"a key past the record", create_block(8, {{5, 5, 0}}), 27},
      {"a key at position 0", create_block(8, {{0, 2, 0}}), 27},
      {"a key of length 0", create_block(8, {{1, 0, 0}}), 29},
      {"segments that disagree on duplicates", create_block(8, {{1, 2, 0x11}, {3, 2, 0}}), 45},
      {"a block shorter than its keys", create_block(8, {{1, 8, 0}}).substr(0, 20), 22},
      {"an alternate collating sequence", create_block(8, {{1, 8, 0x20}}), 48},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(create("BAD.DAT", c.block), c.status) << c.what;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "BAD.DAT")) << c.what;
  }
}

}  // namespace
}  // namespace qx::testing
