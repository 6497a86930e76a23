// Operations and their statuses, as tables of calls on small files.
#include <gtest/gtest.h>

#include "qx/pc.h"
#include "rm_test.h"

namespace qx::testing {
namespace {

// Records of 8 bytes: a unique 4-byte key at 1 (key 0) and a 2-byte key with duplicates at 5
// (key 1), the last 2 bytes a tag telling the records apart.
std::string rec(const std::string& k0, const std::string& k1, const std::string& tag) {
  return k0 + k1 + tag;
}

// Each test starts on TWO.DAT with five records and with b open on it. Inserting makes a record
// current, so b is already positioned when a test begins; a test that needs an unpositioned block
// has to open another one.
class Ops : public RmTest {
 protected:
  void SetUp() override {
    RmTest::SetUp();
    // In the key flags 0x01 allows duplicates and 0x02 lets an update change the key. Key 0 is
    // therefore unique and modifiable, key 1 both duplicated and modifiable.
    ASSERT_EQ(create("TWO.DAT", create_block(8, {{1, 4, 0x02}, {5, 2, 0x03}})), 0);
    ASSERT_EQ(open(b, "TWO.DAT"), 0);
    // Unsigned byte order: 00 < 7F < 80 < FF, and the duplicates of "dd" in insertion order.
    for (const auto& r : {rec(std::string("\x80\0\0\0", 4), "dd", "r1"),
                          rec(std::string("\x7F\xFF\xFF\xFF", 4), "bb", "r2"),
                          rec(std::string("\xFF\0\0\0", 4), "dd", "r3"),
                          rec(std::string("\0\0\0\x01", 4), "aa", "r4"),
                          rec(std::string("\x80\0\0\x01", 4), "dd", "r5")})
      ASSERT_EQ(insert(b, r), 0);
  }
  std::string tag() const { return b.data.substr(6, 2); }
  RmBuffers b;
};

TEST_F(Ops, KeysAreOrderedAsUnsignedBytesAndDuplicatesInInsertionOrder) {
  struct Walk {
    int key;
    std::uint16_t first, step;
    const char* tags;
  };
  // Operations 12 and 6 are first and next, 13 and 7 last and previous. On key 1 the order is aa
  // (r4), bb (r2), then dd as r1, r3, r5. Walking back gives the exact mirror, duplicates
  // included.
  const Walk walks[] = {{0, 12, 6, "r4r2r1r5r3"},
                        {0, 13, 7, "r3r5r1r2r4"},
                        {1, 12, 6, "r4r2r1r3r5"},
                        {1, 13, 7, "r5r3r1r2r4"}};
  for (const Walk& w : walks) {
    std::string seen;
    // The empty key leaves the key buffer as the previous call returned it, so the steps go on
    // from there.
    ASSERT_EQ(get(b, w.first, "", w.key), 0);
    seen += tag();
    while (get(b, w.step, "", w.key) == 0) seen += tag();
    EXPECT_EQ(seen, w.tags) << "key " << w.key << " from op " << w.first;
    EXPECT_EQ(get(b, w.step, "", w.key), 9) << "past the end stays at the end";
  }
}

TEST_F(Ops, SearchesFindTheirEntry) {
  struct Case {
    std::uint16_t op;
    int key;
    std::string value;
    std::uint16_t status;
    const char* tag;
  };
  // Operation 5 is equal, 8 greater, 9 greater or equal, 10 less, 11 less or equal; adding 50 asks
  // for the key only. So greater than 80 00 00 00 finds 80 00 00 01, r5, and less than "dd" finds
  // "bb", r2. The value "a" is padded to "a" and a blank, which sorts below "aa", so nothing is at
  // or below it. Keys are numbered 0 and 1, hence status 6 for 2 and -1.
  const Case cases[] = {
      {5, 0, std::string("\x80\0\0\0", 4), 0, "r1"},
      {5, 0, std::string("\x80\0\0\x02", 4), 4, ""},
      {5, 1, "dd", 0, "r1"},  // the first of the duplicates
      {8, 0, std::string("\x80\0\0\0", 4), 0, "r5"},
      {8, 0, std::string("\xFF\0\0\0", 4), 9, ""},
      {9, 0, std::string("\x80\0\0\x02", 4), 0, "r3"},
      {9, 1, "cc", 0, "r1"},
      {10, 0, std::string("\x80\0\0\0", 4), 0, "r2"},
      {10, 0, std::string("\0\0\0\x01", 4), 9, ""},
      {10, 1, "dd", 0, "r2"},
      {11, 0, std::string("\x80\0\0\0", 4), 0, "r1"},
      {11, 1, "dd", 0, "r5"},  // the last entry at or below: the last duplicate
      {11, 1, "a", 9, ""},
      {55, 0, std::string("\xFF\0\0\0", 4), 0, ""},  // key only: no record
      {5, 2, "aa", 6, ""},
      {5, -1, "aa", 6, ""},
  };
  for (const Case& c : cases) {
    b.data.clear();
    std::uint16_t st = get(b, c.op, c.value, c.key);
    EXPECT_EQ(st, c.status) << "op " << c.op << " key " << c.key;
    // The key buffer gets the key found: the record's own bytes.
    if (st == 0 && c.op < 50) {
      EXPECT_EQ(tag(), c.tag) << "op " << c.op << " key " << c.key;
      // Key 0 is the record's first four bytes and key 1 the two after them, so the slice and its
      // length depend on the key number.
      EXPECT_EQ(b.key.substr(0, c.key == 0 ? 4 : 2),
                b.data.substr(c.key == 0 ? 0 : 4, c.key == 0 ? 4 : 2));
    }
    if (st == 0 && c.op > 50) {
      // get() filled the buffer with 512 zeros, and all of them must still be there.
      EXPECT_EQ(b.data, std::string(512, '\0')) << "key only";
      EXPECT_EQ(b.key.substr(0, 4), c.value);
    }
  }
}

TEST_F(Ops, StatusesOfCallsThatCannotBeCarriedOut) {
  // Each case holds a function rather than a status, so its calls run in the loop below, after the
  // abort there, and not while the table is being built.
  struct Case {
    const char* what;
    std::function<std::uint16_t()> call;
    std::uint16_t status;
  };
  const std::string r1 = rec(std::string("\x80\0\0\0", 4), "dd", "r1");
  RmBuffers other;
  // Gives a newly opened block that no get or insert has positioned. other is declared outside so
  // that the returned reference stays valid after this function ends.
  auto fresh = [&]() -> RmBuffers& {
    other = RmBuffers{};
    EXPECT_EQ(open(other, "TWO.DAT"), 0);
    return other;
  };
  const Case cases[] = {
      {"next before any positioning", [&] { return get(fresh(), 6, ""); }, 8},
      {"update before any positioning",
       [&] {
         RmBuffers& f = fresh();
         f.data = r1;
         f.data_length = 8;
         return call(3, f);
       },
       8},
      {"delete before any positioning", [&] { return call(4, fresh()); }, 8},
      {"get position before any positioning",
       [&] {
         RmBuffers& f = fresh();
         f.data_length = 4;
         return call(22, f);
       },
       8},
      {"insert of a duplicate unique key", [&] { return insert(b, r1); }, 5},
      {"insert of a record shorter than the record length", [&] { return insert(b, "short"); }, 22},
      {"next on another key number",
       [&] {
         get(b, 12, "", 0);
         // The position was set by way of key 0, and next must follow the same key.
         return get(b, 6, "", 1);
       },
       7},
      {"update after a key-only get",
       [&] {
         get(b, 55, std::string("\x80\0\0\0", 4));
         // A key-only get finds the entry but leaves no current record, so even an update with the
         // record's unchanged contents is refused.
         b.data = r1;
         b.data_length = 8;
         return call(3, b);
       },
       8},
      {"update that changes a key without the modifiable flag",
       [&] {
         // Key 1 is modifiable and has duplicates; key 0 is modifiable: make a file whose key
         // is not.
         RmBuffers f;
         create("FIXED.DAT", create_block(8, {{1, 4, 0}}));
         open(f, "FIXED.DAT");
         insert(f, "AAAAxxxx");
         get(f, 5, "AAAA");
         // The first four bytes are the key, so this changes AAAA to BBBB.
         f.data = "BBBBxxxx";
         f.data_length = 8;
         return call(3, f);
       },
       10},
      {"stat into a buffer too short",
       [&] {
         b.data = std::string(20, '\0');
         // The definition of this file takes 48 bytes: 16 for the file and 16 for each of its two
         // keys.
         b.data_length = 20;
         return call(15, b);
       },
       22},
      {"get direct of a position that holds no record",
       [&] {
         b.data = u32(999);
         b.data_length = 8;
         return call(23, b);
       },
       43},
      {"an operation that does not exist", [&] { return call(99, b); }, 1},
      {"a lock bias on a write", [&] { return call(402, b); }, 1},
      {"end of a transaction that was never begun", [&] { return call(20, b); }, 39},
      {"a second begin",
       [&] {
         // The first begin succeeds and stays open after the case; the abort at the start of the
         // next round ends it.
         call(19, b);
         return call(19, b);
       },
       37},
      {"create over an existing file with key number -1",
       [&] {
         // The file is also open here, yet with key number -1 the answer is 59 for an existing
         // file. The next case leaves out the -1 and gets 85.
         return create("TWO.DAT", create_block(8, {{1, 4, 0}}), -1);
       },
       59},
      {"create over a file that is open",
       [&] {
         return create("TWO.DAT", create_block(8, {{1, 4, 0}}));
       },
       85},
      {"open with a mode that does not exist",
       [&] {
         RmBuffers o;
         return open(o, "TWO.DAT", 5);
       },
       1},
      {"open of a name with a wildcard",
       [&] {
         RmBuffers o;
         return open(o, "T*.DAT");
       },
       11},
      {"open of an empty name",
       [&] {
         RmBuffers o;
         return open(o, "");
       },
       11},
      {"exclusive open of a file this program has open",
       [&] {
         RmBuffers o;
         // The opener is this same program, which gives 88. When another station has the file
         // open, the refusal is 85.
         return open(o, "TWO.DAT", -4);
       },
       88},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The status is ignored because there is normally no transaction to abort.
    call(21, b);  // no transaction left from the case before
    EXPECT_EQ(c.call(), c.status);
  }
}

TEST_F(Ops, AShortDataBufferGivesStatus22ButTheRecordIsCurrent) {
  // The answer files read "key only" this way: a data length of the key's length.
  ASSERT_EQ(get(b, 5, "dd", 1, 2), 22);
  EXPECT_EQ(b.data, std::string(2, '\0')) << "no data";
  // The length that comes back is what was delivered, here nothing, although the key buffer is
  // filled.
  EXPECT_EQ(b.data_length, 0);
  EXPECT_EQ(b.key.substr(0, 2), "dd");
  // The get found r1, the first of the "dd" records. Once it is deleted, next has to go on from
  // the place it had, to r3, and not skip to r5 or report that the position is lost.
  ASSERT_EQ(call(4, b, 1), 0) << "the record is current: it can be deleted";
  ASSERT_EQ(get(b, 6, "", 1), 0) << "and the next one follows it";
  EXPECT_EQ(tag(), "r3");
}

TEST_F(Ops, StatReturnsTheDefinitionInTheCallersLayout) {
  b.data = std::string(64, '\0');
  b.data_length = 64;
  ASSERT_EQ(call(15, b), 0);
  // 16 bytes of file data and two key entries of 16 bytes each, at offsets 16 and 32. The caller
  // offered 64, and the length comes back as what was used.
  ASSERT_EQ(b.data_length, 48);
  const std::string& d = b.data;
  EXPECT_EQ(d.substr(0, 2), u16(8)) << "record length";
  EXPECT_EQ(d.substr(2, 2), u16(512)) << "page size";
  EXPECT_EQ(d[4], 2) << "number of keys";
  EXPECT_EQ(d.substr(6, 4), u32(5)) << "record count";
  EXPECT_EQ(d.substr(10, 2), u16(0)) << "file flags";
  EXPECT_EQ(d.substr(16, 6), u16(1) + u16(4) + u16(2)) << "key 0: position, length, flags";
  EXPECT_EQ(d.substr(32, 6), u16(5) + u16(2) + u16(3)) << "key 1";
  // Byte 14 of a key entry is the key's number, here in the entry that starts at 32.
  EXPECT_EQ(d[32 + 14], 1) << "key number";
  EXPECT_EQ(d.substr(16 + 6, 4), u32(5)) << "key 0: unique values";
  // Five records but three different values, as r1, r3 and r5 share "dd".
  EXPECT_EQ(d.substr(32 + 6, 4), u32(3)) << "key 1: aa, bb and dd";
}

TEST_F(Ops, PositionsAreStableFourByteNumbersFromOne) {
  ASSERT_EQ(get(b, 12, "", 0), 0);  // r4, the fourth inserted
  b.data_length = 4;
  ASSERT_EQ(call(22, b), 0);
  EXPECT_EQ(b.data_length, 4);
  std::uint32_t r4 = read_u32(b.data);
  EXPECT_EQ(r4, 4u);
  // The length says 0, but the buffer really has eight bytes: the four-byte position is written
  // all the same, and in an empty buffer it would hit the guard bytes.
  b.data_length = 0;
  b.data.assign(8, '\0');
  ASSERT_EQ(call(22, b), 0) << "get position does not read the data length";
  EXPECT_EQ(b.data_length, 4);
  EXPECT_EQ(read_u32(b.data), r4);
  // Deleting others and updating r4 leaves its position; a new record never takes a freed one.
  ASSERT_EQ(get(b, 5, std::string("\x80\0\0\0", 4)), 0);
  // This frees position 1, which belonged to r1. The insert that follows must get 6, one past the
  // highest used, and not the freed 1.
  ASSERT_EQ(call(4, b), 0);
  ASSERT_EQ(insert(b, rec("NEW!", "zz", "r6")), 0);
  b.data_length = 4;
  ASSERT_EQ(call(22, b), 0);
  EXPECT_EQ(read_u32(b.data), 6u);
  // Get direct takes the position from the first four bytes of the data buffer and returns the
  // record in the same buffer, which therefore needs room for all eight bytes.
  b.data = u32(r4) + std::string(4, '\0');
  b.data_length = 8;
  ASSERT_EQ(call(23, b, 1), 0);
  EXPECT_EQ(tag(), "r4");
  // Key 0 stays the same while key 1 goes from "aa" to "ee", so the record moves in key 1's order
  // but must keep its position.
  b.data = rec(std::string("\0\0\0\x01", 4), "ee", "R4");
  b.data_length = 8;
  ASSERT_EQ(call(3, b, 1), 0);
  b.data_length = 4;
  ASSERT_EQ(call(22, b), 0);
  EXPECT_EQ(read_u32(b.data), r4);
  b.data = u32(1);
  b.data_length = 4;
  EXPECT_EQ(call(23, b), 43) << "the deleted record's position holds nothing";
}

TEST_F(Ops, TransactionsAreAllOrNothing) {
  // Begin, end and abort use a block that was never opened: the transaction covers the writes made
  // through b all the same.
  RmBuffers t;
  ASSERT_EQ(call(19, t), 0);
  ASSERT_EQ(insert(b, rec("TX01", "tt", "t1")), 0);
  ASSERT_EQ(insert(b, rec("TX02", "tt", "t2")), 0);
  ASSERT_EQ(call(21, t), 0);
  EXPECT_EQ(get(b, 5, "TX01"), 4);
  ASSERT_EQ(call(19, t), 0);
  ASSERT_EQ(insert(b, rec("TX03", "tt", "t3")), 0);
  // Inside the transaction the program already sees its own insert.
  ASSERT_EQ(get(b, 5, "TX03"), 0);
  ASSERT_EQ(call(20, t), 0);
  EXPECT_EQ(get(b, 5, "TX03"), 0);
  // A new program run sees what the transaction ended, and not what it aborted.
  qx::pc::reset(machine_settings());
  RmBuffers again;
  ASSERT_EQ(open(again, "TWO.DAT"), 0);
  // Both lookups run on a newly opened block after the machine was reset, so the answers come from
  // what was stored and not from the earlier block's state.
  EXPECT_EQ(get(again, 5, "TX03"), 0);
  EXPECT_EQ(get(again, 5, "TX01"), 4);
}

}  // namespace
}  // namespace qx::testing
