// Program start-up: the common options, and how a program started with them ends (the key
// tester run as a program, without a terminal).
#include "pc/startup.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/testing.h"

namespace qx::pc {
namespace {

namespace fs = std::filesystem;

// A lone "--" ends the options and is itself dropped, so "--keys" after it is an ordinary
// argument. Names must match whole, which is why "--keysfile" is passed on, and "--help" does not
// stop the parse: "b" after it is still kept.
TEST(Startup, CommonOptionsAreTakenOutTheRestKeptInOrder) {
  struct Case {
    std::vector<std::string> args;
    std::string keys, screen_out;
    bool help;
    std::vector<std::string> rest;
  } cases[] = {
      {{}, "", "", false, {}},
      {{"/B"}, "", "", false, {"/B"}},
      {{"--keys", "k.txt", "/C", "--screen-out", "s.txt"}, "k.txt", "s.txt", false, {"/C"}},
      {{"--keys=k.txt", "--screen-out=s.txt", "x"}, "k.txt", "s.txt", false, {"x"}},
      {{"a", "--help", "b"}, "", "", true, {"a", "b"}},
      {{"--", "--keys", "k"}, "", "", false, {"--keys", "k"}},
      {{"--keysfile"}, "", "", false, {"--keysfile"}},
  };
  for (const auto& c : cases) {
    CommonOptions o = parse_common_options(c.args);
    // The arguments are joined only to name the failing case.
    std::string input;
    for (const auto& a : c.args) input += a + " ";
    EXPECT_EQ(c.keys, o.keys_file) << input;
    EXPECT_EQ(c.screen_out, o.screen_out) << input;
    EXPECT_EQ(c.help, o.help) << input;
    EXPECT_EQ(c.rest, o.rest) << input;
  }
}

// An empty value after "=" counts as missing, and a repeated option is an error rather than the
// last one winning.
TEST(Startup, OptionsWithoutTheirValueOrTwiceAreRefused) {
  const std::vector<std::string> bad[] = {
      {"--keys"}, {"--keys="}, {"--screen-out"}, {"--keys", "a", "--keys", "b"}};
  for (const auto& args : bad) EXPECT_THROW(parse_common_options(args), std::invalid_argument);
}

// Each argument is put in with a blank before it, so the tail starts with one, as DOS passes it;
// no arguments give an empty tail, not a single blank.
TEST(Startup, DosCommandTailKeepsTheLeadingBlank) {
  EXPECT_EQ("", dos_command_tail({}));
  EXPECT_EQ(" /B", dos_command_tail({"/B"}));
  EXPECT_EQ(" /B /C", dos_command_tail({"/B", "/C"}));
}

using Result = qx::testing::CommandResult;

// Runs the key tester with standard input not a terminal; env is put before the command.
Result run_key_tester(const std::string& args, const std::string& env = "") {
  // The command is one shell line: env must be in NAME=value form, and args is split at blanks, so
  // a path in it cannot contain any. Error output is joined to standard output so that the tests
  // can search the messages in out.
  return qx::testing::run_command(env + " " + std::string(QX_BINARY_DIR) + "/tools/qx_keys " +
                                  args + " </dev/null 2>&1");
}

// A file that cannot be opened gives an empty string, so a screen that was never saved fails the
// caller's search instead of throwing here.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Startup, KeyScriptRunsHeadlessAndTheScreenIsSavedAtTheEnd) {
  qx::testing::TempDir dir;
  // Three keys, none of them Esc, so the run can only end by using up the script. The lower-case
  // "Ctrl+a" is reported as "Ctrl+A".
  fs::path keys = dir.write_file("keys.txt", "F5 Ctrl+a \"x\"\n");
  fs::path dump = dir.path() / "screen.txt";
  Result r = run_key_tester("--keys " + keys.string() + " --screen-out " + dump.string());
  EXPECT_EQ(0, r.status) << r.out;  // the script ran out: the normal end of a headless run
  std::string screen = read_file(dump);
  EXPECT_NE(std::string::npos, screen.find("Last key: x")) << screen;
  EXPECT_NE(std::string::npos, screen.find("Ctrl+A")) << screen;
  EXPECT_NE(std::string::npos, screen.find("3 keys")) << screen;

