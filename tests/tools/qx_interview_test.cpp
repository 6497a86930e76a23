// The interview program run as its users run it, on an installed tree: drive C: holds a
// program directory with the settings file, the error and help files, a questionnaire
// directory with the sample questionnaires and an answer directory. Headless runs play a key
// script and leave their last screen in a dump; the two-station test drives one program in a
// tmux session while a second one, headless, opens the same answer set.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/shell.h"
#include "support/terminal.h"
#include "support/testing.h"

namespace {

namespace fs = std::filesystem;

using qx::testing::shell_output;
using qx::testing::shell_quote;

std::string program() {
  return std::string(QX_BINARY_DIR) + "/tools/qx_interview";
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The settings file as the installer writes it: the signature line, then each setting's
// characters followed by CR, CR, LF.
std::string settings_file(const std::vector<std::string>& settings) {
  std::string bytes = "\x06\x08\x07\r\n";
  for (const std::string& s : settings) bytes += s + "\r\r\n";
  return bytes;
}

struct Session {
  int status = -1;
  std::string screen;  // the 25 rows of the last screen, one line each
  std::string err;     // what the program wrote to standard error
};

// An installed tree in a temporary folder: C:\QX30 with its files and directories.
class Interview : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.make_dir("disk/QX30/QTNDIR");
    dir_.make_dir("disk/QX30/ANSDIR");
    for (const char* f : {"QX_ERR.FIL", "QX_HLP.hlp"})
      fs::copy_file(fs::path(QX_BINARY_DIR) / "data" / f, program_dir() / f);
    for (const char* q : {"WILL.QTN", "LEASE.QTN"})
      fs::copy_file(fs::path(QX_SOURCE_DIR) / "data/questionnaires" / q,
                    program_dir() / "QTNDIR" / q);
    write_settings("C:\\QX30\\QTNDIR", "C:\\QX30\\ANSDIR");
  }

  fs::path program_dir() const { return dir_.path() / "disk/QX30"; }

  void write_settings(const std::string& questionnaires, const std::string& answers) {
    dir_.write_file(
        "disk/QX30/QX_SET.FIL",
        settings_file({questionnaires, answers, "C:\\QX30\\FORMS", "", "0", "A", "2", "0", "", "",
                       "H", "C:\\QX30", "5", "NAME", "Y", "Y", "Y", "", "Y"}));
  }

  // Runs the program headless on the key script and reads back its last screen.
  Session run(const std::string& keys, const std::string& extra = "") {
    const fs::path script = dir_.write_file("keys.txt", keys);
    const fs::path dump = dir_.path() / "screen.txt", err = dir_.path() / "err.txt";
    fs::remove(dump);
    const std::string command = program() + " --disk " +
                                shell_quote((dir_.path() / "disk").string()) +
                                " --dir 'C:\\QX30' --keys " + shell_quote(script.string()) +
                                " --screen-out " + shell_quote(dump.string()) + " " + extra +
                                " </dev/null >/dev/null 2>" + shell_quote(err.string());
    Session r;
    const int raw = std::system(command.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.err = read_file(err);
    // The dump: a line "text", 25 rows, then "attributes".
    std::istringstream in(read_file(dump));
    std::string line;
    while (std::getline(in, line) && line != "text") {
    }
    for (int row = 0; row < 25 && std::getline(in, line); ++row) r.screen += line + "\n";
    return r;
  }

  qx::testing::TempDir dir_;
};

// Keys from the main menu into WILL.QTN (the third and last of the list) and its set list.
const char* kIntoWill = "q End Enter ";

struct Answer {
  int question;       // the question's place in key order, from 1
  const char* typed;  // key-script words that answer it
  const char* shown;  // what its field shows afterwards
};

// Answers of several kinds: capitals by :CA(U), free text, a date through its mask, a one-letter
// answer, an answer spread over two rows of a six-row field, and a number.
const Answer kAnswers[] = {
    {1, "\"Mary Jones\"", "MARY JONES"},
    {2, "\"1 High Street\"", "1 High Street"},
    {4, "\"24121960\"", "24-12-1960"},
    {5, "y", "Y"},
    {10, "\"To my sister Ann Jones the sum of one thousand pounds, to my brother Tom the clock\"",
     "To my sister Ann Jones the sum of one thousand pounds, to my brother T"},
    {11, "\"2500\"", "2500"},
};

TEST_F(Interview, AnswersSavedAreAllThereWhenTheProgramStartsAgain) {
  // First run: a new set, the answers typed question by question (PgDn moves on), F10, then
  // Esc out of the questionnaire and out of the main menu.
  std::string keys = std::string(kIntoWill) + "Enter \"jones\" Enter ";
  int at = 1;
  for (const Answer& a : kAnswers) {
    if (a.question > at) keys += "PgDn*" + std::to_string(a.question - at) + " ";
    at = a.question;
    keys += std::string(a.typed) + " ";
  }
  keys += "F10 Esc Esc";
  const Session first = run(keys);
  ASSERT_EQ(first.status, 0) << first.err << first.screen;
  EXPECT_TRUE(fs::exists(program_dir() / "ANSDIR/WILL.ANS"));

  // Each answer read back in a new run: the set is listed under its name and each question
  // shows its answer.
  for (const Answer& a : kAnswers) {
    std::string back = std::string(kIntoWill) + "Down Enter ";
    if (a.question > 1) back += "PgDn*" + std::to_string(a.question - 1);
    const Session r = run(back);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.screen.find("Answer set JONES   Question " + std::to_string(a.question) + " of 16"),
              std::string::npos)
        << r.screen;
    EXPECT_NE(r.screen.find(a.shown), std::string::npos) << a.typed << "\n" << r.screen;
  }
  // The long answer runs on into the field's second row, where the first one is full.
  const Session gifts = run(std::string(kIntoWill) + "Down Enter PgDn*9");
  EXPECT_NE(gifts.screen.find("brother T        \n  om the clock "), std::string::npos)
      << gifts.screen;
}

