// The terminal console on a pseudo-terminal: keys typed on the other side reach the program
// through int 16h, one at a time with their shift byte, and the terminal is given back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pc/bios/bda.h"
#include "pc/console/terminal.h"
#include "pc/machine.h"
#include "qx/program.h"
#include "support/testing.h"

namespace qx::pc {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A pseudo-terminal whose far side a thread keeps reading, so the console never blocks on it.
// The thread may start later, for a test that forks first (a child forked while another thread
// holds the allocator's lock would wait for it for ever).
class Pty {
 public:
  explicit Pty(bool read_now = true) {
    winsize ws{};
    ws.ws_row = 30;
    ws.ws_col = 100;
    if (::openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) std::abort();
    if (read_now) start_reading();
  }

  void start_reading() {
    reader_ = std::thread([this] {
      char buf[4096];
      while (!stop_) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, 10) <= 0) continue;
        ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0) continue;
        std::lock_guard<std::mutex> lock(mutex_);
        output_.append(buf, std::size_t(n));
      }
    });
  }
  ~Pty() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }

  int slave() const { return slave_; }
  void type(const std::string& bytes) {
    ASSERT_EQ(ssize_t(bytes.size()), ::write(master_, bytes.data(), bytes.size()));
  }
  std::string output() {
    std::lock_guard<std::mutex> lock(mutex_);
    return output_;
  }
  // The window takes a new size, and the program hears of it as from the terminal.
  void resize(int rows, int cols) {
    winsize ws{};
    ws.ws_row = std::uint16_t(rows);
    ws.ws_col = std::uint16_t(cols);
    ASSERT_EQ(0, ::ioctl(master_, TIOCSWINSZ, &ws));
    ::raise(SIGWINCH);
  }
  // The terminal hangs up: the console's side reads end of file.
  void hang_up() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    ::close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1, slave_ = -1;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string output_;
};

class TerminalConsoleTest : public qx::testing::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    ::setenv("TERM", "xterm-256color", 1);
    ASSERT_EQ(0, ::tcgetattr(pty_.slave(), &before_));
    auto console = std::make_unique<TerminalConsole>(pty_.slave(), pty_.slave());
    console_ = console.get();
    machine().set_console(std::move(console));
  }
  void TearDown() override { machine().set_console(nullptr); }

  std::uint16_t read_key() {
    Registers r;
    r.ax = 0x1000;
    interrupt(0x16, r);
    return r.ax;
  }
  std::uint8_t shift_byte() {
    Registers r;
    r.ax = 0x0200;
    interrupt(0x16, r);
    return r.al();
  }
  // Polls as a program waiting in a key loop does, for about ms milliseconds.
  bool poll_for(int ms) {
    for (auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
         std::chrono::steady_clock::now() < end;) {
      Registers r;
      r.ax = 0x1100;
      interrupt(0x16, r);
      if (!r.zf) return true;
    }
    return false;
  }

  Pty pty_;
  termios before_{};
  TerminalConsole* console_ = nullptr;
};

TEST_F(TerminalConsoleTest, APasteLongerThanTheBiosBufferArrivesWholeAndInOrder) {
  std::string text = "The quick brown fox jumps over the lazy dog 0123456789";
  pty_.type("\x1b[200~" + text + "\x1b[201~");
  std::string got;
  for (std::size_t i = 0; i < text.size(); ++i) got += char(read_key() & 0xFF);
  EXPECT_EQ(text, got);
  EXPECT_FALSE(poll_for(50));
}

TEST_F(TerminalConsoleTest, EachKeyComesWithItsShiftByteWhichIsReleasedAfterwards) {
  pty_.type("\x1b[1;5Cx\x1b[Z");
  EXPECT_EQ(0x74E0, read_key());
  EXPECT_EQ(0x04, shift_byte() & 0x0F);  // the next key is not in the buffer yet
  EXPECT_EQ(0x2D78, read_key());
  EXPECT_EQ(0x00, shift_byte() & 0x0F);
  EXPECT_EQ(0x0F00, read_key());
  EXPECT_EQ(0x02, shift_byte() & 0x0F);
  poll_for(TerminalConsole::kReleaseMs + 100);
  EXPECT_EQ(0x00, shift_byte() & 0x0F);
}

TEST_F(TerminalConsoleTest, KeysLeaveTheLockStatesAsTheProgramSetThem) {
  FarPtr flags{bda::kSegment, bda::kShiftFlags1};
  machine().memory.write8(flags, 0xC0);  // Caps Lock and Insert on
  pty_.type("\x1b[1;2A");
  EXPECT_EQ(0x48E0, read_key());
  EXPECT_EQ(0xC2, shift_byte());
  pty_.type(
      "\x1d"
      "c");
  EXPECT_EQ(0x0000, read_key());  // Ctrl+Break
  EXPECT_EQ(0xC4, shift_byte());
  poll_for(TerminalConsole::kReleaseMs + 100);
  EXPECT_EQ(0xC0, shift_byte());
}

