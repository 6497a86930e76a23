// Two stations on one answer file, each its own process on the real record manager: a set one
// holds is refused to the other's locking reads, saves and deletes until the holder unlocks it,
// closes the file or is killed; and a station killed in the middle of its saves leaves every
// set whole, as it was before that save or as saved.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <thread>

#include "qx/pc.h"
#include "qx/run.h"
#include "support/testing.h"

namespace {

using qx::Array;
using qx::Int;
using qx::Text;
namespace pc = qx::pc;

// The other station: a child process running `body` with a command pipe and an answer pipe.
class Station {
 public:
  explicit Station(std::function<void(int commands, int answers)> body) {
    int down[2], up[2];
    if (pipe(down) != 0 || pipe(up) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      close(down[1]);
      close(up[0]);
      int code = 0;
      try {
        body(down[0], up[1]);
      } catch (...) {
        code = 3;
      }
      _exit(code);
    }
    close(down[0]);
    close(up[1]);
    to_ = down[1];
    from_ = up[0];
  }
  ~Station() {
    close(to_);
    close(from_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  // Sends one command and waits for the status it answers with.
  Int ask(char command) {
    if (write(to_, &command, 1) != 1) return -100;
    Int status;
    if (read(from_, &status, sizeof status) != sizeof status) return -101;
    return status;
  }
  int answers() const { return from_; }
  void kill9() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
};

class Stations : public qx::testing::RecordManagerTest {
 protected:
  Array<Text> answers{1, 200}, values{1, 10};
  Array<Int> slots{1, 200};
  Int a = 0, b = 0;

  Int op(Int code, const char* name) {
    Text n = name;
    Int status = -7;
    qx::call(36, code, a, b, n, answers, slots, values, status);
    return status;
  }
  Int open() {
    a = 0, b = 8;
    return op(0, "SHARED.ANS");
  }
};

// The holder's side: O open, R read the set with a lock, U unlock it, C close.
void holder(int commands, int out) {
  Array<Text> answers(1, 10), values(1, 10);
  Array<Int> slots(1, 10);
  char command;
  while (read(commands, &command, 1) == 1) {
    Int a = 0, b = 0, status = -1, code = 0;
    Text name = "HELD";
    switch (command) {
      case 'O': code = 0, b = 8, name = "SHARED.ANS"; break;
      case 'R': code = 5, a = -1; break;
      case 'U': code = 14; break;
      case 'C': code = 1, name = "SHARED.ANS"; break;
      default: return;
    }
    qx::call(36, code, a, b, name, answers, slots, values, status);
    if (write(out, &status, sizeof status) != sizeof status) return;
  }
}

// On int 7Bh, and on the multi-user path, where a request the database keeps busy is sent again.
class StationsOnPath : public Stations, public ::testing::WithParamInterface<bool> {
 protected:
  pc::Settings machine_settings() override {
    pc::Settings s = Stations::machine_settings();
    s.multi_user = GetParam();
    return s;
  }
};
INSTANTIATE_TEST_SUITE_P(Paths, StationsOnPath, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "MultiUser" : "Int7Bh"; });

TEST_P(StationsOnPath, ASetHeldByOneIsRefusedToTheOtherUntilReleased) {
  Station other(holder);
  ASSERT_EQ(open(), 0);
  a = 0, b = 0;
  ASSERT_EQ(op(2, "HELD"), 0);
  slots[1] = 1;
  answers[1] = "as saved first";
  ASSERT_EQ(op(3, "HELD"), 0);
  ASSERT_EQ(op(14, "HELD"), 0);
  ASSERT_EQ(other.ask('O'), 0);

  // Each way the holder lets go: unlock, close, and being killed.
  const struct {
    const char* how;
    std::function<void(Station&)> release;
  } releases[] = {
      {"operation 14", [](Station& s) { EXPECT_EQ(s.ask('U'), 0); }},
      {"close", [](Station& s) { EXPECT_EQ(s.ask('C'), 0); }},
      {"kill -9", [](Station& s) { s.kill9(); }},
  };
  for (const auto& r : releases) {
    SCOPED_TRACE(r.how);
    ASSERT_EQ(other.ask('R'), 0);

    answers[1] = "the caller's own";
    a = -1, b = 0;
    EXPECT_EQ(op(5, "HELD"), 84);  // record in use
    EXPECT_EQ(answers[1], "the caller's own");
    a = 0, b = 0;
    answers[1] = "a save while held";
    EXPECT_EQ(op(3, "HELD"), 84);
    a = 0, b = 0;
    EXPECT_EQ(op(4, "HELD"), 84);
    a = 0, b = 0;  // reading without a lock is not refused, and shows the set unchanged
    EXPECT_EQ(op(5, "HELD"), 0);
    EXPECT_EQ(answers[1], "as saved first");

    r.release(other);
    a = -1, b = 0;
    EXPECT_EQ(op(5, "HELD"), 0);
    EXPECT_EQ(op(14, "HELD"), 0);
    if (std::string(r.how) == "close") {
      ASSERT_EQ(other.ask('O'), 0);
    }
  }
}

// Version v of set n: its answers, each telling the set and version it belongs to, in a number
// and length that change from version to version, so saves go shorter over longer and back.
std::vector<Text> version(int n, int v) {
  std::vector<Text> texts;
  const int count = 1 + (n * 7 + v * 13) % 150;
  for (int j = 1; j <= count; ++j) {
    Text t = std::to_string(n) + "/" + std::to_string(v) + "/" + std::to_string(j) + ":";
    t.resize(t.size() + std::size_t((v * 31 + j * 17) % 470), char('a' + (v + j) % 26));
    texts.push_back(t);
  }
  return texts;
}

constexpr int kSets = 5;

// The saver's side: saves versions first, first + 1 ... of the sets in turn (version v goes to
// set v mod kSets) and reports each save done as its set and version, until it is killed.
void saver(int first, int out) {
  Array<Text> answers(1, 200), values(1, 10);
  Array<Int> slots(1, 200);
  Int code = 0, a = 0, b = 8, status = -1;
  Text name = "SHARED.ANS";
  qx::call(36, code, a, b, name, answers, slots, values, status);
  if (status != 0) return;
  for (int v = first;; ++v) {
    const int n = v % kSets;
    const std::vector<Text> texts = version(n, v);
    answers.redim(1, 200);
    slots.redim(1, 200);
    for (std::size_t j = 0; j < texts.size(); ++j) {
      answers[long(j + 1)] = texts[j];
      slots[long(j + 1)] = Int(j + 1);
    }
    name = "SET" + std::to_string(n);
    code = 17, a = 0, b = 0;  // B-sets: created by the first save
    qx::call(36, code, a, b, name, answers, slots, values, status);
    if (status != 0) return;
    const int done[2] = {n, v};
    if (write(out, done, sizeof done) != sizeof done) return;
  }
}

TEST_F(Stations, AStationKilledWhileSavingLeavesEverySetWhole) {
  int trials = 3;
  if (const char* t = std::getenv("QX_KILL_TRIALS")) trials = std::max(1, std::atoi(t));
  std::mt19937 random(99);
  std::map<int, int> last_done;  // set to the last version reported saved
  int first = 1;
  for (int trial = 0; trial < trials; ++trial) {
    SCOPED_TRACE(trial);
    {
      Station station([first](int, int out) { saver(first, out); });
      const int saves_before_kill = 1 + int(random() % 8);
      int done[2];
      for (int i = 0; i < saves_before_kill; ++i) {
        ASSERT_EQ(read(station.answers(), done, sizeof done), ssize_t(sizeof done))
            << "the saver stopped by itself";
        last_done[done[0]] = std::max(last_done[done[0]], done[1]);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
      station.kill9();
      while (read(station.answers(), done, sizeof done) == ssize_t(sizeof done))
        last_done[done[0]] = std::max(last_done[done[0]], done[1]);
    }
    pc::reset(machine_settings());
    ASSERT_EQ(open(), 0);
    for (int n = 0; n < kSets; ++n) {
      SCOPED_TRACE(n);
      answers.redim(1, 200);
      for (long k = 1; k <= 200; ++k) slots[k] = Int(k);
      a = 0, b = 0;
      const Text name = "SET" + std::to_string(n);
      const Int status = op(16, name.c_str());
      if (last_done.count(n) == 0) {
        // Never reported saved: missing, or saved whole by the save that was cut short.
        if (status == 4) continue;
      }
      ASSERT_EQ(status, 0);
      const Text& lead = answers[1];
      const std::size_t slash = lead.find('/');
      ASSERT_NE(slash, Text::npos) << lead.substr(0, 40);
      const int v = std::atoi(lead.c_str() + slash + 1);
      // The last version reported done, or the next one of the set, which was being saved.
      const int reported = last_done.count(n) ? last_done[n] : 0;
      int in_flight = std::max(reported + 1, first);
      while (in_flight % kSets != n) ++in_flight;
      EXPECT_TRUE((v == reported && v > 0) || v == in_flight)
          << "version " << v << " after " << reported;
      const std::vector<Text> expected = version(n, v);
      for (std::size_t j = 0; j < 200; ++j)
        ASSERT_EQ(answers[long(j + 1)], j < expected.size() ? expected[j] : Text())
            << "answer " << j + 1 << " of version " << v;
      if (v > reported) last_done[n] = v;
    }
    a = 0, b = 0;
    ASSERT_EQ(op(1, "SHARED.ANS"), 0);
    // The file itself passes the record manager's check of its pages, indexes and key order.
    const std::string check = std::string(QX_BINARY_DIR "/tools/qx_rm/qx_rm check ") + "'" +
                              (disk.path() / "SHARED.ANS").string() + "' > /dev/null";
    EXPECT_EQ(std::system(check.c_str()), 0) << check;
    for (const auto& [n, v] : last_done) first = std::max(first, v + kSets + 1);
  }
}

}  // namespace