TEST_F(Interview, TheSampleAnswerFileOfTheDistributionSetsOpens) {
  // What the sample sets carry for trying the program after an installation.
  const fs::path set = fs::path(QX_BINARY_DIR) / "samples/set525/disk2";
  fs::copy_file(set / "WILL.ANS", program_dir() / "ANSDIR/WILL.ANS");
  fs::copy_file(set / "WILL.QTN", program_dir() / "QTNDIR/WILL.QTN",
                fs::copy_options::overwrite_existing);
  const Session listed = run(kIntoWill);
  EXPECT_NE(listed.screen.find("SAMPLE"), std::string::npos) << listed.screen;
  const Session first = run(std::string(kIntoWill) + "Down Enter");
  EXPECT_NE(first.screen.find("\n  EDITH MARGARET BROWN "), std::string::npos) << first.screen;
  const Session witnesses = run(std::string(kIntoWill) + "Down Enter PgDn*15");
  EXPECT_NE(witnesses.screen.find("\n  ALICE GREEN  "), std::string::npos) << witnesses.screen;
  EXPECT_NE(witnesses.screen.find("\n  ROBERT GREEN  "), std::string::npos) << witnesses.screen;
}

TEST_F(Interview, AFieldHoldsNoMoreThanTheAnswerFileKeeps) {
  // The last question of LEASE.QTN has eight rows of 70: 560 places for an answer file that keeps
  // 501 characters of an answer. The field stops at 501 and the save goes through.
  const Session typed = run("q Enter Enter \"long\" Enter PgDn*17 \"abcdefghij\"*56 F10");
  EXPECT_NE(typed.screen.find("Saved: LONG in C:\\QX30\\ANSDIR\\LEASE.ANS"), std::string::npos)
      << typed.screen;
  EXPECT_NE(typed.screen.find("up to 501 characters"), std::string::npos) << typed.screen;
  const Session back = run("q Enter Down Enter PgDn*17");
  EXPECT_NE(back.screen.find("\n  abcdefghija" + std::string(67, ' ') + "\n"), std::string::npos)
      << back.screen;
}

TEST_F(Interview, LeavingWithoutSavingAsksAndNoKeepsTheSavedAnswers) {
  ASSERT_EQ(run(std::string(kIntoWill) + "Enter \"smith\" Enter \"Ann Smith\" F10 Esc Esc").status,
            0);
  struct Case {
    const char* keys;   // after the set is open on question 1
    const char* shown;  // question 1 in the next run
  } cases[] = {
      {"Shift+Del \"Bob\" Esc", ""},                 // the question, then the menu's end
      {"Shift+Del \"Bob\" Esc n Esc", "ANN SMITH"},  // No: nothing saved
      {"Shift+Del \"Bob\" Esc y Esc", "BOB"},        // Yes: saved
      {"Shift+Del \"Carl\" Esc Esc", "BOB"},         // Esc in the question: back to it
  };
  const Session asked = run(std::string(kIntoWill) + "Down Enter " + cases[0].keys);
  EXPECT_NE(asked.screen.find("Save the answers?"), std::string::npos) << asked.screen;
  for (std::size_t i = 1; i < std::size(cases); ++i) {
    const Session r = run(std::string(kIntoWill) + "Down Enter " + cases[i].keys);
    EXPECT_EQ(r.status, 0) << r.err;
    const Session back = run(std::string(kIntoWill) + "Down Enter");
    EXPECT_NE(back.screen.find("\n  " + std::string(cases[i].shown) + " "), std::string::npos)
        << cases[i].keys << "\n"
        << back.screen;
  }
}