TEST_F(TerminalConsoleTest, CtrlBreakGoesBeforeKeysTypedAhead) {
  pty_.type(
      "abc\x1d"
      "c");
  ASSERT_TRUE(poll_for(500));
  EXPECT_EQ(0x0000, read_key());
  EXPECT_NE(0, machine().memory.read8(FarPtr{bda::kSegment, bda::kBreakFlag}) & 0x80);
  EXPECT_FALSE(poll_for(50));
}

TEST_F(TerminalConsoleTest, ScreenIsShownAndTheTerminalGivenBack) {
  poke16(video_segment(), 0, 0x1E41);  // a yellow-on-blue A at row 1, column 1
  poll_for(50);
  std::string out = pty_.output();
  EXPECT_NE(std::string::npos, out.find("\x1b[?1049h")) << "the alternate screen";
  EXPECT_NE(std::string::npos, out.find("\x1b[?2004h")) << "bracketed paste";
  EXPECT_NE(std::string::npos, out.find("\x1b[>4;1m")) << "modifyOtherKeys";
  EXPECT_NE(std::string::npos, out.find("\x1b[93;44mA"));
  EXPECT_NE(std::string::npos, out.find("Ctrl+] then Esc=Ctrl+Esc")) << "the status line";
  termios raw{};
  ASSERT_EQ(0, ::tcgetattr(pty_.slave(), &raw));
  EXPECT_EQ(0u, raw.c_lflag & (ICANON | ECHO | ISIG));

  machine().set_console(nullptr);
  std::this_thread::sleep_for(50ms);
  out = pty_.output();
  std::size_t modes_off = out.rfind("\x1b[?2004l\x1b[>4m");
  ASSERT_NE(std::string::npos, modes_off);
  EXPECT_NE(std::string::npos, out.find("\x1b[?25h", modes_off)) << "the cursor shown";
  EXPECT_NE(std::string::npos, out.find("\x1b[?1049l", modes_off)) << "the normal screen";
  termios after{};
  ASSERT_EQ(0, ::tcgetattr(pty_.slave(), &after));
  EXPECT_EQ(before_.c_lflag, after.c_lflag);
  EXPECT_EQ(before_.c_iflag, after.c_iflag);
  EXPECT_EQ(before_.c_oflag, after.c_oflag);
}

TEST_F(TerminalConsoleTest, ARecordingHoldsWhatTheTerminalWasSent) {
  qx::testing::TempDir dir;
  fs::path cast = dir.path() / "session.cast";
  console_->record_to(cast.string());
  poke16(video_segment(), 0, 0x1E41);
  poll_for(50);
  std::ifstream in(cast);
  std::string header, first;
  std::getline(in, header);
  std::getline(in, first);
  EXPECT_EQ(0u, header.find("{\"version\": 2, \"width\": 100, \"height\": 30, \"timestamp\": "))
      << header;
  EXPECT_NE(std::string::npos, header.find("\"env\": {\"TERM\": \"xterm-256color\"}}")) << header;
  // A whole screen first, then what followed.
  EXPECT_EQ(0u, first.find("[0.")) << first;
  EXPECT_NE(std::string::npos, first.find("\"o\", \"\\u001b[0m\\u001b[H\\u001b[2J")) << first;
  EXPECT_NE(std::string::npos, first.find("\\u001b[93;44mA")) << first;
  EXPECT_NE(std::string::npos, pty_.output().find("\x1b[93;44mA"));
  // A new size is recorded, then the whole screen again at that size.
  pty_.resize(28, 90);
  poll_for(50);
  std::string rest, line;
  while (std::getline(in, line)) rest += line + "\n";
  std::size_t resized = rest.find(", \"r\", \"90x28\"]\n");
  ASSERT_NE(std::string::npos, resized) << rest;
  EXPECT_NE(std::string::npos, rest.find("\\u001b[2J", resized)) << rest;
}

TEST_F(TerminalConsoleTest, AHungUpTerminalEndsTheRun) {
  pty_.hang_up();
  EXPECT_THROW(read_key(), NoMoreKeys);
}

// A program started on the terminal that ends with an error no one catches: the terminal is
// given back first, then the message names the program and the error.
TEST(TerminalStartup, AnUncaughtErrorRestoresTheTerminalBeforeItsMessage) {
  Pty pty(false);
  termios before{};
  ASSERT_EQ(0, ::tcgetattr(pty.slave(), &before));
  int err[2];
  ASSERT_EQ(0, ::pipe(err));
  pid_t child = ::fork();
  ASSERT_NE(-1, child);
  if (child == 0) {
    ::dup2(pty.slave(), 0);
    ::dup2(pty.slave(), 1);
    ::dup2(err[1], 2);
    ::setenv("TERM", "xterm-256color", 1);
    char name[] = "qx_test";
    char* argv[] = {name, nullptr};
    qx::start_program(1, argv, {"qx_test", ""});
    // Out of the test framework's reach, as out of a program's main.
    std::thread([] { throw std::runtime_error("the questionnaire is damaged"); }).join();
    ::_exit(99);
  }
  pty.start_reading();
  ::close(err[1]);
  std::string message;
  char buf[256];
  for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;) message.append(buf, std::size_t(n));
  ::close(err[0]);
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(1, WEXITSTATUS(status));
  EXPECT_EQ("qx_test: the questionnaire is damaged\n", message);
  termios after{};
  ASSERT_EQ(0, ::tcgetattr(pty.slave(), &after));
  EXPECT_EQ(before.c_lflag, after.c_lflag);
  EXPECT_EQ(before.c_iflag, after.c_iflag);
  std::this_thread::sleep_for(50ms);
  std::string out = pty.output();
  EXPECT_NE(std::string::npos, out.find("\x1b[?1049h"));
  EXPECT_NE(std::string::npos, out.find("\x1b[?1049l", out.find("\x1b[?1049h")));
}

