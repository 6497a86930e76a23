// A whole installation from the sample distribution sets the build makes, as a person makes
// it: headless from key scripts (both sets, the diskette swapped), and in a real terminal (a
// tmux session of its own) with the swap chord. Afterwards every file on the host is checked
// byte for byte: the hard disk as the installation leaves it, and the diskettes untouched.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "ins/copy_screens.h"
#include "support/shell.h"
#include "support/terminal.h"

namespace ins_test {
namespace {

using namespace std::chrono_literals;

// The settings file for the sample word processor no. 3 in C:\WP51 and the default plan.
std::string expected_settings() {
  const char* values[19] = {"C:\\QX30\\QTNDIR",
                            "C:\\QX30\\ANSDIR",
                            "C:\\WP51\\FORMS",
                            "C:\\WP51",
                            "3",
                            "A",
                            "2",
                            "51",
                            "WPF51.EXE",
                            "",
                            "H",
                            "C:\\QX30",
                            "5",
                            "NAME",
                            "Y",
                            "Y",
                            "Y",
                            "",
                            "Y"};
  std::string file = "\x06\x08\x07\r\n";
  for (const char* v : values) file += std::string(v) + "\r\r\n";
  return file;
}

std::string expected_batch() {
  return "ECHO OFF\r\nC:\r\ncd C:\\QX30\r\nIF NOT EXIST QX_PAK1.EXE GOTO LEAVE\r\n"
         "IF NOT EXIST QX_PAK2.EXE GOTO LEAVE\r\nUNPACK /C/P=QX_PAK1.EXE\r\n"
         "QX_PAK1 -o > NUL\r\nDEL QX_PAK1.EXE\r\nUNPACK /RS /C/P=QX_PAK2.EXE\r\n"
         "QX_PAK2 -o > NUL\r\nQX_SHL /C\r\n:LEAVE\r\nDEL CHANGE.BAT\r\n";
}

// The hard disk after the installation: the word processor that was there, its forms
// directory, the plan's directories, the copied files as on the diskettes, the two files
// written.
std::map<std::string, std::string> expected_hard_disk(const std::vector<fs::path>& diskettes,
                                                      const std::string& word_processor) {
  std::map<std::string, std::string> files = {
      {"WP51/", ""},
      {"WP51/WPF51.EXE", word_processor},
      {"WP51/FORMS/", ""},
      {"QX30/", ""},
      {"QX30/QTNDIR/", ""},
      {"QX30/ANSDIR/", ""},
      {"QX30/SAMPLE/", ""},
      {"QX30/QX_SET.FIL", expected_settings()},
      {"QX30/CHANGE.BAT", expected_batch()},
  };
  for (const std::string& name : kSet35)
    for (const fs::path& d : diskettes)
      if (fs::exists(d / name)) files["QX30/" + name] = read_file(d / name);
  return files;
}

// A copy of a sample set: the installation reads it only, and the copy shows that it does.
std::vector<fs::path> copy_set(const Installation& inst, const std::string& set,
                               const std::vector<std::string>& diskettes) {
  std::vector<fs::path> folders;
  for (const std::string& d : diskettes) {
    const fs::path to = inst.dir().path() / "set" / d;
    fs::create_directories(to);
    fs::copy(sample_sets() / set / d, to, fs::copy_options::recursive);
    folders.push_back(to);
  }
  return folders;
}

const std::string kWordProcessor = "WPF51.EXE - a word processor's program file\r\n";

void put_word_processor(const Installation& inst) {
  fs::create_directories(inst.hard_disk() / "WP51");
  std::ofstream(inst.hard_disk() / "WP51" / "WPF51.EXE", std::ios::binary) << kWordProcessor;
}

// Entry 3 of the sample list, its drive and directory, the default plan.
constexpr const char* kChoices = "Enter Enter Right Down Enter c Enter \"WP51\" Enter Enter";

TEST(EndToEnd, BothSampleSetsInstallHeadlessAndAgainOverTheFirst) {
  struct Case {
    const char* set;
    std::vector<std::string> diskettes;
    const char* after;  // keys after the plan is accepted
  };
  const Case cases[] = {
      {"set35", {""}, ""},
      {"set525", {"disk1", "disk2"}, " swap A Enter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    Installation inst;
    const std::vector<fs::path> disks = copy_set(inst, c.set, c.diskettes);
    std::string drive_a;
    for (const fs::path& d : disks) drive_a += (drive_a.empty() ? "" : ";") + d.string();
    inst.env["QX_DRIVE_A"] = drive_a;
    put_word_processor(inst);
    const auto diskettes_before = tree(inst.dir().path() / "set");
    for (int pass = 1; pass <= 2; ++pass) {
      SCOPED_TRACE("pass " + std::to_string(pass));
      RunResult r = inst.run(std::string(kChoices) + c.after);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_SCREEN(r, completed(kColour, 7));
      EXPECT_TRUE(tree(inst.hard_disk()) == expected_hard_disk(disks, kWordProcessor));
      EXPECT_TRUE(tree(inst.dir().path() / "set") == diskettes_before);
    }
  }
}

// --- in a terminal --------------------------------------------------------------------------

using qx::testing::shell_quote;
using qx::testing::Terminal;

TEST(EndToEnd, APersonInstallsTheDisketteSetInATerminal) {
  if (!qx::testing::have_tmux()) GTEST_SKIP() << "tmux is not installed";
  Installation inst;
  const std::vector<fs::path> disks = copy_set(inst, "set525", {"disk1", "disk2"});
  put_word_processor(inst);
  const fs::path screen = inst.dir().path() / "final-screen.txt";
  const fs::path status = inst.dir().path() / "status.txt";
  const std::string command =
      "QX_DRIVE_A=" + shell_quote(disks[0].string() + ";" + disks[1].string()) +
      " QX_DRIVE_C=" + shell_quote(inst.hard_disk().string()) + " QX_DEFAULT_DRIVE=A " +
      shell_quote(installer_program().string()) + " --screen-out " + shell_quote(screen.string()) +
      "; echo $? > " + shell_quote(status.string()) + "; sleep 60";
  Terminal t(inst.dir().path(), "install");
  t.start(command);
  ASSERT_TRUE(t.wait_for("Press any key...")) << t.pane();
  t.send("Enter");
  ASSERT_TRUE(t.wait_for("DISPLAY TYPE")) << t.pane();
  t.send("Enter");
  ASSERT_TRUE(t.wait_for("S E L E C T")) << t.pane();
  t.send("Right Down Enter");
  ASSERT_TRUE(t.wait_for("Valid drives are: C")) << t.pane();
  t.send("c Enter");
  ASSERT_TRUE(t.wait_for("Enter the path name")) << t.pane();
  t.send("W P 5 1 Enter");
  ASSERT_TRUE(t.wait_for("EDIT DIRECTORIES")) << t.pane();
  t.send("Enter");
  ASSERT_TRUE(t.wait_for("Insert your Quillistrander distribution disk #2 into drive A:"))
      << t.pane();
  EXPECT_NE(t.pane().find("Total: 6 file(s) copied"), std::string::npos) << t.pane();
  // The diskette swap is the terminal's chord, then any key.
  t.send("C-]");
  t.send("A");
  ASSERT_TRUE(t.wait_for("diskette 2 of 2")) << t.pane();
  t.send("Enter");
  for (int i = 0; i < 400 && !fs::exists(status); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(fs::exists(status)) << t.pane();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(read_file(status), "0\n");
  qx::pc::Screen final_screen = qx::pc::parse_dump(read_file(screen));
  EXPECT_TRUE(same_screen(final_screen, completed(kColour, 7).screen));
  EXPECT_TRUE(tree(inst.hard_disk()) == expected_hard_disk(disks, kWordProcessor));
  for (const fs::path& d : disks) {
    const std::string set_folder = d.filename().string();
    EXPECT_TRUE(tree(d) == tree(sample_sets() / "set525" / set_folder)) << set_folder;
  }
}

}  // namespace
}  // namespace ins_test
