// The terminal console in a real terminal: the key tester runs in a tmux session of its own
// (a private server socket in a temporary folder, a fixed 100 x 30 window), keys are sent with
// send-keys, and what the program received is read back from the pane with capture-pane.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/shell.h"
#include "support/testing.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using qx::testing::have_tmux;
using qx::testing::shell_quote;

std::string quote(const std::string& s) {
  return shell_quote(s);
}
std::string run(const std::string& command) {
  return qx::testing::shell_output(command);
}

fs::path key_tester() {
  return fs::path(QX_BINARY_DIR) / "tools" / "qx_keys";
}

// The child of a process, found through /proc.
int child_of(int parent) {
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::ifstream stat(e.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    int ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent) return std::atoi(e.path().filename().c_str());
  }
  return 0;
}

class TmuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(fs::exists(key_tester())) << key_tester();
    base_ = "qx-keys-" + std::to_string(::getpid());
  }

  void TearDown() override {
    if (started_) run(tmux() + " kill-server");
  }

  // tmux with this test's own server and no configuration of the user's.
  std::string tmux() const {
    return "env -u TMUX TMUX_TMPDIR=" + quote(dir_.path().string()) + " tmux -L " + socket_ +
           " -f /dev/null";
  }

  // Starts a server and a session in it running the shell command, in a 100 x 30 window. Each
  // server has a socket of its own, so that one still shutting down cannot take the next.
  void start(const std::string& command) {
    socket_ = base_ + "-" + std::to_string(++servers_);
    started_ = true;
    run(tmux() + " new-session -d -x 100 -y 30 -s keys " + quote(command));
    run(tmux() + " set -s escape-time 10");
    run(tmux() + " set -s extended-keys on");
    ASSERT_TRUE(wait_for("Esc twice in a row ends.")) << screen();
  }

  // The key tester under the given TERM; "" keeps the one tmux sets.
  std::string tester_command(const std::string& term = "tmux-256color") const {
    return (term.empty() ? "" : "env TERM=" + term + " ") + quote(key_tester().string());
  }

  void send(const std::string& keys) { run(tmux() + " send-keys -t keys " + keys); }
  std::string screen() { return run(tmux() + " capture-pane -p -t keys"); }
  std::string format(const std::string& f) {
    std::string out = run(tmux() + " display -p -t keys " + quote(f));
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  // Waits a bounded time for a text to show in the pane.
  bool wait_for(const std::string& text) {
    for (auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(20ms))
      if (screen().find(text) != std::string::npos) return true;
    return false;
  }

  qx::testing::TempDir dir_;
  std::string base_;
  std::string socket_;
  int servers_ = 0;
  bool started_ = false;
};

TEST_F(TmuxTest, KeysArriveAsTheProgramsReceiveThem) {
  struct Case {
    const char* keys;  // as send-keys names them
    const char* name;  // as the tester names the BIOS key
    const char* word;
    const char* shift;
  } cases[] = {
      {"Up", "Up", "48E0h", "00h"},
      {"S-Up", "Shift+Up", "48E0h", "02h"},
      {"C-Right", "Ctrl+Right", "74E0h", "04h"},
      {"M-Left", "Alt+Left", "9B00h", "08h"},
      {"C-Home", "Ctrl+Home", "77E0h", "04h"},
      {"S-End", "Shift+End", "4FE0h", "02h"},
      {"M-PPage", "Alt+PgUp", "9900h", "08h"},
      {"C-PageDown", "Ctrl+PgDn", "76E0h", "04h"},
      {"C-IC", "Ctrl+Ins", "92E0h", "04h"},
      {"S-DC", "Shift+Del", "53E0h", "02h"},
      {"F1", "F1", "3B00h", "00h"},
      {"F5", "F5", "3F00h", "00h"},
      {"S-F5", "Shift+F5", "5800h", "02h"},
      {"C-F10", "Ctrl+F10", "6700h", "04h"},
      {"M-F4", "Alt+F4", "6B00h", "08h"},
      {"F11", "F11", "8500h", "00h"},
      {"Enter", "Enter", "1C0Dh", "00h"},
      {"C-Enter", "Ctrl+Enter", "1C0Ah", "04h"},  // modifyOtherKeys, asked for by the console
      {"C-Escape", "Ctrl+Esc", "011Bh", "04h"},
      {"BSpace", "Backspace", "0E08h", "00h"},
      {"C-BSpace", "Ctrl+Backspace", "0E7Fh", "04h"},
      {"Tab", "Tab", "0F09h", "00h"},
      {"BTab", "Shift+Tab", "0F00h", "02h"},
      {"C-Tab", "Ctrl+Tab", "9400h", "04h"},
      {"C-a", "Ctrl+A", "1E01h", "04h"},
      {"C-b", "Ctrl+B", "3002h", "04h"},
      {"M-x", "Alt+X", "2D00h", "08h"},
      {"q", "q", "1071h", "00h"},
      {"Q", "Q", "1051h", "02h"},
      {"'\\;'", ";", "273Bh", "00h"},
      {"'?'", "?", "353Fh", "02h"},
      {"'C-]' Escape", "Ctrl+Esc", "011Bh", "04h"},  // the chord
      {"'C-]' 3", "F3", "3D00h", "00h"},
      {"'C-]' s IC", "Shift+Ins", "52E0h", "02h"},  // for terminals that paste with it
      {"'C-]' ^ PPage", "Ctrl+PgUp", "84E0h", "04h"},
  };
  // tmux's own TERM, and the two that keys are most often read under.
  for (const char* term : {"", "tmux-256color", "xterm-256color"}) {
    SCOPED_TRACE(std::string("TERM ") + (*term ? term : "as tmux sets it"));
    start(tester_command(term));
    for (const auto& c : cases) {
      send(c.keys);
      std::string want = std::string("enhanced read (10h) ") + c.word;
      bool seen = wait_for(std::string("Last key: ") + c.name + "\n") && wait_for(want);
      std::string shown = screen();
      EXPECT_TRUE(seen) << "keys " << c.keys << "\n" << shown;
      EXPECT_NE(std::string::npos, shown.find(std::string("shift byte (02h) ") + c.shift))
          << "keys " << c.keys << "\n"
          << shown;
    }
    run(tmux() + " kill-server");
  }
}

