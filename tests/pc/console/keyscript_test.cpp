// Key scripts: names to key words and shift bytes, texts, pauses, errors; the headless console
// playing a script to a program.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "pc/console/headless.h"
#include "pc/machine.h"
#include "qx/pc.h"
#include "support/testing.h"

namespace {

using qx::pc::ScriptStep;

// Checks key scripts at two levels. The KeyScript tests call the parser and the cursor directly,
// without a machine: text becomes a list of steps, and the cursor hands them out one at a time
// with repeats unrolled. The HeadlessTest tests play scripts to a program, whose part the test
// takes by calling int 16h and looking at registers, BIOS data and the clock. The machine and its
// console are shared state behind free functions, so the fixture detaches the console after each
// test.
std::string hex(unsigned w) {
  char b[8];
  std::snprintf(b, sizeof b, "%04X", w);
  return b;
}

TEST(KeyScript, NamesGiveTheBiosKeyWordAndShiftByte) {
  struct Case {
    const char* name;
    std::uint16_t word;
    std::uint8_t shift;
  };
  // The low byte is the character, if there is one: "a" is 1E61, Shift+a 1E41 and Ctrl+A 1E01, all
  // on scan code 1E. Shift bits add up, 2 for Shift, 4 for Ctrl and 8 for Alt, so Ctrl+Shift+Left
  // has 6 and ctrl+alt+z 0C; the latter also shows that modifier names may be in lower case.
  const Case cases[] = {
      {"Esc", 0x011B, 0},
      {"Enter", 0x1C0D, 0},
      {"Ctrl+Enter", 0x1C0A, 0x04},
      {"Backspace", 0x0E08, 0},
      {"Ctrl+Backspace", 0x0E7F, 4},
      {"Tab", 0x0F09, 0},
      {"Shift+Tab", 0x0F00, 0x02},
      {"Ctrl+Tab", 0x9400, 0x04},
      {"Space", 0x3920, 0},
      {"Home", 0x4700, 0},
      {"Shift+Home", 0x4737, 0x02},
      {"Ctrl+Home", 0x7700, 4},
      {"Ctrl+Right", 0x7400, 0x04},
      {"Ctrl+Left", 0x7300, 0x04},
      {"Shift+Up", 0x4838, 2},
      {"Ctrl+PgUp", 0x8400, 0x04},
      {"Ctrl+PgDn", 0x7600, 0x04},
      {"Del", 0x5300, 0},
      {"GreyUp", 0x48E0, 0},
      {"Shift+GreyDel", 0x53E0, 2},
      {"Ctrl+GreyHome", 0x77E0, 4},
      {"Alt+GreyLeft", 0x9B00, 8},
      {"GreyEnter", 0xE00D, 0},
      {"GreySlash", 0xE02F, 0},
      {"F1", 0x3B00, 0},
      {"F10", 0x4400, 0},
      {"Shift+F1", 0x5400, 0x02},
      {"Ctrl+F10", 0x6700, 0x04},
      {"Alt+F2", 0x6900, 0x08},
      {"F12", 0x8600, 0},
      {"Alt+Esc", 0x01F0, 0x08},
      {"Ctrl+Break", 0x0000, 0x04},
      {"a", 0x1E61, 0},
      {"Shift+a", 0x1E41, 0x02},
      {"Ctrl+A", 0x1E01, 0x04},
      {"Ctrl+H", 0x2308, 0x04},
      {"Ctrl+M", 0x320D, 0x04},
      {"Ctrl+J", 0x240A, 0x04},
      {"Ctrl+[", 0x1A1B, 0x04},
      {"Alt+X", 0x2D00, 0x08},
      {"Alt+Q", 0x1000, 0x08},
      {"Alt+1", 0x7800, 0x08},
      {"Ctrl+2", 0x0300, 0x04},
      {"Ctrl+6", 0x071E, 0x04},
      {"Ctrl+Shift+Left", 0x7300, 6},
      {"ctrl+alt+z", 0x2C00, 0x0C},
      {"Shift+=", 0x0D2B, 0x02},
      {"Ctrl+-", 0x0C1F, 0x04},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto steps = qx::pc::parse_key_script(c.name);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(hex(steps[0].key.word), hex(c.word));
    EXPECT_EQ(hex(steps[0].key.shift), hex(c.shift));
  }
}

TEST(KeyScript, TextPausesSwapsWordsAndComments) {
  auto steps = qx::pc::parse_key_script(
      "# a comment line\n"
      "\"Ab \\\"\xC3\xA9\"  F1   # typed, then F1\r\n"
      "\n"
      "wait 301s wait 250ms wait 1.5m\n"
      "swap a word 1E01 word 2e00:08\n");
  // Five characters and F1 make 6 steps, the waits 3, the swap 1 and the words 2: 12 in all. The
  // asserted count guards the indexing below.
  ASSERT_EQ(steps.size(), 12u);
  // A and the quote mark need Shift, hence 2. The UTF-8 bytes C3 A9 are one character, é, typed as
  // its code page 437 byte 82h with scan code 0.
  const std::pair<std::uint16_t, std::uint8_t> typed[] = {{0x1E41, 2}, {0x3062, 0}, {0x3920, 0},
                                                          {0x2822, 2}, {0x0082, 0}, {0x3B00, 0}};
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(steps[i].kind, ScriptStep::Kind::Key);
    EXPECT_EQ(hex(steps[i].key.word), hex(typed[i].first));
    EXPECT_EQ(steps[i].key.shift, typed[i].second);
    EXPECT_EQ(steps[i].line, 2);
  }
  EXPECT_EQ(steps[6].kind, ScriptStep::Kind::Wait);
  EXPECT_DOUBLE_EQ(steps[6].seconds, 301);
  EXPECT_DOUBLE_EQ(steps[7].seconds, 0.25);
  EXPECT_DOUBLE_EQ(steps[8].seconds, 90);
  EXPECT_EQ(steps[8].line, 4);
  EXPECT_EQ(steps[9].kind, ScriptStep::Kind::Swap);
  EXPECT_EQ(steps[9].drive, 'A');
  EXPECT_EQ(steps[10].key, (qx::pc::keys::KeyStroke{0x1E01, 0}));
  EXPECT_EQ(steps[11].key, (qx::pc::keys::KeyStroke{0x2E00, 8}));
}

