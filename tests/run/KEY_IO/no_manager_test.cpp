// KEY_FILE_OP without a record manager: every operation that needs it gets status 20 and leaves
// the key as it was; the others are status 1.
#include <gtest/gtest.h>

#include "qx/pc.h"
#include "qx/run.h"
#include "support/testing.h"

namespace {

using qx::Int;
using qx::Text;

class KeyedFileWithoutManager : public qx::testing::MachineTest {};

TEST_F(KeyedFileWithoutManager, StatusesAndTheKeyLeftAlone) {
  const struct {
    Int op, status, flag_after;
  } cases[] = {{0, 20, 5},  {1, 20, 5},  {2, 20, 5},  {3, 20, -1}, {4, 20, 5},  {8, 20, 5},
               {12, 20, 5}, {14, 20, -1}, {13, 1, 5}, {15, 1, 5},  {-2, 1, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    Int op = c.op, status = -7, flag = 5;
    Text key = "KEY";
    qx::call(37, op, key, status, flag);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(flag, c.flag_after);
    EXPECT_EQ(key, "KEY");
  }
}

}  // namespace
