/*
 * Checks the library's numbered routines: the name behind each number, the binding entries that
 * programs reach them through, and the variables they share. A routine is called by number through
 * qx::call, which matches the count and kinds of the arguments before the routine can change them.
 * A call that cannot be made raises a RuntimeError, so the refusal tests fail if the call comes
 * back at all. The shared variables are cleared with the emulated machine, so the tests on them
 * run in a machine fixture.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <utility>

#include "qx/binding.h"
#include "qx/run.h"
#include "support/testing.h"

namespace {

TEST(ExportTable, EveryNumberHasItsName) {
  const std::pair<int, const char*> spot_checks[] = {
      {0, "LOAD_QTN"},          {1, "EDIT_FIELD"},
      {22, "PRINT_AT"},         {38, "GET_EM"},
      {44, "PAREN_VALUE"},      {57, "OPT_VALUE"},
      {74, "GET_WR"},           {75, "FIND_FILE_DIRECT"},
      {77, "SET_VIDEO_DIRECT"}, {87, "WINDOW_STORE_DIRECT"},
      {90, "DISK_INFO_DIRECT"}};
  for (auto [n, name] : spot_checks) EXPECT_STREQ(qx::export_info(n).name, name) << n;
  // A failed insert shows a name used twice. The size checked at the end ties the table to 91
  // numbers, 0 to 90.
  std::set<std::string> names;
  for (int n = 0; n < qx::kExportCount; ++n) {
    std::string name = qx::export_info(n).name;
    EXPECT_FALSE(name.empty()) << n;
    EXPECT_TRUE(names.insert(name).second) << "duplicate " << name;
  }
  EXPECT_EQ(names.size(), 91u);
}

// 77 and 90 are second numbers of 26 and 27: a program that binds the library reaches the very
// same routine, with the same arguments, through either number.
TEST(ExportTable, SecondNumbersReachTheSameRoutines) {
  const qx::BindingTable* table = qx_run_binding();
  ASSERT_NE(table, nullptr);
  for (auto [second, first] : {std::pair{77, 26}, std::pair{90, 27}}) {
    const qx::BindingEntry& a = table->entries[second];
    const qx::BindingEntry& b = table->entries[first];
    ASSERT_NE(a.invoker, nullptr) << second;
    EXPECT_EQ(a.invoker, b.invoker) << second;
    // The counts must agree before the loop runs, as it indexes both entries by the first one's
    // count.
    ASSERT_EQ(a.kind_count, b.kind_count) << second;
    for (std::size_t i = 0; i < a.kind_count; ++i) EXPECT_EQ(a.kinds[i], b.kinds[i]) << second;
  }
}

TEST(ExportTable, NumbersOutsideTheTableAreError5) {
  qx::Text t;
  // 91 is the first number past the table, whose last is 90.
  for (int n : {-1, 91, 1000}) {
    try {
      qx::call(n, t);
      ADD_FAILURE() << n;
    } catch (const qx::RuntimeError& e) {
      EXPECT_EQ(e.number(), 5) << n;
    }
  }
}

TEST(ExportTable, RoutinesNotBuiltAreError5) {
  for (int n = 0; n < qx::kExportCount; ++n) {
    if (qx::export_info(n).built) continue;
    try {
      qx::call(n);
      ADD_FAILURE() << n << " " << qx::export_info(n).name;
    } catch (const qx::RuntimeError& e) {
      EXPECT_EQ(e.number(), 5);
    }
  }
}

class SharedVariables : public qx::testing::MachineTest {};

TEST_F(SharedVariables, HaveTheirShapesAndResetWithTheMachine) {
  auto& s = qx::shared();
  EXPECT_EQ(s.COLOUR_TABLE.size(), 38u);
  EXPECT_EQ(s.SETTINGS.lower(), 1);
  EXPECT_EQ(s.SETTINGS.upper(), 19);
  EXPECT_EQ(s.WP_RECORD.size(), 621u);
  s.KEY_ESC = "\x1b";
  s.SETTINGS[13] = "5";
  qx::pc::reset();
  // The variables are fetched anew here, not read through s, which was taken before the reset.
  EXPECT_EQ(qx::shared().KEY_ESC, "");
  EXPECT_EQ(qx::shared().SETTINGS[13], "");
}

TEST(Call, RefusesWrongCountsKindsAndNumbersWithError5) {
  qx::Text line = ":EM(y)", result = "untouched", extra;
  qx::Int number = 0;
  qx::Long wide = 0;
  qx::Array<qx::Text> texts(1, 2);
  const struct {
    const char* what;
    std::function<void()> call;
  } cases[] = {
      {"one argument too few", [&] { qx::call(38, line); }},
      {"one argument too many", [&] { qx::call(38, line, result, extra); }},
      {"no arguments", [&] { qx::call(38); }},
      {"an integer where a text belongs", [&] { qx::call(38, line, number); }},
      {"an integer for the line", [&] { qx::call(38, number, result); }},
      {"a long where an integer belongs", [&] { qx::call(71, line, wide); }},
      {"a text array where a text belongs", [&] { qx::call(38, texts, result); }},
      {"a number below the table", [&] { qx::call(-1, line, result); }},
      {"a number past the table", [&] { qx::call(qx::kExportCount, line, result); }},
  };
  // The lambdas hold the variables by reference, so one line and one result serve the whole list.
  // Both must come out unchanged, or a refused call has already touched its caller's variables.
  for (const auto& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.what << ": no error";
    } catch (const qx::RuntimeError& e) {
      EXPECT_EQ(e.number(), 5) << c.what;
    }
    EXPECT_EQ(result, "untouched") << c.what;
    EXPECT_EQ(line, ":EM(y)") << c.what;
  }
}

TEST(Call, RunsTheRoutineWithTheCallersVariables) {
  qx::Text line = ":EM(y)", result;
  // The value in the brackets comes back in the caller's second variable: as a text from 38, as an
  // integer with its sign from 71.
  qx::call(38, line, result);
  EXPECT_EQ(result, "y");
  line = ":KY(-7)";
  qx::Int number = 0;
  qx::call(71, line, number);
  EXPECT_EQ(number, -7);
}

}  // namespace

namespace {

TEST_F(SharedVariables, StartUpValuesAreTheOnesEveryProgramSets) {
  qx::Shared& s = qx::shared();
  // Without the help key F1 stays empty while the other keys are set; the second call, further
  // down, fills it in.
  qx::set_start_up_values(s, /*with_help_key=*/false);
  EXPECT_EQ(s.KEY_F1, "");
  // Key texts begin with a zero byte, so the length is given: a plain literal would end there and
  // compare as empty.
  EXPECT_EQ(s.KEY_F2, qx::Text("\0<", 2));
  EXPECT_EQ(s.KEY_CTRL_PGUP, qx::Text("\0\x84", 2));
  EXPECT_EQ(s.SET_ASCII.size(), 96u);
  EXPECT_EQ(s.SET_XASCII.size(), 127u + 96u);
  // Plain char may be signed, and 128 would then read as -128.
  EXPECT_EQ(static_cast<unsigned char>(s.SET_XASCII[0]), 128);
  EXPECT_EQ(s.SET_ALPNUM, s.SET_ALPHA + "0123456789+-.,");
  EXPECT_EQ(s.SET_FILES, s.SET_ALPNUM + "$&#@!%'`()_{}/\\:");
  EXPECT_EQ(s.QTN_SEP, "\x0f\x0f");
  qx::set_start_up_values(s);
  EXPECT_EQ(s.KEY_F1, qx::Text("\0;", 2));
}

}  // namespace
