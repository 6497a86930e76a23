#include <gtest/gtest.h>

#include <set>
#include <string>

#include "qx/run.h"
#include "support/testing.h"

namespace {

TEST(ExportTable, EveryNumberHasItsName) {
  const std::pair<int, const char*> spot_checks[] = {
      {0, "LOAD_QTN"},   {1, "EDIT_FIELD"},        {22, "PRINT_AT"},       {38, "GET_EM"},
      {44, "PAREN_VALUE"}, {57, "OPT_VALUE"},      {74, "GET_WR"},         {75, "FIND_FILE_DIRECT"},
      {77, "SET_VIDEO_DIRECT"}, {87, "WINDOW_STORE_DIRECT"}, {90, "DISK_INFO_DIRECT"}};
  for (auto [n, name] : spot_checks) EXPECT_STREQ(qx::export_info(n).name, name) << n;
  std::set<std::string> names;
  for (int n = 0; n < qx::kExportCount; ++n) {
    std::string name = qx::export_info(n).name;
    EXPECT_FALSE(name.empty()) << n;
    EXPECT_TRUE(names.insert(name).second) << "duplicate " << name;
  }
  EXPECT_EQ(names.size(), 91u);
}

TEST(ExportTable, NumbersOutsideTheTableAreError5) {
  qx::Text t;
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
  EXPECT_EQ(qx::shared().KEY_ESC, "");
  EXPECT_EQ(qx::shared().SETTINGS[13], "");
}

}  // namespace