TEST_F(TmuxTest, ResizeRepaintsAndTooSmallSaysSo) {
  start(tester_command());
  run(tmux() + " resize-window -t keys -x 70 -y 20");
  EXPECT_TRUE(wait_for("Terminal too small:")) << screen();
  EXPECT_TRUE(wait_for("70 x 20, needs 80 x 24.")) << screen();
  run(tmux() + " resize-window -t keys -x 100 -y 30");
  EXPECT_TRUE(wait_for("Esc twice in a row ends.")) << screen();
  EXPECT_EQ(std::string::npos, screen().find("too small")) << screen();
  // The status line stands below the screen, on row 26.
  std::istringstream rows(screen());
  std::string row;
  for (int i = 0; i < 26; ++i) std::getline(rows, row);
  EXPECT_EQ(0u, row.find("Ctrl+] then Esc=Ctrl+Esc")) << screen();
}

// The usual 80 x 24 terminal shows 24 of the 25 rows, following what changes, and says which;
// a terminal too small for them takes no keys at all.
TEST_F(TmuxTest, TwentyFourRowsFollowTheScreenAndKeysWaitForAScreen) {
  start(tester_command());
  run(tmux() + " resize-window -t keys -x 80 -y 24");
  EXPECT_TRUE(wait_for("Rows 1-24 of 25 shown (the terminal has 24): Ctrl+] Down shows row 25."))
      << screen();
  EXPECT_NE(std::string::npos, screen().find("Esc twice in a row ends.")) << screen();
  send("a");  // the count on row 25 changes, the title on row 1 does not
  EXPECT_TRUE(wait_for("Rows 2-25 of 25 shown")) << screen();
  EXPECT_TRUE(wait_for(" 1 key")) << screen();
  send("C-] Up");  // and back by hand
  EXPECT_TRUE(wait_for("Rows 1-24 of 25 shown")) << screen();
  EXPECT_TRUE(wait_for("Esc twice in a row ends.")) << screen();

  run(tmux() + " resize-window -t keys -x 70 -y 20");
  EXPECT_TRUE(wait_for("Keys typed meanwhile are ignored.")) << screen();
  send("b");
  std::this_thread::sleep_for(200ms);
  run(tmux() + " resize-window -t keys -x 100 -y 30");
  EXPECT_TRUE(wait_for("Esc twice in a row ends.")) << screen();
  send("c");
  EXPECT_TRUE(wait_for("2 keys")) << screen();  // b never reached the program
}

TEST_F(TmuxTest, ChordSwapsTheDisketteAndTheStatusLineSaysSo) {
  fs::path one = dir_.make_dir("disk1"), two = dir_.make_dir("disk2");
  start("env QX_DRIVE_A=" + quote(one.string() + ";" + two.string()) + " " + tester_command());
  send("C-]");
  EXPECT_TRUE(wait_for("Ctrl+] Esc/Enter/Tab/Bksp=Ctrl C=Break 1-0=F1-F10 S/^=Shift/Ctrl"))
      << screen();
  send("a");
  EXPECT_TRUE(wait_for("Drive A: diskette 2 of 2 is in (disk2).")) << screen();
  send("C-] a");
  EXPECT_TRUE(wait_for("Drive A: diskette 1 of 2 is in (disk1).")) << screen();
  send("C-] b");
  EXPECT_TRUE(wait_for("Drive B: there is no such drive.")) << screen();
  EXPECT_TRUE(wait_for(" 0 keys")) << screen();  // none of it reached the program
}

// After the program ends, by its own exit or by a signal, the shell that ran it finds the
// terminal as it was: line editing and echo on, the normal screen, the cursor shown.
TEST_F(TmuxTest, TerminalIsRestoredHoweverTheProgramEnds) {
  struct Case {
    const char* how;
    int signal;  // 0: Esc twice
  } cases[] = {{"Esc twice", 0}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGSEGV", SIGSEGV}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    start("sh -c " + quote(tester_command() + "; echo \"status $?\"; stty -a; sleep 60"));
    if (c.signal) {
      int shell = std::atoi(format("#{pane_pid}").c_str());
      int tester = 0;
      for (int i = 0; i < 100 && !tester; ++i, std::this_thread::sleep_for(20ms))
        tester = child_of(shell);
      ASSERT_NE(0, tester);
      ::kill(tester, c.signal);
    } else {
      send("Escape");
      ASSERT_TRUE(wait_for("Esc again to end.")) << screen();
      send("Escape");
    }
    ASSERT_TRUE(wait_for("status ")) << screen();
    std::string shown = screen();
    if (!c.signal) {
      EXPECT_NE(std::string::npos, shown.find("status 0")) << shown;
    }
    std::istringstream words(shown);
    std::set<std::string> flags{std::istream_iterator<std::string>(words), {}};
    for (const char* flag : {"icanon", "echo", "isig", "ixon", "icrnl", "opost"})
      EXPECT_TRUE(flags.count(flag)) << flag << "\n" << shown;
    EXPECT_EQ(std::string::npos, shown.find("qx_keys: every key")) << shown;
    EXPECT_EQ("0", format("#{alternate_on}"));
    EXPECT_EQ("1", format("#{cursor_flag}"));
    run(tmux() + " kill-server");
  }
}

}  // namespace