// The key words a script types, in the order they run.
std::vector<std::uint16_t> played_words(std::string_view script) {
  qx::pc::ScriptCursor cursor(qx::pc::parse_key_script(script));
  std::vector<std::uint16_t> words;
  while (const auto* st = cursor.next())
    if (st->kind == ScriptStep::Kind::Key) words.push_back(st->key.word);
  EXPECT_TRUE(cursor.done());
  return words;
}

TEST(KeyScript, RepeatCounts) {
  // A quoted text repeats as a whole, ab ab and not aa bb. A star alone is the star key, **2 is
  // that key twice, and inside quotes *2 is typed as it stands: x, star, 2.
  EXPECT_EQ(played_words("Down*3 \"ab\"*2 * **2 \"x*2\""),
            (std::vector<std::uint16_t>{0x5000, 0x5000, 0x5000, 0x1E61, 0x3062, 0x1E61, 0x3062,
                                        0x092A, 0x092A, 0x092A, 0x2D78, 0x092A, 0x0332}));
  // A count belongs to its own word: Esc after "a"*2 comes once, and *1 equals no count.
  EXPECT_EQ(played_words("\"a\"*2 Esc \"bc\"*1 Down*2"),
            (std::vector<std::uint16_t>{0x1E61, 0x1E61, 0x011B, 0x3062, 0x2E63, 0x5000, 0x5000}));
}

