// The field lab program: a field entered from a key script, and its report.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/testing.h"

namespace {

using LabRun = qx::testing::CommandResult;

// A tool that was not built gives a default result, which the tests recognise by status -1 and
// skip. Error output is merged into out, so messages and report are searched together.
LabRun run_lab(const std::string& arguments) {
  std::filesystem::path lab = std::filesystem::path(QX_BINARY_DIR) / "tools" / "qx_field";
  if (!std::filesystem::exists(lab)) return {};
  return qx::testing::run_command("'" + lab.string() + "' " + arguments + " 2>&1");
}

// End puts the cursor on the last input, position 10. Backspace removes the digit before it,
// leaving 1231199, and the 8 goes in at position 9, giving 12311989 with the cursor back on 10. Up
// then ends the entry.
TEST(FieldLab, ReportsWhatTheEditorHandedBack) {
  qx::testing::TempDir dir;
  auto keys = dir.write_file("keys.txt", "End Backspace \"8\" Up\n");
  LabRun r = run_lab(
      "--value 12311999 --layout '(5,10,10)' --options date4u --exit Enter,Up "
      "--keys '" +
      keys.string() + "'");
  if (r.status == -1) GTEST_SKIP() << "qx_field is not built";
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("row  5:   |         12-31-1989\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("value:    \"12311989\"\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("exit key: Up\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("position: 10\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("options:  \"MASK=##'-'##'-'####\"\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("layout:   \"5,10,10,\"\n"), std::string::npos) << r.out;
}

// Numbers after the last complete group of three are no segment: they name no row, however
// large.
TEST(FieldLab, ShowsOnlyTheRowsOfCompleteGroups) {
  qx::testing::TempDir dir;
  // The script types two letters and has no ending key, so each run stops in the middle of the
  // entry.
  const std::string keys = "--keys '" + dir.write_file("keys.txt", "\"ab\"\n").string() + "' ";
  for (const std::string layout : {"(1,1,5,3,2", "(1,1,5,1e30,2", "(1,1,5,-7,2"}) {
    LabRun r = run_lab(keys + "--layout '" + layout + "'");
    if (r.status == -1) GTEST_SKIP() << "qx_field is not built";
    // The whole output is compared, so a row line printed for the leftover 3, 1e30 or -7 would
    // fail the test.
    EXPECT_EQ(r.out,
              "row  1:   |ab\n"
              "the key script ran out before the entry ended\n")
        << layout;
  }
}

TEST(FieldLab, RefusesWhatItCannotUse) {
  qx::testing::TempDir dir;
  const std::string esc = "--keys '" + dir.write_file("esc.txt", "Esc\n").string() + "' ";
  const std::string open = "--keys '" + dir.write_file("open.txt", "\"open\n").string() + "' ";
  // The cases that test another option use a readable key script, so the script itself is not what
  // gets refused. The open script lacks its closing quote, and 3x and 2.5 begin with digits but
  // are not whole numbers.
  const std::string cases[] = {esc + "--exit Nokey",  esc + "--bogus",        esc + "--position",
                               esc + "--position 3x", esc + "--position 2.5", open,
                               esc + "--layout '()'", "--keys /no/such/file"};
  for (const std::string& arguments : cases) {
    LabRun r = run_lab(arguments);
    if (r.status == -1) GTEST_SKIP() << "qx_field is not built";
    EXPECT_NE(r.status, 0) << arguments << "\n" << r.out;
    EXPECT_NE(r.out.find("qx_field: "), std::string::npos) << arguments << "\n" << r.out;
  }
}

// The lab's own arguments are checked before anything else, even before it looks for a terminal
// (there is none here): each message names the option and what it expects.
TEST(FieldLab, MessagesNameTheOptionAndWhatItExpects) {
  struct Case {
    const char* arguments;
    const char* says;
  };
  // Row 26 and length 99999 stand in properly written groups, yet get the same layout message as
  // plain garbage.
  const Case cases[] = {
      {"--layout garbage", "qx_field: --layout 'garbage': a layout is (row,column,length"},
      {"--layout '(26,1,5)'", "--layout '(26,1,5)': a layout is"},
      {"--layout '(1,1,99999)'", "--layout '(1,1,99999)': a layout is"},
      {"--exit Nope", "qx_field: no key named 'Nope' for --exit"},
      {"--position x", "qx_field: --position needs a whole number, not 'x'"},
  };
  for (const Case& c : cases) {
    // With no --keys the lab would want a terminal, and /dev/null makes sure that standard input
    // is not one.
    LabRun r = run_lab(std::string(c.arguments) + " </dev/null");
    if (r.status == -1) GTEST_SKIP() << "qx_field is not built";
    EXPECT_EQ(r.status, 2) << c.arguments << "\n" << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.arguments << "\n" << r.out;
    // A terminal complaint here would mean that the arguments were checked too late.
    EXPECT_EQ(r.out.find("not a terminal"), std::string::npos) << c.arguments << "\n" << r.out;
  }
}

}  // namespace
