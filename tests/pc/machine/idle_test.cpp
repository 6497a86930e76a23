// A program that waits for a key on a machine with no console must not wait for ever.
#include <gtest/gtest.h>

#include "qx/pc.h"
#include "qx/run.h"
#include "support/testing.h"

namespace {

class NoConsole : public qx::testing::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    qx::pc::detach_console();
  }
};

TEST_F(NoConsole, AKeyWaitEndsAsWhenTheKeysHaveRunOut) {
  qx::Text key;
  EXPECT_THROW(qx::WAIT_KEY(key), qx::pc::NoMoreKeys);
}

TEST_F(NoConsole, PollsMoveTheClockSoTheIdleTimeOutComes) {
  auto& s = qx::shared();
  s.IDLE_ON = 1;
  s.IDLE_MINUTES = "1";
  s.IDLE_START = static_cast<qx::Single>(qx::pc::seconds_since_midnight());
  qx::Text key = "x";
  qx::WAIT_KEY(key);
  EXPECT_EQ(key, "");
  EXPECT_EQ(s.KB_TIMEOUT, 1);
  EXPECT_GE(qx::pc::seconds_since_midnight(), 60.0);
}

}  // namespace