// A script's steps grow with its words, not with what its repeats type: a script of 25 KB
// that types 25 million keys keeps a few thousand steps, and still types them all.
TEST(KeyScript, RepeatsAreKeptAsCounts) {
  // Each line is 28 bytes, so 893 lines reach 25,004 bytes. They give 893 * 20 = 17,860 steps, one
  // for each character with its count, and 17,860,000 keys.
  std::string line = "\"" + std::string(20, 'x') + "\"*1000\n";
  std::string script;
  while (script.size() < 25000) script += line;
  auto steps = qx::pc::parse_key_script(script);
  std::size_t lines = script.size() / line.size();
  EXPECT_EQ(steps.size(), lines * 20);
  qx::pc::ScriptCursor cursor(std::move(steps));
  std::size_t keys = 0;
  while (cursor.next()) ++keys;
  EXPECT_EQ(keys, lines * 20 * 1000);
}

TEST(KeyScript, BadScriptsNameTheLine) {
  struct Case {
    const char* script;
    int line;
    const char* says;
  };
  // Similar inputs fail for different reasons: Ctrl+Foo names no key, while Ctrl+1 names one that
  // has no key word. Down*1001 is one past the 1000 that the test above uses, and Down* without a
  // number is taken as a key name. In "a\" the backslash keeps the second quote from closing the
  // text.
  const Case cases[] = {
      {"Ctrl+Foo", 1, "unknown key"},
      {"Enter\n\nF13", 3, "unknown key"},
      {"Esc\nAlt+Home", 2, "gives no key word"},
      {"Ctrl+1", 1, "gives no key word"},
      {"Ctrl+", 1, "unknown key"},
      {"\"open", 1, "closing quote"},
      {"\"a\\\"", 1, "closing quote"},
      {"\"\xFF\"", 1, "UTF-8"},
      {"\"\xE2\x82\xAC\"", 1, "no key types"},  // the euro sign is not in code page 437
      {"wait", 1, "needs"},
      {"wait 5", 1, "pause"},
      {"wait -1s", 1, "pause"},
      {"wait 2d", 1, "pause"},
      {"\n\nwait 25h", 3, "pause"},
      {"swap", 1, "needs"},
      {"swap AB", 1, "drive letter"},
      {"swap 1", 1, "drive letter"},
      {"word 12345", 1, "key word"},
      {"word 1E01:100", 1, "key word"},
      {"word xyz", 1, "key word"},
      {"Down*0", 1, "repeat count"},
      {"Esc\nDown*1001", 2, "repeat count"},
      {"\"ab\"x", 1, "only a repeat count"},
      {"\"ab\"*", 1, "only a repeat count"},
      {"Down*", 1, "unknown key"},
      // What a message quotes cannot act on the terminal that shows it.
      {"Ctrl+\x1B[2J", 1, "unknown key 'Ctrl+\\x1B[2J'"},
      {"\n\xFF\xFE", 2, "unknown key '\\xFF\\xFE'"},
      {"wait 5\x07s", 1, "not '5\\x07s'"},
      {"swap \x9B", 1, "not '\\x9B'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    try {
      qx::pc::parse_key_script(c.script);
      ADD_FAILURE() << "no error";
    } catch (const qx::pc::KeyScriptError& e) {
      EXPECT_EQ(e.line(), c.line);
      EXPECT_NE(std::string(e.what()).find("line " + std::to_string(c.line)), std::string::npos);
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

class HeadlessTest : public qx::testing::MachineTest {
 protected:
  void TearDown() override { qx::pc::detach_console(); }

  // Plays the program's part with one BIOS keyboard call. Functions 00h and 10h wait for a key and
  // take it; 01h and 11h only look, with ZF set when no key is there. The key word comes back in
  // AX.
  static qx::pc::Registers int16(std::uint8_t fn) {
    qx::pc::Registers r;
    r.set_ah(fn);
    qx::pc::interrupt(0x16, r);
    return r;
  }
};

TEST_F(HeadlessTest, BlockingReadsTakeTheScriptInOrderThenTheRunEnds) {
  qx::pc::use_key_script("\"hi\" wait 2s Ctrl+Break F1");
  EXPECT_FALSE(qx::pc::key_script_done());
  EXPECT_EQ(int16(0x00).ax, 0x2368);
  EXPECT_EQ(int16(0x00).ax, 0x1769);
  double before = qx::pc::seconds_since_midnight();
  EXPECT_EQ(int16(0x00).ax, 0x0000);  // a pause passes while the program waits
  EXPECT_NEAR(qx::pc::seconds_since_midnight() - before, 2, 1e-9);
  // Ctrl+Break sets bit 7 of the break flag at 0040:0071, besides giving the program key word 0.
  EXPECT_EQ(qx::pc::peek8(0x40, 0x71) & 0x80, 0x80);
  EXPECT_EQ(int16(0x10).ax, 0x3B00);
  // The script is done once its last key is taken; a further blocking read throws, as no key could
  // end the wait.
  EXPECT_TRUE(qx::pc::key_script_done());
  EXPECT_THROW(int16(0x00), qx::pc::NoMoreKeys);
}

TEST_F(HeadlessTest, PollsGetOneKeyWhenTheBufferIsEmptyAndMoveTheClock) {
  qx::pc::use_key_script("Esc Enter wait 301s Tab");
  double start = qx::pc::seconds_since_midnight();
  qx::pc::Registers peek = int16(0x01);  // the first poll brings Esc
  EXPECT_FALSE(peek.zf);
  EXPECT_EQ(peek.ax, 0x011B);
  EXPECT_EQ(int16(0x01).ax, 0x011B);  // still the one key: Enter waits for an empty buffer
  // Tail pointer 1Ch less head pointer 1Ah, 2 bytes to a key: a distance of 2 is one key waiting.
  EXPECT_EQ(qx::pc::peek16(0x40, 0x1C) - qx::pc::peek16(0x40, 0x1A), 2);
  int16(0x00);
  EXPECT_EQ(int16(0x11).ax, 0x1C0D);
  int16(0x10);
  // The pause: one poll without a key, 301 s later.
  EXPECT_TRUE(int16(0x01).zf);
  EXPECT_GT(qx::pc::seconds_since_midnight() - start, 301);
  EXPECT_LT(qx::pc::seconds_since_midnight() - start, 301.1);
  EXPECT_EQ(int16(0x01).ax, 0x0F09);
  int16(0x00);
  EXPECT_TRUE(qx::pc::key_script_done());
  // Polling on after the end moves the clock by each poll's wait, then ends the run.
  double t = qx::pc::seconds_since_midnight();
  EXPECT_TRUE(int16(0x01).zf);
  EXPECT_GT(qx::pc::seconds_since_midnight(), t);
  // The loop's bound only keeps the test finite if the exception never comes. The clock check
  // after it shows that the run ended within the idle limit, give or take a second.
  EXPECT_THROW(for (int i = 0; i < 100000; ++i) int16(0x01), qx::pc::NoMoreKeys);
  EXPECT_LT(qx::pc::seconds_since_midnight() - t,
            qx::pc::HeadlessConsole::kDefaultIdleLimitSeconds + 1);
}

TEST_F(HeadlessTest, PushKeysFillsTheBufferAtOnce) {
  // The whole script runs before push_keys returns, so the pause is on the clock before a key is
  // read. Comparing with 1 relies on the clock starting at midnight.
  EXPECT_TRUE(qx::pc::push_keys("\"ab\" wait 1s Ctrl+Right"));
  EXPECT_DOUBLE_EQ(qx::pc::seconds_since_midnight(), 1);
  EXPECT_EQ(int16(0x00).ax, 0x1E61);
  EXPECT_EQ(int16(0x00).ax, 0x3062);
  EXPECT_EQ(int16(0x00).ax, 0x7400);
  EXPECT_EQ(qx::pc::peek8(0x40, 0x17), 0x04);
  // The three reads emptied the buffer, a ring of 16 words that keeps one free to tell full from
  // empty: 15 keys fit.
  EXPECT_FALSE(qx::pc::push_keys("\"0123456789abcdef\""));  // 16 keys: the last is dropped
  EXPECT_THROW(qx::pc::push_keys("Bogus"), std::invalid_argument);
}

TEST_F(HeadlessTest, OnTheRealClockPausesAndEmptyPollsTakeHostTime) {
  qx::pc::Settings s;
  // From the reset below on, pauses are real sleeps. The checks have lower bounds only, since a
  // busy host may take longer.
  s.virtual_clock = false;
  qx::pc::reset(s);
  auto host_seconds = [] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  double start = host_seconds();
  EXPECT_TRUE(qx::pc::push_keys("wait 40ms"));
  EXPECT_GE(host_seconds() - start, 0.04);
  qx::pc::use_key_script("wait 30ms Esc");
  start = host_seconds();
  EXPECT_TRUE(int16(0x01).zf);  // the pause, slept
  EXPECT_EQ(int16(0x01).ax, 0x011B);
  EXPECT_GE(host_seconds() - start, 0.03);
  int16(0x00);
  start = host_seconds();
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(int16(0x01).zf);  // each poll sleeps its wait
  EXPECT_GE(host_seconds() - start, 0.02);
}

TEST_F(HeadlessTest, ASwapChangesTheDisketteBetweenKeys) {
  qx::testing::TempDir dir;
  qx::pc::Settings s;
  // Two folders stand for two diskettes; the flag makes this a drive that takes diskettes, unlike
  // drive C below.
  s.drives['A'] =
      qx::pc::DriveSpec{{(dir.path() / "one").string(), (dir.path() / "two").string()}, true};
  qx::pc::reset(s);
  qx::pc::use_key_script("Enter swap a Esc");
  EXPECT_EQ(int16(0x00).ax, 0x1C0D);
  // The swap does not run with the key before it, but when the next key is asked for.
  EXPECT_EQ(qx::pc::machine().dos.drive_folder('A'), (dir.path() / "one").string());
  EXPECT_EQ(int16(0x00).ax, 0x011B);
  EXPECT_EQ(qx::pc::machine().dos.drive_folder('A'), (dir.path() / "two").string());
  qx::pc::detach_console();
  EXPECT_TRUE(qx::pc::key_script_done());
  EXPECT_THROW(int16(0x00), qx::pc::NoMoreKeys);

  // A swap for a drive that takes no diskettes is refused when the script is read.
  s.drives['C'] = qx::pc::DriveSpec{{dir.path().string()}, false};
  qx::pc::reset(s);
  // Q is not set up and C is a fixed disk. Enter precedes the bad line, so a script refused midway
  // would leave a key behind; the poll after the loop looks for one.
  for (const char* script : {"Enter\nswap Q", "Enter\nswap c"}) {
    try {
      qx::pc::use_key_script(script);
      ADD_FAILURE() << script;
    } catch (const qx::pc::KeyScriptError& e) {
      EXPECT_EQ(e.line(), 2);
      EXPECT_NE(std::string(e.what()).find("is not a diskette drive"), std::string::npos)
          << e.what();
    }
    EXPECT_THROW(qx::pc::push_keys(script), qx::pc::KeyScriptError);
  }
  EXPECT_EQ(int16(0x01).zf, true);  // nothing of a refused script was typed
}

TEST_F(HeadlessTest, StatusMessagesAreKept) {
  auto console = std::make_unique<qx::pc::HeadlessConsole>();
  // The machine takes ownership, so the plain pointer is saved before the move. It is good only
  // while the machine keeps this console.
  auto* headless = console.get();
  qx::pc::machine().set_console(std::move(console));
  qx::pc::machine().console_status("Diskette 2 in drive A");
  EXPECT_EQ(headless->messages(), std::vector<std::string>{"Diskette 2 in drive A"});
}

}  // namespace
