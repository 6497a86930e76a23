// KEY_FILE_OP on the real record manager: the file created on open, keys cut and padded, the
// lookups 4 to 12 over a table of keys with high bytes (compared unsigned), walking both ways,
// insert and delete, the lock release, and the state after close.
#include <gtest/gtest.h>

#include <filesystem>

#include "qx/data.h"
#include "qx/pc.h"
#include "qx/run.h"
#include "support/testing.h"

namespace {

using qx::Int;
using qx::Text;
namespace pc = qx::pc;

Text padded(const Text& k) {
  Text t = k;
  t.resize(8, ' ');
  return t;
}

class KeyedFile : public qx::testing::RecordManagerTest {
 protected:
  Int flag = 0;

  Int op(Int code, Text& key) {
    Int status = -7;
    qx::call(37, code, key, status, flag);
    return status;
  }
  Int op(Int code, const Text& key = "") {
    Text k = key;
    return op(code, k);
  }
};

TEST_F(KeyedFile, OpeningAMissingFileCreatesItEmpty) {
  EXPECT_FALSE(std::filesystem::exists(disk.path() / "KEYS.DAT"));
  Text name = "KEYS.DAT";
  EXPECT_EQ(op(0, name), 0);
  EXPECT_EQ(name, "KEYS.DAT");
  EXPECT_TRUE(std::filesystem::exists(disk.path() / "KEYS.DAT"));
  {
    // As created: 8-byte records, page size 512, one key of 8 bytes at 1 with flags 0.
    qx::data::Buffer stat(64);
    Text position(128, ' '), file = "KEYS.DAT ";
    Int code = 0, status = -1, address = stat.address(), length = 0, number = 0;
    qx::RM_CALL(code, status, position, address, length, file, number);
    ASSERT_EQ(status, 0);
    code = 15, length = 64;
    qx::RM_CALL(code, status, position, address, length, file, number);
    ASSERT_EQ(status, 0);
    const Text b = stat.read(32);
    auto word = [&b](int at) { return std::uint8_t(b[at]) | (std::uint8_t(b[at + 1]) << 8); };
    EXPECT_EQ(word(0), 8);
    EXPECT_EQ(word(2), 512);
    EXPECT_EQ(std::uint8_t(b[4]), 1);
    EXPECT_EQ(word(10), 0);
    EXPECT_EQ(word(16), 1);
    EXPECT_EQ(word(18), 8);
    EXPECT_EQ(word(20), 0);
    code = 1;
    qx::RM_CALL(code, status, position, address, length, file, number);
  }
  EXPECT_EQ(op(11), 9);  // no first key: end of file
  EXPECT_EQ(op(2, "ONE"), 0);
  EXPECT_EQ(op(1), 0);
  EXPECT_EQ(op(0, "KEYS.DAT"), 0);  // opened again, not created again
  Text key;
  EXPECT_EQ(op(11, key), 0);
  EXPECT_EQ(key, "ONE     ");
}

TEST_F(KeyedFile, KeysAreEightCharactersAndChangeOnlyOnSuccess) {
  ASSERT_EQ(op(0, "KEYS.DAT"), 0);
  Text key = "LONGERTHANEIGHT";
  EXPECT_EQ(op(2, key), 0);
  EXPECT_EQ(key, "LONGERTH");
  key = "ABC";
  EXPECT_EQ(op(2, key), 0);
  EXPECT_EQ(key, "ABC     ");
  key = "ABC";
  EXPECT_EQ(op(2, key), 5);  // a key there already: duplicate
  EXPECT_EQ(key, "ABC");
  key = "LONGERTH-anything";
  EXPECT_EQ(op(4, key), 0);
  EXPECT_EQ(key, "LONGERTH");
  key = "ABD";
  EXPECT_EQ(op(4, key), 4);
  EXPECT_EQ(key, "ABD");
  EXPECT_EQ(op(13, key), 1);
  EXPECT_EQ(key, "ABD");
}

TEST_F(KeyedFile, LookupsOverKeysWithHighBytesCompareUnsigned) {
  ASSERT_EQ(op(0, "KEYS.DAT"), 0);
  // In unsigned order: "ALPHA" < "BRAVO" < "alpha" < "\x82t\x82" < "\xFF".
  for (const char* k : {"\x82t\x82", "alpha", "\xFF", "BRAVO", "ALPHA"}) ASSERT_EQ(op(2, k), 0);
  const struct {
    Int op;
    Text key;
    Int status;
    Text found;
  } cases[] = {
      {4, "BRAVO", 0, "BRAVO"},     {4, "BRAV", 4, ""},          {4, "\xFF", 0, "\xFF"},
      {7, "alpha", 0, "\x82t\x82"}, {7, "\x80", 0, "\x82t\x82"}, {7, "\xFF", 9, ""},
      {8, "alpha", 0, "alpha"},     {8, "b", 0, "\x82t\x82"},    {8, "\xFF!", 9, ""},
      {9, "\x82", 0, "alpha"},      {9, "ALPHA", 9, ""},         {9, "\xFF\xFF", 0, "\xFF"},
      {10, "\xFF", 0, "\xFF"},      {10, "A", 9, ""},            {10, "BRAVO", 0, "BRAVO"},
      {11, "", 0, "ALPHA"},         {12, "", 0, "\xFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "operation " << c.op << " key " << c.key);
    Text key = c.key;
    EXPECT_EQ(op(c.op, key), c.status);
    EXPECT_EQ(key, c.status == 0 ? padded(c.found) : c.key);
  }

  const std::vector<Text> order = {padded("ALPHA"), padded("BRAVO"), padded("alpha"),
                                   padded("\x82t\x82"), padded("\xFF")};
  for (bool forward : {true, false}) {
    SCOPED_TRACE(forward ? "next from the first" : "previous from the last");
    std::vector<Text> walked;
    Text key;
    Int status = op(forward ? 11 : 12, key);
    while (status == 0) {
      walked.push_back(key);
      status = op(forward ? 5 : 6, key);
    }
    EXPECT_EQ(status, 9);
    std::vector<Text> expected = order;
    if (!forward) std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(walked, expected);
  }
}

TEST_F(KeyedFile, DeleteAndLockRelease) {
  ASSERT_EQ(op(0, "KEYS.DAT"), 0);
  for (const char* k : {"ONE", "TWO", "THREE"}) ASSERT_EQ(op(2, k), 0);
  Text key = "TWO";
  flag = 0;
  EXPECT_EQ(op(3, key), 0);
  EXPECT_EQ(flag, -1);
  EXPECT_EQ(key, "TWO     ");
  EXPECT_EQ(op(4, "TWO"), 4);
  key = "FOUR";
  flag = 0;
  EXPECT_EQ(op(3, key), 4);  // not there: nothing deleted, the key as it was
  EXPECT_EQ(key, "FOUR");
  EXPECT_EQ(flag, -1);

  // The lock release works on the key the last operation left in the key buffer.
  key = "ONE";
  ASSERT_EQ(op(4, key), 0);
  flag = 0;
  EXPECT_EQ(op(14, key), 0);
  EXPECT_EQ(flag, -1);
  key = "ZZZ";
  ASSERT_EQ(op(4, key), 4);
  EXPECT_EQ(op(14, key), 4);
}

TEST_F(KeyedFile, AfterCloseTheFileIsNotOpen) {
  ASSERT_EQ(op(0, "KEYS.DAT"), 0);
  ASSERT_EQ(op(2, "KEPT"), 0);
  EXPECT_EQ(op(1), 0);
  Text key = "KEPT";
  EXPECT_EQ(op(4, key), 3);  // the record manager's "not open"
  EXPECT_EQ(key, "KEPT");
  EXPECT_EQ(op(1), 3);
}

TEST_F(KeyedFile, BeforeAnyOpenThereIsNoPositionBlock) {
  EXPECT_EQ(op(4, "KEY"), 23);
}

}  // namespace

namespace {

// The same file work through the multi-user path (int 2Fh AB), which carries every request once
// the multiplex answers.
class KeyedFileMultiUser : public KeyedFile {
 protected:
  pc::Settings machine_settings() override {
    pc::Settings s = KeyedFile::machine_settings();
    s.multi_user = true;
    return s;
  }
};

TEST_F(KeyedFileMultiUser, KeysGoInAndComeBackInOrder) {
  pc::Registers r;
  r.ax = 0xAB00;
  pc::interrupt(0x2F, r);
  ASSERT_EQ(r.al(), 0x4D);
  ASSERT_EQ(op(0, "KEYS.DAT"), 0);
  for (const char* k : {"MIKE", "ALPHA", "\xFF", "zulu"}) ASSERT_EQ(op(2, k), 0);
  std::vector<Text> walked;
  Text key;
  for (Int status = op(11, key); status == 0; status = op(5, key)) walked.push_back(key);
  const std::vector<Text> expected = {padded("ALPHA"), padded("MIKE"), padded("zulu"),
                                      padded("\xFF")};
  EXPECT_EQ(walked, expected);
  EXPECT_EQ(op(1), 0);
}

}  // namespace