// A child process on the pseudo-terminal (input, output and error), running body as a program's
// main would; its exit status and everything the terminal was sent.
struct PtyRun {
  int status = -1;
  std::string sent;
};
PtyRun run_on_pty(const std::function<void()>& body) {
  Pty pty(false);
  pid_t child = ::fork();
  if (child == 0) {
    for (int fd : {0, 1, 2}) ::dup2(pty.slave(), fd);
    ::setenv("TERM", "xterm-256color", 1);
    body();
    std::exit(0);
  }
  pty.start_reading();
  PtyRun r;
  int status = 0;
  if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status))
    r.status = WEXITSTATUS(status);
  std::this_thread::sleep_for(50ms);
  r.sent = pty.output();
  return r;
}

char g_name[] = "qx_test";

// What a program prints while the console shows the PC's screen comes out after the terminal is
// given back, in the order it was written, output and error alike.
TEST(TerminalStartup, OutputWhileTheConsoleRunsAppearsAfterItInOrder) {
  PtyRun r = run_on_pty([] {
    char* argv[] = {g_name, nullptr};
    qx::start_program(1, argv, {"qx_test", ""});
    std::printf("out one\n");
    std::fprintf(stderr, "err two\n");
    std::printf("out three\n");
    std::exit(3);
  });
  EXPECT_EQ(r.status, 3);
  std::size_t left = r.sent.rfind("\x1b[?1049l");
  ASSERT_NE(left, std::string::npos) << r.sent;
  EXPECT_NE(r.sent.find("out one\r\nerr two\r\nout three\r\n", left), std::string::npos)
      << r.sent.substr(left);
  EXPECT_EQ(r.sent.find("out one"), r.sent.rfind("out one")) << "shown once";
}

TEST(TerminalStartup, AProgramCanEndTheConsoleAndPrint) {
  PtyRun r = run_on_pty([] {
    char* argv[] = {g_name, nullptr};
    qx::start_program(1, argv, {"qx_test", ""});
    std::printf("while it ran\n");
    qx::end_console();
    qx::end_console();  // a second call does nothing
    std::printf("after it\n");
    std::fflush(stdout);
    // The console is gone: a key read has nothing to wait on.
    try {
      Registers k;
      interrupt(0x16, k);
    } catch (const NoMoreKeys&) {
      std::exit(4);
    }
  });
  EXPECT_EQ(r.status, 4);
  std::size_t left = r.sent.find("\x1b[?1049l");
  ASSERT_NE(left, std::string::npos) << r.sent;
  EXPECT_NE(r.sent.find("while it ran\r\nafter it\r\n", left), std::string::npos)
      << r.sent.substr(left);
}

TEST(TerminalStartup, AScreenFileThatCannotBeWrittenFailsTheRun) {
  PtyRun r = run_on_pty([] {
    char arg1[] = "--screen-out", arg2[] = "/no/such/folder/screen.txt";
    char* argv[] = {g_name, arg1, arg2, nullptr};
    qx::start_program(3, argv, {"qx_test", ""});
  });
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.sent.find("qx_test: cannot write the screen to /no/such/folder/screen.txt"),
            std::string::npos)
      << r.sent;
  EXPECT_EQ(r.sent.find("\x1b[?1049h"), std::string::npos) << "the terminal was not taken";
}

TEST(TerminalStartup, OnlyTheRedirectedSideIsNamed) {
  struct Case {
    bool input_redirected, output_redirected;
    const char* says;
  };
  for (Case c : {Case{false, true, "standard output is not a terminal"},
                 Case{true, false, "standard input is not a terminal"},
                 Case{true, true, "standard input and output are not a terminal"}}) {
    PtyRun r = run_on_pty([c] {
      int null = ::open("/dev/null", O_RDWR);
      if (c.input_redirected) ::dup2(null, 0);
      if (c.output_redirected) ::dup2(null, 1);
      char* argv[] = {g_name, nullptr};
      qx::start_program(1, argv, {"qx_test", ""});
    });
    EXPECT_EQ(r.status, 2) << c.says;
    EXPECT_NE(r.sent.find(std::string("qx_test: ") + c.says), std::string::npos) << r.sent;
  }
}

}  // namespace
}  // namespace qx::pc
