// A key script played to the library's key wait: keys, the idle time-out, the end of the run.
#include <gtest/gtest.h>

#include "qx/pc.h"
#include "qx/run.h"
#include "support/testing.h"

namespace {

class HeadlessLibraryTest : public qx::testing::MachineTest {
 protected:
  void TearDown() override { qx::pc::detach_console(); }
};

TEST_F(HeadlessLibraryTest, WaitKeyTimesOutInAPauseAndTheRunEndsAfterTheScript) {
  auto& s = qx::shared();
  s.IDLE_ON = 1;
  s.IDLE_MINUTES = "5";
  s.IDLE_START = 0;
  qx::pc::use_key_script("\"a\" Ctrl+Right wait 301s");
  qx::Text key;
  qx::WAIT_KEY(key);
  EXPECT_EQ(key, "a");
  qx::WAIT_KEY(key);
  EXPECT_EQ(key, std::string("\0\x74", 2));
  EXPECT_EQ(s.KB_SHIFT, 0x04);
  EXPECT_EQ(s.KB_TIMEOUT, 0);
  qx::WAIT_KEY(key);
  EXPECT_EQ(key, "");
  EXPECT_EQ(s.KB_TIMEOUT, 1);
  EXPECT_GT(s.IDLE_START, 300);
  EXPECT_TRUE(qx::pc::key_script_done());
  EXPECT_THROW(qx::WAIT_KEY(key), qx::pc::NoMoreKeys);
}

}  // namespace
