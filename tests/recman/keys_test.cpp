// Key kinds from the create block: descending, case-insensitive, null, segmented and long
// keys, and variable-length records.
#include <gtest/gtest.h>

#include "qx/pc.h"
#include "rm_test.h"

namespace qx::testing {
namespace {

class Keys : public RmTest {
 protected:
  // The first bytes of each record in the order of a key, from get first (or last) on.
  std::string walk(RmBuffers& b, int key, std::size_t show, bool backwards = false,
                   std::size_t room = 512) {
    std::string seen;
    for (std::uint16_t st = get(b, backwards ? 13 : 12, "", key, room); st == 0;
         st = get(b, backwards ? 7 : 6, "", key, room))
      seen += b.data.substr(0, show) + " ";
    return seen;
  }
};

TEST_F(Keys, KindsOfKeysOrderAsTheirFlagsSay) {
  // 8-byte records: key 0 descending over 1-2; key 1 case-insensitive over 3-4, duplicates;
  // key 2 null (zero bytes) over 5-6; key 3 segmented, 8 then 1-2.
  ASSERT_EQ(create("KINDS.DAT",
                   create_block(
                       8, {{1, 2, 0x40}, {3, 2, 0x401}, {5, 2, 0x09}, {8, 1, 0x11}, {1, 2, 0x01}})),
            0);
  RmBuffers b;
  ASSERT_EQ(open(b, "KINDS.DAT"), 0);
  for (std::string r : {"AAbbXX1z", "CCBBYY2y", "BBaa@@3y", "DDzz@@4x"}) {
    for (char& c : r) c = c == '@' ? '\0' : c;
    ASSERT_EQ(insert(b, r), 0);
  }
  EXPECT_EQ(walk(b, 0, 2), "DD CC BB AA ");
  EXPECT_EQ(walk(b, 1, 2), "BB AA CC DD ") << "aa, bb = BB, zz";
  EXPECT_EQ(walk(b, 2, 2), "AA CC ") << "records with a null key are not in it";
  EXPECT_EQ(walk(b, 3, 2), "DD BB CC AA ") << "x DD, y BB, y CC, z AA";
  EXPECT_EQ(walk(b, 3, 2, true), "AA CC BB DD ");
  ASSERT_EQ(get(b, 5, "BB", 1), 0) << "found whatever the case";
  EXPECT_EQ(b.key.substr(0, 2), "bb") << "and the key comes back as stored";
  b.data = std::string(128, '\0');
  b.data_length = 128;
  ASSERT_EQ(call(15, b), 0);
  EXPECT_EQ(read_u32(b.data, 6), 4u) << "the null key leaves no record out of the file";
  EXPECT_EQ(b.data[4], 4) << "four keys, five segments";
  EXPECT_EQ(b.data_length, 16 * 6);
  // Each key's count of different values, in every segment spec of it.
  EXPECT_EQ(read_u32(b.data, 16 + 6), 4u);
  EXPECT_EQ(read_u32(b.data, 32 + 6), 3u) << "aa, bb = BB, zz";
  EXPECT_EQ(read_u32(b.data, 48 + 6), 2u) << "records a null key leaves out are not counted";
  EXPECT_EQ(read_u32(b.data, 64 + 6), 4u);
  EXPECT_EQ(read_u32(b.data, 80 + 6), 4u);
}

TEST_F(Keys, LongKeysKeepTheirCurrency) {
  // A 200-byte key: more than the position block can hold of it.
  ASSERT_EQ(create("LONG.DAT", create_block(210, {{1, 200, 0x01}})), 0);
  RmBuffers b;
  b.key = std::string(255, ' ');
  ASSERT_EQ(open(b, "LONG.DAT"), 0);
  b.key = std::string(255, ' ');
  for (char c : std::string("DBCA"))
    ASSERT_EQ(insert(b, std::string(199, 'k') + c + std::string(10, c)), 0);
  b.key = std::string(255, ' ');
  std::string seen;
  for (std::uint16_t st = get(b, 12, "", 0, 512); st == 0; st = get(b, 6, "", 0, 512))
    seen += b.data[199];
  EXPECT_EQ(seen, "ABCD");
  ASSERT_EQ(get(b, 7, "", 0, 512), 0);
  EXPECT_EQ(b.data[199], 'C');
}

TEST_F(Keys, VariableLengthRecordsKeepTheirLength) {
  ASSERT_EQ(create("VAR.DAT", create_block(8, {{1, 4, 0}}, 0, 0x01)), 0);
  RmBuffers b;
  ASSERT_EQ(open(b, "VAR.DAT"), 0);
  ASSERT_EQ(insert(b, "LONG" + std::string(300, 'x')), 0);
  ASSERT_EQ(insert(b, "SHRTabcd"), 0);
  EXPECT_EQ(insert(b, "TINY"), 22) << "shorter than the fixed part";
  ASSERT_EQ(get(b, 5, "LONG"), 0);
  EXPECT_EQ(b.data_length, 304);
  EXPECT_EQ(b.data.substr(0, 304), "LONG" + std::string(300, 'x'));
  EXPECT_EQ(get(b, 5, "LONG", 0, 100), 22) << "a buffer shorter than this record";
  ASSERT_EQ(get(b, 5, "SHRT", 0, 100), 0);
  EXPECT_EQ(b.data_length, 8);
}

TEST_F(Keys, BlankTruncationDropsTrailingBlanksOfTheVariablePart) {
  struct Case {
    std::uint16_t file_flags;
    std::string record;
    std::uint16_t read_back;  // the data length a get gives
  };
  const Case cases[] = {
      {0x03, "AAAAxy   ", 6},                    // variable, truncated
      {0x03, "BBBB" + std::string(20, ' '), 4},  // down to the fixed part, never into it
      {0x03, "CC  " + std::string(6, ' '), 4},   // blanks of the fixed part stay
      {0x03, "DDDD x y ", 8},                    // inner blanks stay
      {0x01, "EEEExy   ", 9},                    // variable without truncation keeps them
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    ASSERT_EQ(create("TRUNC.DAT", create_block(4, {{1, 4, 0}}, 0, c.file_flags)), 0);
    RmBuffers b;
    ASSERT_EQ(open(b, "TRUNC.DAT"), 0);
    ASSERT_EQ(insert(b, c.record), 0);
    ASSERT_EQ(get(b, 5, c.record.substr(0, 4)), 0);
    EXPECT_EQ(b.data_length, c.read_back);
    EXPECT_EQ(b.data.substr(0, c.read_back), c.record.substr(0, c.read_back));
    // An update is kept the same way: three blanks more go too, or stay without truncation.
    b.data = c.record + "   ";
    b.data_length = std::uint16_t(b.data.size());
    ASSERT_EQ(call(3, b), 0);
    ASSERT_EQ(get(b, 5, c.record.substr(0, 4)), 0);
    EXPECT_EQ(b.data_length, c.read_back + ((c.file_flags & 0x02) ? 0 : 3));
    ASSERT_EQ(call(1, b), 0);
  }
}

}  // namespace
}  // namespace qx::testing
