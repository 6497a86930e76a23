// The record manager through int 7Bh: a file created, opened, filled, read in key order and
// closed, and the calls that cannot be carried out.
#include <gtest/gtest.h>

#include "qx/pc.h"
#include "rm_test.h"

namespace qx::testing {
namespace {

// Runs the manager through whole sessions: create, open, insert, read in key order, close, unload,
// and replacing an existing file. The tests pass one RmBuffers from call to call, since its
// position block carries the open file and the current record. Where a test resets the machine, it
// calls SetUp() again by hand, because the framework runs that only once before the test body.
class Flow : public RmTest {};

TEST_F(Flow, CreateOpenInsertReadInOrderClose) {
  keyed_file();
  RmBuffers b;
  ASSERT_EQ(open(b, "KEYS.DAT"), 0);
  for (const char* k : {"DELTA   ", "ALPHA   ", "CHARLIE ", "BRAVO   "})
    ASSERT_EQ(insert(b, k), 0) << k;
  EXPECT_EQ(b.key.substr(0, 8), "BRAVO   ");  // insert hands back the key it stored

  ASSERT_EQ(get(b, 5, "CHARLIE "), 0);
  EXPECT_EQ(b.data.substr(0, 8), "CHARLIE ");
  EXPECT_EQ(b.data_length, 8);
  // Get first sets the position that the get next calls below move on from; its own key has to
  // seed the list, as the loop starts with the second record.
  ASSERT_EQ(get(b, 12, ""), 0);
  std::vector<std::string> seen{b.key.substr(0, 8)};
  while (get(b, 6, "") == 0) seen.push_back(b.key.substr(0, 8));
  // The loop stops on any nonzero status, so this repeat shows that it stopped at the end of the
  // file, and that asking again there still gives 9.
  EXPECT_EQ(get(b, 6, ""), 9);
  EXPECT_EQ(seen, (std::vector<std::string>{"ALPHA   ", "BRAVO   ", "CHARLIE ", "DELTA   "}));
  ASSERT_EQ(call(1, b), 0);
  EXPECT_EQ(get(b, 5, "ALPHA   "), 3) << "a closed block is not open";
}

TEST_F(Flow, TheFileIsADatabaseAtTheDosNamesHostPath) {
  dir.make_dir("SUB");
  ASSERT_EQ(create("SUB\\ANS.DAT", create_block(8, {{1, 8, 0}})), 0);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "SUB" / "ANS.DAT"));
  RmBuffers b;
  EXPECT_EQ(open(b, "c:\\sub\\ans.dat"), 0);
  EXPECT_EQ(open(b, "NONE.DAT"), 12);
  EXPECT_EQ(open(b, "NOSUCH\\ANS.DAT"), 12);
}

}  // namespace
}  // namespace qx::testing

namespace qx::testing {
namespace {

TEST_F(Flow, TheVectorSaysWhetherTheManagerIsLoadedAndStopUnloadsIt) {
  // The offset 0x33 in the int 7Bh vector is how a program can tell that the manager is loaded.
  EXPECT_EQ(qx::pc::get_vector(0x7B).offset, 0x33);
  keyed_file();
  RmBuffers b;
  ASSERT_EQ(open(b, "KEYS.DAT"), 0);
  RmBuffers stop;
  EXPECT_EQ(call(25, stop), 0);
  EXPECT_NE(qx::pc::get_vector(0x7B).offset, 0x33) << "no longer loaded";
  qx::pc::Settings off = machine_settings();
  off.record_manager = false;
  // The vector must also lack the mark when the settings leave the manager out, not just after a
  // stop.
  qx::pc::reset(off);
  EXPECT_NE(qx::pc::get_vector(0x7B).offset, 0x33);
  qx::pc::reset(machine_settings());
  SetUp();
  EXPECT_EQ(open(b, "KEYS.DAT", -4), 0) << "the stop closed the file: an exclusive open works";
}

}  // namespace
}  // namespace qx::testing

namespace qx::testing {
namespace {

TEST_F(Flow, CreateWithKeyNumberZeroReplacesAClosedFile) {
  keyed_file();
  RmBuffers b;
  ASSERT_EQ(open(b, "KEYS.DAT"), 0);
  ASSERT_EQ(insert(b, "OLDREC01"), 0);
  // The run ends, which closes the file.
  qx::pc::reset(machine_settings());
  SetUp();
  // Record length and key both differ from the old file, so the checks below can tell a
  // replacement from a file that was merely emptied.
  ASSERT_EQ(create("KEYS.DAT", create_block(16, {{1, 4, 0x01}})), 0);
  ASSERT_EQ(open(b, "KEYS.DAT"), 0);
  EXPECT_EQ(get(b, 12, ""), 9) << "empty: the old records are gone";
  b.data = std::string(64, '\0');
  // More than the stat call needs: 16 bytes for the file and 16 for the single key segment, 32 in
  // all.
  b.data_length = 64;
  ASSERT_EQ(call(15, b), 0);
  EXPECT_EQ(b.data.substr(0, 2), u16(16)) << "the new definition";
}

}  // namespace
}  // namespace qx::testing