  // The program's own end saves the screen too.
  fs::path keys2 = dir.write_file("esc.txt", "Esc Esc\n");
  // A second dump file, so that the screen saved by the first run cannot satisfy this check. The
  // text looked for is the prompt that the first Esc brings up.
  fs::path dump2 = dir.path() / "screen2.txt";
  r = run_key_tester("--keys=" + keys2.string() + " --screen-out=" + dump2.string());
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_NE(std::string::npos, read_file(dump2).find("Esc again to end.")) << read_file(dump2);
}

// The tester's report of one key: the enhanced read, what the standard read makes of the
// stored word (enhanced-only keys carry F0h there and are skipped), the shift byte and the name.
TEST(Startup, KeyTesterReportsEachReadOfTheKey) {
  // Each word is the scan code in the high byte and the character in the low one: 1C00h is scan
  // code 1Ch with no character. GreyUp's 48E0h loses its E0h mark in the standard read and becomes
  // 4800h. In the shift byte 04h is Ctrl and 08h is Alt, so both give 0Ch. The two bytes C3h A9h
  // are an e with acute accent in UTF-8, character 82h (130) in code page 437; it has no scan code
  // here, hence the keypad name.
  struct Case {
    const char* key;  // in the key script
    const char* line;
    const char* name;
  } cases[] = {
      {"Alt+Enter",
       "enhanced read (10h) 1C00h   standard read (00h) skipped   shift byte (02h) 08h",
       "Alt+Enter"},
      {"Alt+/", "enhanced read (10h) 3500h   standard read (00h) skipped   shift byte (02h) 08h",
       "Alt+/"},
      {"Alt+Esc", "enhanced read (10h) 0100h   standard read (00h) skipped   shift byte (02h) 08h",
       "Alt+Esc"},
      {"GreyUp", "enhanced read (10h) 48E0h   standard read (00h) 4800h   shift byte (02h) 00h",
       "Up"},
      {"Ctrl+Up", "enhanced read (10h) 8D00h   standard read (00h) skipped   shift byte (02h) 04h",
       "Ctrl+Up"},
      {"Alt+X", "enhanced read (10h) 2D00h   standard read (00h) 2D00h   shift byte (02h) 08h",
       "Alt+X"},
      {"Ctrl+Alt+a", "enhanced read (10h) 1E00h   standard read (00h) 1E00h   shift byte (02h) 0Ch",
       "Ctrl+Alt+A"},
      {"\"\xc3\xa9\"",
       "enhanced read (10h) 0082h   standard read (00h) 0082h   shift byte (02h) 00h",
       "Alt+130 on the keypad"},
      {"Ctrl+Break", "enhanced read (10h) 0000h   standard read (00h) 0000h   shift byte (02h) 04h",
       "Ctrl+Break"},
  };
  qx::testing::TempDir dir;
  for (const auto& c : cases) {
    fs::path keys = dir.write_file("keys.txt", std::string(c.key) + "\n");
    fs::path dump = dir.path() / "screen.txt";
    Result r = run_key_tester("--keys " + keys.string() + " --screen-out " + dump.string());
    EXPECT_EQ(0, r.status) << c.key << "\n" << r.out;
    std::string screen = read_file(dump);
    EXPECT_NE(std::string::npos, screen.find(c.line)) << c.key << "\n" << screen;
    // The text before the name and the blank after it make the match whole: "Up" is not found in
    // "Last key: Ctrl+Up ".
    EXPECT_NE(std::string::npos, screen.find(std::string("Last key: ") + c.name + " "))
        << c.key << "\n"
        << screen;
  }
}

// Refusals end with status 2 and help with 0. The bad script has its unknown key on the second
// line to show that the message counts lines, and the good script keeps the script itself from
// being the reason when an extra argument or --record is refused.
TEST(Startup, ClearMessagesForWhatItCannotUse) {
  qx::testing::TempDir dir;
  fs::path bad_script = dir.write_file("bad.txt", "F5\nNoSuchKey\n");
  fs::path good_script = dir.write_file("good.txt", "F5\n");
  struct Case {
    std::string args;
    int status;
    std::string message;
  } cases[] = {
      {"", 2, "qx_keys: standard input and output are not a terminal"},
      {"--keys", 2, "qx_keys: --keys needs a file name (see --help)"},
      {"--keys " + (dir.path() / "missing.txt").string(), 2, "cannot read the key script"},
      {"--keys " + bad_script.string(), 2, "qx_keys: key script line 2: unknown key 'NoSuchKey'"},
      {"--keys " + good_script.string() + " extra", 2, "qx_keys: no arguments expected"},
      {"--help", 0, "Press Esc twice in a row to end"},
      {"--help", 0, "--screen-out FILE"},
      {"--keys " + good_script.string() + " --record x.cast", 2, "it cannot go with --keys"},
      {"--keys /dev/zero", 2, "is larger than 1 MiB"},  // an endless file is not read for ever
  };
  for (const auto& c : cases) {
    Result r = run_key_tester(c.args);
    EXPECT_EQ(c.status, r.status) << c.args << "\n" << r.out;
    EXPECT_NE(std::string::npos, r.out.find(c.message)) << c.args << "\n" << r.out;
  }
}

// The key script is valid and would end the program normally, so status 2 can only come from the
// setting. The message must begin with the program's name and the variable's.
TEST(Startup, BadSettingsAreNamed) {
  qx::testing::TempDir dir;
  fs::path keys = dir.write_file("keys.txt", "Esc Esc\n");
  Result r = run_key_tester("--keys " + keys.string(), "QX_ADAPTER=plasma");
  EXPECT_EQ(2, r.status) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("qx_keys: QX_ADAPTER")) << r.out;
}

}  // namespace
}  // namespace qx::pc
