// The character services and reads of the console handle, as programs that type at DOS use them:
// what a line of keys gives, what the screen shows of its echo, Ctrl+C, and redirected handles.
#include <string>
#include <vector>

#include "dos_fixture.h"

namespace {

using namespace dos_test;

class ConsoleIoTest : public DosTest {
 protected:
  void TearDown() override { qx::pc::detach_console(); }

  static Registers call(std::uint8_t ah, std::uint8_t dl = 0, std::uint8_t al = 0) {
    Registers r;
    r.set_ah(ah);
    r.set_al(al);
    r.set_dl(dl);
    return dos(r);
  }
  // 0Ah into a buffer of `max` bytes that may hold an earlier line; the line typed.
  static std::string line_input(std::uint8_t max, const std::string& earlier = "") {
    std::string buffer(2 + 256, '\0');
    buffer[0] = char(max);
    if (!earlier.empty()) {
      buffer[1] = char(earlier.size());
      buffer.replace(2, earlier.size(), earlier);
      buffer[2 + earlier.size()] = '\r';
    }
    qx::pc::write_block(kScratch, kBuffer, buffer.data(), buffer.size());
    Registers r;
    r.set_ah(0x0A);
    r.ds = kScratch;
    r.dx = kBuffer;
    dos(r);
    std::uint8_t n = qx::pc::peek8(kScratch, kBuffer + 1);
    std::string line(n, '\0');
    qx::pc::read_block(kScratch, kBuffer + 2, line.data(), n);
    if (max > 0) EXPECT_EQ(qx::pc::peek8(kScratch, std::uint16_t(kBuffer + 2 + n)), '\r');
    return line;
  }
  static std::string row(int n) {
    std::string s = qx::pc::screen_row(n);
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
  // Makes the file the given standard handle: close it, then duplicate into the lowest free one.
  void redirect(std::uint16_t standard, std::uint16_t file) {
    ASSERT_FALSE(close(standard).cf);
    Registers r;
    r.set_ah(0x45);
    r.bx = file;
    EXPECT_EQ(dos(r).ax, standard);
  }
};

TEST_F(ConsoleIoTest, LineEntryEditsAndEchoes) {
  struct Case {
    const char* keys;
    std::uint8_t max;
    std::string line;
    std::string row1, row2;
  };
  const Case cases[] = {
      {"\"abc\" Enter", 20, "abc", "abc", ""},
      {"\"abcd\" Backspace \"x\" Enter", 20, "abcx", "abcx", ""},
      {"Backspace \"a\" Enter", 20, "a", "a", ""},  // nothing to rub out
      // Room for 3 and the CR: more characters beep and are dropped, Enter still ends.
      {"\"abcdef\" Enter", 4, "abc", "abc", ""},
      {"\"a\" Tab \"b\" Enter", 20, "a\tb", "a       b", ""},
      {"\"a\" Tab Backspace \"b\" Enter", 20, "ab", "ab", ""},
      {"\"a\" Ctrl+A \"b\" Enter", 20, "a\x01" "b", "a^Ab", ""},
      {"\"a\" Ctrl+A Backspace \"b\" Enter", 20, "ab", "ab", ""},
      {"\"abc\" Esc \"xy\" Enter", 20, "xy", "abc\\", "xy"},
      {"\"ab\" Ctrl+Enter \"c\" Enter", 20, "abc", "ab", "c"},  // a new screen line only
      {"\"a\" F5 Up \"b\" Enter", 20, "ab", "ab", ""},        // keys without a meaning here
  };
  for (const Case& c : cases) {
    qx::pc::reset(machine_settings());
    qx::pc::use_key_script(c.keys);
    std::size_t tones = qx::pc::tones().size();
    EXPECT_EQ(line_input(c.max), c.line) << c.keys;
    EXPECT_EQ(row(1), c.row1) << c.keys;
    EXPECT_EQ(row(2), c.row2) << c.keys;
    // Enter echoes CR alone: the cursor is at the start of the last line used.
    EXPECT_EQ(qx::pc::cursor().column, 1) << c.keys;
    EXPECT_EQ(qx::pc::tones().size() - tones, c.max == 4 ? 3u : 0u) << c.keys;
  }
}

TEST_F(ConsoleIoTest, TheEarlierLineIsATemplateForF1AndF3) {
  struct Case {
    const char* keys;
    std::string earlier, line;
  };
  const Case cases[] = {
      {"F3 Enter", "hello", "hello"},
      {"F1 F1 \"y\" F3 Enter", "hello", "heylo"},  // typing moves along the template too
      {"Right Right Enter", "hello", "he"},
      {"F3 Enter", "", ""},
  };
  for (const Case& c : cases) {
    qx::pc::reset(machine_settings());
    qx::pc::use_key_script(c.keys);
    EXPECT_EQ(line_input(20, c.earlier), c.line) << c.keys;
    EXPECT_EQ(row(1), c.line) << c.keys;
  }
  // A buffer of size 0 takes nothing and waits for nothing.
  qx::pc::detach_console();
  EXPECT_EQ(line_input(0), "");
}

TEST_F(ConsoleIoTest, KeyServices) {
  qx::pc::use_key_script("\"a\" F1 \"b\" \"c\" \"d\" Ctrl+C Enter");
  Registers r = call(0x01);  // with echo
  EXPECT_EQ(r.al(), 'a');
  r = call(0x01);  // an extended key: 0, then the scan code, neither echoed
  EXPECT_EQ(r.al(), 0);
  EXPECT_EQ(call(0x01).al(), 0x3B);
  EXPECT_EQ(call(0x07).al(), 'b');  // no echo
  EXPECT_EQ(call(0x08).al(), 'c');
  r = call(0x06, 0xFF);
  EXPECT_FALSE(r.zf);
  EXPECT_EQ(r.al(), 'd');
  EXPECT_EQ(call(0x07).al(), 0x03);  // Ctrl+C is a key like others here
  EXPECT_EQ(call(0x01).al(), '\r');
  EXPECT_EQ(row(1), "a");
  EXPECT_EQ(qx::pc::cursor().column, 1);  // the echoed CR

  qx::pc::detach_console();
  r = call(0x06, 0xFF);  // nothing typed: no wait
  EXPECT_TRUE(r.zf);
  EXPECT_EQ(call(0x0B).al(), 0x00);
  qx::pc::push_keys("\"xy\"");
  EXPECT_EQ(call(0x0B).al(), 0xFF);
  EXPECT_EQ(call(0x0C, 0, 0x0B).al(), 0x00);  // the type-ahead emptied
  EXPECT_EQ(call(0x0B).al(), 0x00);
  qx::pc::push_keys("\"xy\"");
  qx::pc::use_key_script("\"q\"");
  EXPECT_EQ(call(0x0C, 0, 0x08).al(), 'q');  // emptied, then read
}

TEST_F(ConsoleIoTest, OutputExpandsTabsAndStopsAtTheDollar) {
  std::string text = "a\tbc\tdef$not this";
  qx::pc::write_block(kScratch, kBuffer, text.data(), text.size());
  Registers r;
  r.set_ah(0x09);
  r.ds = kScratch;
  r.dx = kBuffer;
  EXPECT_EQ(dos(r).al(), '$');
  EXPECT_EQ(row(1), "a       bc      def");
  EXPECT_EQ(call(0x02, '\t').al(), ' ');
  EXPECT_EQ(call(0x02, 'x').al(), 'x');
  EXPECT_EQ(call(0x06, '\r').al(), '\r');
  EXPECT_EQ(call(0x02, '\t').al(), ' ');  // the column starts again after CR
  EXPECT_EQ(row(1), "        bc      def     x");
  EXPECT_EQ(qx::pc::cursor().column, 9);
}

TEST_F(ConsoleIoTest, CtrlCEndsTheProgramUnlessItsHandlerSaysGoOn) {
  struct Case {
    const char* keys;
    std::uint8_t ah;
  };
  const Case cases[] = {{"Ctrl+C", 0x01}, {"Break", 0x08}, {"Ctrl+C", 0x02},
                        {"Ctrl+C", 0x09}, {"Ctrl+C", 0x0A}, {"Ctrl+C", 0x0B}};
  for (const Case& c : cases) {
    qx::pc::reset(machine_settings());
    qx::pc::write_block(kScratch, kBuffer, "\x10hi$", 4);
    Registers r;
    r.set_ah(c.ah);
    r.set_dl('z');
    r.ds = kScratch;
    r.dx = kBuffer;
    qx::pc::push_keys(c.keys);
    EXPECT_THROW(dos(r), qx::pc::ProgramExit) << c.keys << " " << int(c.ah);
    EXPECT_EQ(row(1), "^C") << int(c.ah);  // the output that was due never came
    EXPECT_EQ(qx::pc::cursor().row, 2) << int(c.ah);
  }

  // A handler of the program's own that returns with carry clear: the call starts again.
  qx::pc::reset(machine_settings());
  int calls = 0;
  bool carry = false;
  qx::pc::FarPtr handler = qx::pc::allocate_rom_entry();
  qx::pc::install_native(handler, [&](Registers& h) {
    ++calls;
    EXPECT_EQ(h.ah(), 0x01);  // it sees the registers of the call
    h.cf = carry;
  });
  qx::pc::set_vector(0x23, handler);
  qx::pc::use_key_script("Ctrl+C \"x\"");
  EXPECT_EQ(call(0x01).al(), 'x');
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(row(1), "^C");
  EXPECT_EQ(row(2), "x");
  carry = true;  // carry set: end the program
  qx::pc::use_key_script("Ctrl+C \"x\"");
  EXPECT_THROW(call(0x01), qx::pc::ProgramExit);
  EXPECT_EQ(calls, 2);
}

TEST_F(ConsoleIoTest, ReadingTheConsoleHandleTakesALineAndKeepsTheRest) {
  qx::pc::use_key_script("\"hellx\" Backspace \"o\" Enter \"ab\" Ctrl+Z \"c\" Enter Ctrl+Z Enter");
  EXPECT_EQ(read(0, 3), "hel");
  EXPECT_EQ(row(1), "hello");
  EXPECT_EQ(qx::pc::cursor().row, 2);  // the line's end echoes CR LF
  EXPECT_EQ(qx::pc::cursor().column, 1);
  EXPECT_EQ(read(0, 10), "lo\r\n");  // the rest of the line, no new keys taken
  EXPECT_EQ(read(0, 10), "ab");      // up to Ctrl+Z
  EXPECT_EQ(read(0, 10), "");        // Ctrl+Z: the end of the data
  EXPECT_EQ(row(2), "ab^Zc");
  EXPECT_EQ(read(0, 10), "");  // a line starting with Ctrl+Z
  EXPECT_EQ(read(0, 0), "");
  EXPECT_TRUE(qx::pc::key_script_done());

  // Raw mode: the keys as they come, without echo or editing.
  Registers r;
  r.ax = 0x4400;
  r.bx = 0;
  std::uint16_t info = dos(r).dx;
  r.ax = 0x4401;
  r.bx = 0;
  r.dx = std::uint16_t((info | 0x20) & 0xFF);
  EXPECT_FALSE(dos(r).cf);
  r.ax = 0x4400;
  EXPECT_EQ(dos(r).dx, 0x80F3);
  qx::pc::use_key_script("\"a\" Backspace Enter");
  EXPECT_EQ(read(0, 3), "a\b\r");
  EXPECT_EQ(row(4), "");
}

TEST_F(ConsoleIoTest, RedirectedHandlesCarryTheServices) {
  std::uint16_t out = create("OUT.TXT");
  redirect(1, out);
  qx::pc::write_block(kScratch, kBuffer, "to file\t$", 9);
  Registers r;
  r.set_ah(0x09);
  r.ds = kScratch;
  r.dx = kBuffer;
  dos(r);
  call(0x02, '!');
  EXPECT_EQ(host_bytes(c_.path() / "OUT.TXT"), "to file\t!");  // the bytes as they were
  EXPECT_EQ(row(1), "");

  c_.write_file("IN.TXT", "k");
  redirect(0, open("IN.TXT", 0));
  EXPECT_EQ(call(0x08).al(), 'k');
  EXPECT_EQ(call(0x08).al(), 0x1A);  // the end of the file
  EXPECT_EQ(call(0x0B).al(), 0x00);
}

}  // namespace
