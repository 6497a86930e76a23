// ANS_FILE_OP without a record manager: what the routine does on its own before the first call
// reaches the manager (names cut and padded, flags set, unknown operations, error 9), and that
// every operation that needs the manager gets status 20 from it.
#include <gtest/gtest.h>

#include "qx/pc.h"
#include "qx/run.h"
#include "support/testing.h"

namespace {

using qx::Array;
using qx::Int;
using qx::Text;

class AnswerFileWithoutManager : public qx::testing::MachineTest {
 protected:
  Array<Text> answers{1, 10}, values{1, 10};
  Array<Int> slots{1, 10};

  Int run(Int op, Int& a, Int& b, Text& name) {
    Int status = -7;
    qx::call(36, op, a, b, name, answers, slots, values, status);
    return status;
  }
};

TEST_F(AnswerFileWithoutManager, EachOperationGivesTheStatusItsFirstCallGets) {
  const struct {
    Int op;
    Int status;  // -7: not written
  } cases[] = {{0, 20},  {1, 20},  {2, 20},  {3, 20},  {4, 20},  {5, 20},  {6, 20},
               {12, 20}, {14, 20}, {16, 20}, {17, 20}, {18, 20}, {19, 20}, {20, 20},
               {21, 20}, {22, 20}, {24, 20}, {25, -7}, {26, -7}, {7, 1},   {13, 1},
               {15, 1},  {27, 1},  {-1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    Int a = 0, b = 8;
    Text name = "SMITH";
    EXPECT_EQ(run(c.op, a, b, name), c.status);
  }
}

TEST_F(AnswerFileWithoutManager, SetNamesAreCutOrPaddedToEightAndWrittenBack) {
  const struct {
    Int op;
    const char* name;
    Text after;
  } cases[] = {
      {5, "JOHNSTONE1", "JOHNSTON"}, {5, "ABC", "ABC     "},       {2, "", "        "},
      {21, "TENLETTERS", "TENLETTE"}, {17, "B", "B       "},       {14, "x", "x       "},
      {0, "ANSWERS.DAT", "ANSWERS.DAT"},  // a file name stays as it is
      {12, "ANYTHING", Text(8, '\0')},    // the first set is looked for from 8 zero bytes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    Int a = 0, b = 8;
    Text name = c.name;
    run(c.op, a, b, name);
    EXPECT_EQ(name, c.after);
  }
}

TEST_F(AnswerFileWithoutManager, FlagsAreWorkingVariables) {
  const struct {
    Int op, a, b;
    Int a_after, b_after;
  } cases[] = {
      {3, 0, 0, -1, -1},  // a save asks for locks and keys only
      {4, 0, 0, -1, -1},  {18, 5, 5, -1, -1}, {17, 0, 0, -1, -1},
      {14, 7, 3, 0, 3},   // an unlock leaves flag A at 0
      {16, 7, 0, 0, 0},   // a B-set is never read with a lock
      {5, 7, 9, 7, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    Int a = c.a, b = c.b;
    Text name = "N";
    run(c.op, a, b, name);
    EXPECT_EQ(a, c.a_after);
    EXPECT_EQ(b, c.b_after);
  }
}

TEST_F(AnswerFileWithoutManager, ASetNameLengthOtherThanEightIsRefused) {
  for (Int op : {0, 19, 24}) {
    for (Int b : {0, 7, 9, -1}) {
      SCOPED_TRACE(testing::Message() << op << " " << b);
      Int a = 0;
      Text name = "FILE.ANS";
      EXPECT_EQ(run(op, a, b, name), 1);
    }
  }
}

TEST_F(AnswerFileWithoutManager, CopyingIntoASlotBeyondTheArraysIsError9) {
  const struct {
    Int question_slot;
    int error;
  } cases[] = {{11, 9}, {0, 9}, {3, 9}};
  slots[3] = 12;  // beyond the answers
  for (const auto& c : cases) {
    SCOPED_TRACE(c.question_slot);
    Int a = 1, b = c.question_slot;
    Text name;
    try {
      run(23, a, b, name);
      ADD_FAILURE() << "no run-time error";
    } catch (const qx::RuntimeError& e) {
      EXPECT_EQ(e.number(), c.error);
    }
  }
  Int a = 1, b = 1;  // slot 0: nothing to copy, nothing called
  Text name = "kept";
  EXPECT_EQ(run(23, a, b, name), -7);
  EXPECT_EQ(name, "kept");
}

}  // namespace
