// The dialogs demo as a user runs it: it finds the package's data files by itself, and refuses
// values it cannot show before it takes the terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/testing.h"

namespace {

namespace fs = std::filesystem;

std::string demo() {
  return "'" + (fs::path(QX_BINARY_DIR) / "tools" / "qx_dialogs_demo").string() + "'";
}

TEST(DialogsDemo, FindsTheDataFilesWithoutBeingTold) {
  qx::testing::TempDir dir;
  fs::path keys = dir.write_file("keys.txt", "Esc Esc x\n");
  fs::path dump = dir.path() / "screen.txt";
  // Started from a folder that holds none of the data files, without --data.
  auto r = qx::testing::run_command("cd '" + dir.path().string() + "' && env -u QX_DATA_DIR " +
                                    demo() + " --keys '" + keys.string() + "' --screen-out '" +
                                    dump.string() + "' 2>&1");
  EXPECT_EQ(r.status, 0) << r.out;
  std::ifstream in(dump);
  std::stringstream screen;
  screen << in.rdbuf();
  // The message box of message 53 is up when the script runs out.
  EXPECT_NE(screen.str().find("File not found REPORT.DOC"), std::string::npos) << screen.str();
  EXPECT_EQ(screen.str().find("QX_ERR.FIL) not found"), std::string::npos) << screen.str();
}

TEST(DialogsDemo, ValuesOutOfRangeAreRefused) {
  struct Case {
    std::string arguments, says;
  };
  const Case cases[] = {
      {"--part 9", "--part needs a whole number from 0 to 6, not '9'"},
      {"--part -1", "--part needs a whole number from 0 to 6"},
      {"--topic 99", "--topic needs a whole number from 0 to 47, not '99'"},
      {"--data /no/such/folder", "--data: there is no folder '/no/such/folder'"},
      {"--part abc", "--part needs a whole number"},
  };
  for (const Case& c : cases) {
    // No terminal and no key script: the arguments are looked at first all the same.
    auto r = qx::testing::run_command(demo() + " " + c.arguments + " </dev/null 2>&1");
    EXPECT_EQ(r.status, 2) << c.arguments << "\n" << r.out;
    EXPECT_NE(r.out.find("qx_dialogs_demo: " + c.says), std::string::npos)
        << c.arguments << "\n" << r.out;
  }
  // A data folder that is missing its files is found out by the program, not by the user.
  auto r = qx::testing::run_command("QX_DATA_DIR=/no/such/folder " + demo() + " </dev/null 2>&1");
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_NE(r.out.find("--data: there is no folder '/no/such/folder'"), std::string::npos) << r.out;
}

}  // namespace
