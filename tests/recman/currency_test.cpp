// Currency in the position block: after insert, update and delete, with duplicates, and two
// blocks on one file.
#include <gtest/gtest.h>

#include "qx/pc.h"
#include "rm_test.h"

namespace qx::testing {
namespace {

// 4-byte records; one modifiable key with duplicates over bytes 1-2, bytes 3-4 a tag.
class Currency : public RmTest {
 protected:
  void SetUp() override {
    RmTest::SetUp();
    ASSERT_EQ(create("CUR.DAT", create_block(4, {{1, 2, 0x03}})), 0);
    ASSERT_EQ(open(b, "CUR.DAT"), 0);
    for (const char* r : {"AA01", "BB01", "DD01", "DD02", "DD03", "EE01"})
      ASSERT_EQ(insert(b, r), 0);
  }
  // The record a move lands on, or "#status".
  std::string move(RmBuffers& buf, std::uint16_t op, const std::string& key = "") {
    std::uint16_t st = get(buf, op, key);
    return st ? "#" + std::to_string(st) : buf.data.substr(0, 4);
  }
  std::string update(RmBuffers& buf, const std::string& r) {
    buf.data = r;
    buf.data_length = 4;
    std::uint16_t st = call(3, buf);
    return st ? "#" + std::to_string(st) : buf.key.substr(0, 2);
  }
  RmBuffers b;
};

TEST_F(Currency, InsertMakesTheNewRecordCurrent) {
  ASSERT_EQ(insert(b, "CC01"), 0);
  EXPECT_EQ(move(b, 6), "DD01");
  ASSERT_EQ(insert(b, "CC02"), 0);
  EXPECT_EQ(move(b, 7), "CC01");
  ASSERT_EQ(insert(b, "DD04"), 0);  // a duplicate goes after the others
  EXPECT_EQ(move(b, 7), "DD03");
  EXPECT_EQ(move(b, 6), "DD04");
  EXPECT_EQ(move(b, 6), "EE01");
}

TEST_F(Currency, UpdateKeepsTheRecordAndMovesItInTheOrder) {
  ASSERT_EQ(move(b, 5, "BB"), "BB01");
  EXPECT_EQ(update(b, "ZZ01"), "ZZ");
  EXPECT_EQ(move(b, 6), "#9") << "the record now sorts last";
  EXPECT_EQ(move(b, 7), "EE01");
  ASSERT_EQ(move(b, 5, "DD"), "DD01");
  EXPECT_EQ(update(b, "DD9X"), "DD") << "same key, new data: same place";
  EXPECT_EQ(move(b, 6), "DD02");
  b.data_length = 4;
  ASSERT_EQ(call(4, b), 0);
  EXPECT_EQ(update(b, "DD02"), "#8") << "no record is current after a delete";
}

TEST_F(Currency, DeleteKeepsTheNeighbours) {
  struct Case {
    std::string at;      // the key found by get equal
    int nexts;           // get next this many times first
    std::uint16_t then;  // the move after the delete
    std::string lands;
  };
  const Case cases[] = {
      {"BB", 0, 6, "DD01"}, {"BB", 0, 7, "AA01"}, {"DD", 1, 6, "DD03"},
      {"DD", 1, 7, "DD01"}, {"EE", 0, 6, "#9"},   {"AA", 0, 7, "#9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at + " +" + std::to_string(c.nexts) + " op " + std::to_string(c.then));
    ASSERT_NE(move(b, 5, c.at)[0], '#');
    for (int i = 0; i < c.nexts; ++i) move(b, 6);
    std::string gone = b.data.substr(0, 4);
    ASSERT_EQ(call(4, b), 0);
    EXPECT_EQ(move(b, c.then), c.lands);
    ASSERT_EQ(insert(b, gone), 0);  // back for the next case (it goes after its duplicates)
  }
}

TEST_F(Currency, TwoPositionBlocksOnOneFileAreIndependent) {
  RmBuffers other;
  ASSERT_EQ(open(other, "CUR.DAT"), 0);
  EXPECT_EQ(move(b, 12), "AA01");
  EXPECT_EQ(move(other, 13), "EE01");
  EXPECT_EQ(move(b, 6), "BB01");
  EXPECT_EQ(move(other, 7), "DD03");
  EXPECT_EQ(move(b, 6), "DD01");
  // A copy of a block carries its currency; closing one open leaves the other working.
  RmBuffers copy = other;
  ASSERT_EQ(call(1, other), 0);
  EXPECT_EQ(move(other, 6), "#3");
  EXPECT_EQ(move(copy, 6), "#3") << "a copy of a closed block is stale";
  EXPECT_EQ(move(b, 6), "DD02");
}

TEST_F(Currency, BlocksThatAreNotOursGiveStatus3) {
  ASSERT_EQ(move(b, 12), "AA01");
  RmBuffers changed = b;
  changed.block[40] ^= 1;  // a currency byte: the checksum no longer holds
  EXPECT_EQ(move(changed, 6), "#3");
  RmBuffers noise = b;
  for (std::size_t i = 0; i < noise.block.size(); ++i) noise.block[i] = char(i * 37 + 11);
  EXPECT_EQ(move(noise, 6), "#3");
  RmBuffers before_reset = b;
  qx::pc::reset(machine_settings());  // a new program run
  EXPECT_EQ(move(before_reset, 6), "#3");
  EXPECT_EQ(move(before_reset, 5, "AA"), "#3");
}

}  // namespace
}  // namespace qx::testing