TEST_F(Interview, FailuresAreShownAndNothingIsLost) {
  // A questionnaire with a stray key line and a question whose options a getter refuses (a data
  // type with no "))"), and a file that is not a questionnaire.
  dir_.write_file("disk/QX30/QTNDIR/BROKEN.QTN",
                  "Quillistrander Questionnaire Vn\r\nQTNS(3)\r\nBroken sample\r\nline 4\r\n"
                  "1\r\nFirst question\x0F\x0F:RT(ALNU):LEN(20)\r\n"
                  "x\r\n"
                  "2\r\nSecond question\x0F\x0F:DA(NUMB(D:LEN(10)\r\n");
  dir_.write_file("disk/QX30/QTNDIR/AAA.QTN", "This is not a questionnaire\r\n");

  struct Case {
    const char* name;
    const char* keys;
    const char* shown;
  } cases[] = {
      {"not a questionnaire", "q Enter", "This file is not a questionnaire"},
      {"back at the menu after it", "q Enter Enter", "Questionnaire directory  C:\\QX30\\QTNDIR"},
      {"the one loaded before is forgotten", "q End Enter Esc q Enter Enter a", "AAA.QTN"},
      {"the faulty options", "q Down Enter Enter \"b1\" Enter \"first\" PgDn",
       "Options of question 2 unusable: plain text"},
      {"the question still answered", "q Down Enter Enter \"b2\" Enter PgDn Enter \"12\"",
       "Any text (options faulty: run-time error 5)"},
      {"a set name given twice", "q Down Enter Enter \"b2\" Enter",
       "The answer set B2 exists already"},
      {"forms are not here", "f", "This program has no form templates"},
      {"nor documents", "c", "This program has no complete documents"},
      {"nor the word processor", "w", "This program has no word processor"},
  };
  for (const Case& c : cases) {
    const Session r = run(c.keys);
    EXPECT_EQ(r.status, 0) << c.name << "\n" << r.err;
    EXPECT_NE(r.screen.find(c.shown), std::string::npos) << c.name << "\n" << r.screen;
  }

  // The answers of the broken questionnaire are saved and read back, the refused one included.
  ASSERT_EQ(run("q Down Enter Enter \"b3\" Enter \"first\" PgDn Enter \"12\" F10 Esc Esc").status,
            0);
  const Session second = run("q Down Enter End Enter PgDn Enter");
  EXPECT_NE(second.screen.find("Answer set B3"), std::string::npos) << second.screen;
  EXPECT_NE(second.screen.find("\n  12 "), std::string::npos) << second.screen;
  const Session first_back = run("q Down Enter End Enter");
  EXPECT_NE(first_back.screen.find("\n  first "), std::string::npos) << first_back.screen;

  // A missing answer directory: the message names it, the menu comes back, the program ends
  // cleanly and makes nothing.
  write_settings("C:\\QX30\\QTNDIR", "C:\\QX30\\NOANS");
  const Session missing = run(kIntoWill);
  EXPECT_NE(missing.screen.find("File not found C:\\QX30\\NOANS"), std::string::npos)
      << missing.screen;
  const Session after = run(std::string(kIntoWill) + "Enter Esc");
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_NE(after.screen.find("Answer directory         C:\\QX30\\NOANS"), std::string::npos)
      << after.screen;
  EXPECT_FALSE(fs::exists(program_dir() / "NOANS"));

  // An empty questionnaire directory, and no settings file: the program directory serves.
  write_settings("C:\\QX30\\FORMS", "C:\\QX30\\ANSDIR");
  dir_.make_dir("disk/QX30/FORMS");
  EXPECT_NE(run("q").screen.find("No questionnaires (*.QTN) in C:\\QX30\\FORMS"),
            std::string::npos);
  dir_.write_file("disk/QX30/QX_SET.FIL", "C:\\QX30\\QTNDIR\r\nC:\\QX30\\ANSDIR\r\n");
  const Session unsigned_file = run("Enter");
  EXPECT_NE(unsigned_file.screen.find("Questionnaire directory  C:\\QX30 "), std::string::npos)
      << unsigned_file.screen;
  EXPECT_NE(run("").screen.find("QX_SET.FIL is not one the installer wrote"), std::string::npos);
  fs::remove(program_dir() / "QX_SET.FIL");
  const Session no_settings = run("");
  EXPECT_NE(no_settings.screen.find("File not found QX_SET.FIL"), std::string::npos)
      << no_settings.screen;
  EXPECT_NE(run("Enter").screen.find("Questionnaire directory  C:\\QX30"), std::string::npos);
}

