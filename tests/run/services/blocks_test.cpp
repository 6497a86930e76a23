/*
 * Checks that calls 17 and 16 write and read text blocks in store 1, with store 2 as a witness
 * that must stay empty. Call 78 sets a store up first; put and get then work by block number
 * alone, and call 80, which also takes the store number, looks behind them at what was kept.
 */
#include <gtest/gtest.h>

#include "qx/run.h"
#include "support/testing.h"

namespace {

using qx::Int;
using qx::Long;
using qx::Text;

class StoreOneWrappers : public qx::testing::MachineTest {
 protected:
  static Int set_up_store(Int store, Int highest) {
    Int function = 1, result = -1;
    Long size = 20000;
    qx::call(78, function, store, size, highest, result);
    return result;
  }
  static Int put(Int number, const Text& text) {
    Text t = text;
    Int status = -1;
    qx::call(17, number, t, status);
    EXPECT_EQ(t, text);
    return status;
  }
  static Text get(Int number, Int expected_status) {
    // Starts with text in it, so an empty result shows that the call cleared the variable.
    Text text = "left over";
    Int status = -1;
    qx::call(16, number, text, status);
    EXPECT_EQ(status, expected_status) << number;
    return text;
  }
};

TEST_F(StoreOneWrappers, PutAndGetReachStoreOne) {
  ASSERT_EQ(set_up_store(1, 10), 0);
  ASSERT_EQ(set_up_store(2, 10), 0);
  // 250 characters exceed the 200 that get returns, while block 5 with exactly 200 sits on the
  // limit.
  const Text long_text(250, 'x');
  EXPECT_EQ(put(3, "question text"), 0);
  EXPECT_EQ(put(4, long_text), 0);
  EXPECT_EQ(put(5, Text(200, 'y')), 0);
  EXPECT_EQ(put(11, "past the end"), 8);

  EXPECT_EQ(get(3, 0), "question text");
  EXPECT_EQ(get(4, 0), Text(200, 'x'));  // read through 200 characters
  EXPECT_EQ(get(5, 0), Text(200, 'y'));
  EXPECT_EQ(get(6, 0), "");  // never written
  EXPECT_EQ(get(11, 8), "");

  // The long text is whole in the store; only the wrapper's read is cut.
  Text buffer(300, ' ');
  Int length = 0, store = 1, block = 4, result = -1;
  qx::call(80, length, store, block, buffer, result);
  EXPECT_EQ(length, 250);

  // Store 2 is untouched.
  store = 2;
  block = 3;
  buffer = Text(20, ' ');
  qx::call(80, length, store, block, buffer, result);
  EXPECT_EQ(length, 0);
}

TEST_F(StoreOneWrappers, WithoutStoreOneTheStatusSaysSo) {
  EXPECT_EQ(put(1, "text"), 3);
  EXPECT_EQ(get(1, 3), "");
}

}  // namespace
