/*
 * Exercises the key peek (routine 89), the key wait (routine 13) and the error beep (routine 12)
 * on an emulated PC. Keys go straight into the machine's keyboard buffer, or a fake console types
 * them while the wait is polling it. The timed console also moves the machine's virtual clock, so
 * a wait of minutes takes no real time and can still be measured. Results come back through the
 * call's arguments and the shared KB_ fields, while the IDLE_ fields set up the time-out and must
 * be filled in before the wait starts.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "pc/bios/bda.h"
#include "pc/machine.h"
#include "qx/run.h"
#include "support/testing.h"

namespace {

using qx::Int;
using qx::Text;
namespace pc = qx::pc;

// A key word holds the scan code in its high byte and the character in its low byte: 0x1E61 is
// scan 0x1E with 'a' (0x61). Keys without a character have 0 there, and kGreyUp has the marker
// 0xE0.
constexpr std::uint16_t kKeyA = 0x1E61, kKeyF1 = 0x3B00, kGreyUp = 0x48E0, kF11 = 0x8500;
constexpr std::uint16_t kCtrlBreak = 0x0000;
constexpr std::uint8_t kCtrl = 0x04;

// A console whose every idle poll lets the virtual clock run on by the poll's wait, and that
// types keys once a given time has passed since the test began.
class TimedConsole : public pc::Console {
 public:
  explicit TimedConsole(std::vector<std::pair<double, std::uint16_t>> keys)
      : keys_(std::move(keys)) {}
  void idle(pc::Machine& m, int wait_ms) override {
    // Simulated time costs nothing, so a wait that misses its key or time-out would spin for ever;
    // the cap turns that into a test failure.
    if (++polls_ > kMaxPolls) throw std::runtime_error("the key wait never ended");
    m.clock.advance(wait_ms / 1000.0);
    elapsed_ += wait_ms / 1000.0;
    // Only the front entry is compared, so the list must be in ascending order of time. It is a
    // loop because one poll's wait can carry the clock past several keys.
    while (!keys_.empty() && elapsed_ >= keys_.front().first) {
      m.keyboard.push_key(m, keys_.front().second, 0);
      keys_.erase(keys_.begin());
    }
  }
  bool wait_for_key(pc::Machine&) override { return false; }
  void tone(pc::Machine&, double, double) override {}
  void status(pc::Machine&, const char*) override {}
  double elapsed() const { return elapsed_; }

 private:
  static constexpr long kMaxPolls = 10'000'000;
  std::vector<std::pair<double, std::uint16_t>> keys_;
  double elapsed_ = 0;
  long polls_ = 0;
};

class Keys : public qx::testing::MachineTest {
 protected:
  // The machine is global and outlives the test, so a console left installed would still be there
  // for the next one.
  void TearDown() override { pc::machine().set_console(nullptr); }
  TimedConsole& use_console(std::vector<std::pair<double, std::uint16_t>> keys = {}) {
    auto console = std::make_unique<TimedConsole>(std::move(keys));
    // The reference is taken before the pointer is moved away. The machine owns the console from
    // then on, so the reference holds only until another console is set.
    TimedConsole& ref = *console;
    pc::machine().set_console(std::move(console));
    return ref;
  }
  static void push(std::uint16_t word, std::uint8_t shift = 0) {
    pc::machine().keyboard.push_key(pc::machine(), word, shift);
  }
  static double now() { return pc::machine().clock.seconds_since_midnight(); }
  static Text wait_key() {
    // The starting text differs from the empty text that a time-out returns, so a call that wrote
    // nothing would show up.
    Text key = "unset";
    qx::call(13, key);
    return key;
  }
};

struct StandardKeyboard : Keys {
  pc::Settings machine_settings() override {
    pc::Settings s;
    s.enhanced_keyboard = false;
    return s;
  }
};

struct PeekCase {
  std::uint16_t word;
  Int scan, character;
};

// Checks one key at a time: push it with Ctrl held, peek twice, then empty the buffer for the next
// case. The outputs start at -1 so that an expected 0 proves the routine wrote it.
void expect_peeks(const std::vector<PeekCase>& cases) {
  for (const auto& c : cases) {
    pc::machine().keyboard.push_key(pc::machine(), c.word, kCtrl);
    Int shift = -1, scan = -1, character = -1;
    qx::call(89, shift, scan, character);
    SCOPED_TRACE(testing::Message() << std::hex << "key word " << c.word);
    EXPECT_EQ(scan, c.scan);
    EXPECT_EQ(character, c.character);
    // The shift state belongs to the reported key. When the peek drops the key and gives scan 0
    // and character 0, the shift must be 0 too, although Ctrl was pushed with it.
    EXPECT_EQ(shift, c.scan || c.character ? kCtrl : 0);
    // The peek leaves the key in the buffer.
    Int again_shift, again_scan = -1, again_character = -1;
    qx::call(89, again_shift, again_scan, again_character);
    EXPECT_EQ(again_scan, scan);
    pc::Registers r;
    // Function 10h of int 16h takes the key out of the buffer. It waits when there is none, hence
    // the test for an empty buffer, which is how a dropped key leaves it.
    r.set_ah(0x10);
    if (!pc::machine().keyboard.buffer_empty(pc::machine())) pc::interrupt(0x16, r);
    EXPECT_TRUE(pc::machine().keyboard.buffer_empty(pc::machine()));
  }
}

// The two bytes come back unchanged, 0x48E0 as 0x48 and 0xE0. The exception is the word 0, which
// is reported as scan code 70 so that it can't be mistaken for no key.
TEST_F(Keys, PeekOnTheEnhancedKeyboardSeesEveryKeyAsItIs) {
  expect_peeks({{kKeyA, 0x1E, 'a'},
                {kKeyF1, 0x3B, 0},
                {kGreyUp, 0x48, 0xE0},
                {kF11, 0x85, 0},
                {kCtrlBreak, 70, 0}});
}

// Here 0x48E0 loses its 0xE0 and reads as 0x48 and 0, and 0x8500 gives two zeros like an empty
// buffer. The word 0 still becomes 70.
TEST_F(StandardKeyboard, PeekTranslatesGreyKeysAndDropsEnhancedOnes) {
  expect_peeks({{kKeyA, 0x1E, 'a'}, {kGreyUp, 0x48, 0}, {kF11, 0, 0}, {kCtrlBreak, 70, 0}});
}

TEST_F(Keys, PeekUsesTheStandardServiceWhileAnAltKeypadCharacterIsComposed) {
  // A non-zero keypad byte means a character is being composed. The grey key then reads as 0x48
  // and 0 although this fixture's keyboard is the enhanced one.
  pc::poke8(pc::bda::kSegment, pc::bda::kAltKeypad, 5);
  expect_peeks({{kGreyUp, 0x48, 0}});
}

TEST_F(Keys, PeekWithNoKeyGivesZeros) {
  Int shift = -1, scan = -1, character = -1;
  // Ctrl is down in the live BIOS flags, so the expected shift of 0 shows that the peek doesn't
  // report them when there is no key.
  pc::poke8(pc::bda::kSegment, pc::bda::kShiftFlags1, kCtrl);
  qx::call(89, shift, scan, character);
  EXPECT_EQ(shift, 0);
  EXPECT_EQ(scan, 0);
  EXPECT_EQ(character, 0);
}

TEST_F(Keys, WaitKeyReturnsTheKeyTextAndDescribesTheKey) {
  struct Case {
    std::uint16_t word;
    Text text;
    Int scan, ascii;
  };
  // A key without a character returns a NUL followed by the character whose code is the scan code:
  // 0x3B is ';', 0x48 is 'H' and 70 is 'F'. The texts need an explicit length because they begin
  // with NUL. The grey key's text also begins with NUL, while KB_ASCII keeps its 0xE0.
  const Case cases[] = {
      {kKeyA, "a", 0x1E, 'a'},
      {kKeyF1, Text("\0;", 2), 0x3B, 0},
      {kGreyUp, Text("\0H", 2), 0x48, 0xE0},
      {kCtrlBreak, Text("\0F", 2), 70, 0},
  };
  auto& s = qx::shared();
  for (const auto& c : cases) {
    push(c.word, kCtrl);
    s.KB_TIMEOUT = -1;
    EXPECT_EQ(wait_key(), c.text) << std::hex << c.word;
    EXPECT_EQ(s.KB_SCAN, c.scan) << std::hex << c.word;
    EXPECT_EQ(s.KB_ASCII, c.ascii) << std::hex << c.word;
    EXPECT_EQ(s.KB_SHIFT, kCtrl);
    EXPECT_EQ(s.KB_TIMEOUT, 0);
    EXPECT_TRUE(pc::machine().keyboard.buffer_empty(pc::machine()));
  }
}

TEST_F(Keys, WaitKeyWaitsThroughPollsForAKeyTypedLater) {
  auto& console = use_console({{2.0, kKeyA}});
  EXPECT_EQ(wait_key(), "a");
  EXPECT_GE(console.elapsed(), 2.0);
}

TEST_F(Keys, WaitKeyGoesOnWaitingPastAKeyTheStandardReadDrops) {
  // The peek reports this key on the same keyboard, but the wait discards it and must go on to the
  // key typed a second later instead of returning an empty text.
  push(kF11);
  use_console({{1.0, kKeyA}});
  EXPECT_EQ(wait_key(), "a");
  EXPECT_EQ(qx::shared().KB_TIMEOUT, 0);
}

struct IdleCase {
  const char* name;
  double clock;         // seconds since midnight at the start
  double start;         // IDLE_START
  Int on;               // IDLE_ON
  const char* minutes;  // IDLE_MINUTES
  bool key_waiting;
  double key_after;  // seconds until a key is typed (0: none)
  Text key;          // what the wait returns
  double wait;       // how long it waits, in seconds
};

TEST_F(Keys, IdleTimeOut) {
  // The wait left is IDLE_MINUTES * 60 less the time since IDLE_START. With 5 minutes, 1000 - 699
  // = 301 is over 300 and ends at once, while 1000 - 701 = 299 leaves 1 s. Across midnight a day
  // is added: 100 + 86400 - 86390 = 110 leaves 190 s. A start 0.004 s ahead of the clock must
  // count as just begun, not as almost a day ago.
  const IdleCase cases[] = {
      {"started 301 s ago", 1000, 699, 1, "5", false, 0, "", 0},
      {"started 301 s ago, key waiting", 1000, 699, 1, "5", true, 0, "a", 0},
      {"started 299 s ago", 1000, 701, 1, "5", false, 0, "", 1},
      {"fraction of a minute", 1000, 1000, 1, "0.5", false, 0, "", 30},
      {"key before the time-out", 1000, 1000, 1, "5", false, 10, "a", 10},
      {"switched off", 1000, 0, 0, "5", false, 400, "a", 400},
      {"no minutes", 1000, 0, 1, "", false, 400, "a", 400},
      {"zero minutes", 1000, 0, 1, "0", false, 400, "a", 400},
      {"started 110 s before midnight", 100, 86390, 1, "5", false, 0, "", 190},
      {"key typed after midnight", 100, 86300, 1, "5", false, 60, "a", 60},
      {"midnight in the wait", 86350, 86350, 1, "1", false, 0, "", 60},
      {"start a little ahead of the clock", 1000, 1000.004f, 1, "5", false, 5, "a", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pc::Settings settings;
    settings.start_seconds = c.clock;
    // The reset comes first because the clock takes its start from the settings; the key and the
    // console are then given to the fresh machine.
    pc::reset(settings);
    auto& s = qx::shared();
    s.IDLE_ON = c.on;
    s.IDLE_MINUTES = c.minutes;
    s.IDLE_START = static_cast<qx::Single>(c.start);
    if (c.key_waiting) push(kKeyA);
    std::vector<std::pair<double, std::uint16_t>> keys;
    if (c.key_after > 0) keys.push_back({c.key_after, kKeyA});
    auto& console = use_console(keys);
    EXPECT_EQ(wait_key(), c.key);
    // A key already waiting when the period has run out is still returned, yet the time-out is
    // flagged as well, so the two results don't exclude each other.
    bool timed_out = c.key.empty() || c.key_waiting;
    EXPECT_EQ(s.KB_TIMEOUT, timed_out ? 1 : 0);
    EXPECT_NEAR(console.elapsed(), c.wait, 0.05);
    // A time-out moves IDLE_START to the present, while a plain key leaves it exactly as it was.
    // The cast matches the single precision in which it is stored.
    if (timed_out)
      EXPECT_NEAR(s.IDLE_START, now(), 0.05);
    else
      EXPECT_EQ(s.IDLE_START, static_cast<qx::Single>(c.start));
  }
}

TEST_F(Keys, TheNextPeriodCountsFromTheTimeOut) {
  auto& s = qx::shared();
  s.IDLE_ON = 1;
  s.IDLE_MINUTES = "1";
  // With a period of 60 s, a start 61 s ago ends the first wait at once. The second must last the
  // full 60 s, which holds only if the time-out moved IDLE_START. The console's elapsed time runs
  // on over both waits.
  s.IDLE_START = static_cast<qx::Single>(now()) - 61;
  auto& console = use_console();
  EXPECT_EQ(wait_key(), "");
  EXPECT_NEAR(console.elapsed(), 0, 0.05);
  EXPECT_EQ(wait_key(), "");
  EXPECT_NEAR(console.elapsed(), 60, 0.05);
}

// A console that logs the machine's polls and idle calls, and types a key at the third idle
// call. It waits at idle calls, or declines them as a console that cannot wait does.
class IdleLog : public pc::Console {
 public:
  explicit IdleLog(bool waits) : waits_(waits) {}
  void idle(pc::Machine& m, int wait_ms) override {
    log += "poll " + std::to_string(wait_ms) + ", ";
    if (!waits_ && ++polls_ == 3) m.keyboard.push_key(m, kKeyA, 0);
  }
  bool release(pc::Machine& m, int wait_ms) override {
    // The machine may be given away for one timer tick at most, about 55 ms, so a longer request
    // is logged differently and fails the comparison.
    log += wait_ms >= 1 && wait_ms <= 55 ? "idle, " : "idle past the tick, ";
    if (waits_ && ++releases_ == 3) m.keyboard.push_key(m, kKeyA, 0);
    // The result tells the machine whether the console did the waiting, which decides if the next
    // poll asks for 0 or 5 ms.
    return waits_;
  }
  bool wait_for_key(pc::Machine&) override { return false; }
  void tone(pc::Machine&, double, double) override {}
  void status(pc::Machine&, const char*) override {}
  std::string log;

 private:
  bool waits_;
  int polls_ = 0, releases_ = 0;
};

TEST_F(Keys, WaitKeySaysItIsIdleAfterEveryEmptyPoll) {
  struct Case {
    bool console_waits;
    const char* log;
  };
  // A console that waited at the idle call is polled without a wait of its own; one that
  // declined it is polled as before, each poll waiting briefly.
  const Case cases[] = {
      {true, "poll 5, idle, poll 0, idle, poll 0, idle, "},
      {false, "poll 5, idle, poll 5, idle, poll 5, "},
  };
  // When the console waits, the key comes in the third idle call and is found without another
  // poll, so the log ends in "idle". When it declines, the key comes in the third poll and no idle
  // call follows.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.console_waits ? "console waits" : "console declines");
    auto console = std::make_unique<IdleLog>(c.console_waits);
    IdleLog& log = *console;
    pc::machine().set_console(std::move(console));
    EXPECT_EQ(wait_key(), "a");
    EXPECT_EQ(log.log, c.log);
  }
}

TEST_F(Keys, TheIdleCallIsSupportedWithOrWithoutAConsole) {
  for (bool with_console : {false, true}) {
    if (with_console) pc::machine().set_console(std::make_unique<IdleLog>(true));
    pc::Registers r;
    // Function 1680h of int 2Fh gives up the rest of the time slice; AL = 0 on return means that
    // the call is supported.
    r.ax = 0x1680;
    pc::interrupt(0x2F, r);
    EXPECT_EQ(r.al(), 0x00) << (with_console ? "console" : "none");
  }
}

TEST_F(Keys, ErrorBeepIsAShortHighToneThenALowerOne) {
  double before = now();
  qx::call(12);
  // The lengths are in timer ticks: 0.1 + 1 = 1.1 ticks, the time by which the clock must have
  // moved on.
  const std::vector<pc::Tone> expected = {{900, 0.1}, {700, 1}};
  EXPECT_EQ(pc::machine().speaker.tones(), expected);
  EXPECT_NEAR(now() - before, 1.1 / pc::Clock::kTicksPerSecond, 1e-9);
}

}  // namespace