TEST_F(Interview, CommandLine) {
  struct Case {
    const char* args;
    int status;
    const char* says;
  } cases[] = {
      {"--help", 0, "usage: qx_interview"},
      {"--colour", 2, "unknown argument '--colour'"},
      {"--answers", 2, "--answers needs a value"},
  };
  for (const Case& c : cases) {
    const std::string out =
        shell_output(program() + " " + c.args + " </dev/null 2>&1; echo \"status $?\"");
    EXPECT_NE(out.find("status " + std::to_string(c.status) + "\n"), std::string::npos)
        << c.args << "\n"
        << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << c.args << "\n" << out;
  }
  // Directories named on the command line win over the settings file.
  dir_.make_dir("disk/QX30/OTHER");
  const Session r = run("q", "--questionnaires 'C:\\QX30\\OTHER'");
  EXPECT_NE(r.screen.find("No questionnaires (*.QTN) in C:\\QX30\\OTHER"), std::string::npos)
      << r.screen;
}

// ---- Two stations: one program in a terminal holds a set, a second one opens it. ----

class TwoStations : public Interview {
 protected:
  void SetUp() override {
    if (!qx::testing::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    Interview::SetUp();
  }
  // Station one: the program in a terminal of its own, on the same tree.
  void start(qx::testing::Terminal& t) {
    t.start("env TERM=tmux-256color " + program() + " --disk " +
            shell_quote((dir_.path() / "disk").string()) + " --dir 'C:\\QX30'");
  }
};

TEST_F(TwoStations, TheSecondIsRefusedTheSetAndMayOnlyLookAtIt) {
  ASSERT_EQ(run(std::string(kIntoWill) + "Enter \"jones\" Enter \"Mary Jones\" F10 Esc Esc").status,
            0);

  // Station one opens the set and keeps it open, with a change not yet saved.
  qx::testing::Terminal one(dir_.path(), "interview");
  start(one);
  ASSERT_TRUE(one.wait_for("Ctrl+selection goes")) << one.pane();
  one.send("q End Enter");
  ASSERT_TRUE(one.wait_for("JONES")) << one.pane();
  one.send("Down Enter");
  ASSERT_TRUE(one.wait_for("Answer set JONES   Question 1 of 16")) << one.pane();
  one.send("Home X");
  ASSERT_TRUE(one.wait_for("XMARY JONES")) << one.pane();

  // Station two is told, then shown the saved answers for viewing; it cannot save them.
  const Session told = run(std::string(kIntoWill) + "Down Enter");
  EXPECT_NE(told.screen.find("The set is in use at another station: view only"), std::string::npos)
      << told.screen;
  const Session looking = run(std::string(kIntoWill) + "Down Enter Enter \"Z\" F10");
  EXPECT_NE(looking.screen.find("View only: these answers cannot be saved here"), std::string::npos)
      << looking.screen;
  const Session shown = run(std::string(kIntoWill) + "Down Enter Enter \"Z\"");
  EXPECT_NE(shown.screen.find("Answer set JONES  (view only)"), std::string::npos) << shown.screen;
  EXPECT_NE(shown.screen.find("\n  MARY JONES "), std::string::npos) << shown.screen;

  // Station one saves and leaves; then the set is free and holds station one's answer.
  one.send("F10");
  ASSERT_TRUE(one.wait_for("Saved: JONES")) << one.pane();
  one.send("Escape");
  ASSERT_TRUE(one.wait_for("Ctrl+selection goes")) << one.pane();
  const Session free = run(std::string(kIntoWill) + "Down Enter");
  EXPECT_EQ(free.screen.find("view only"), std::string::npos) << free.screen;
  EXPECT_NE(free.screen.find("\n  XMARY JONES "), std::string::npos) << free.screen;
  one.send("Escape");
}

}  // namespace
