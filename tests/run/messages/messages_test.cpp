/*
 * Checks the mapping of run-time error numbers to message numbers, and the display of those
 * messages from a file of 60-byte records. MAP_ERROR changes the number in place, and for errors
 * about files and paths it also looks at the name. SHOW_MESSAGE then reads the record of that
 * number and either prints a plain line or opens a box and waits for a key. The box tests write
 * their own error file in SetUp; an empty key script stops the call at the key wait, so that the
 * box can be read from the screen.
 */
#include "qx/routines/messages.h"

#include <gtest/gtest.h>

#include "qx/call.h"
#include "qx/files.h"
#include "qx/routines/services.h"
#include "run/menus/dialog_fixture.h"

namespace {

using qx::Int;
using qx::Text;
namespace pc = qx::pc;

// The default drive's current directory and the one of drive D, as DOS keeps them.
std::string current_directory(std::uint8_t drive) {
  // DIR_FUNCTION with function 1 fills this buffer with the directory, ended by character 0 and
  // without drive letter or leading backslash, for example "QX". Drive 0 is the default drive, 3
  // is C and 4 is D.
  Text path(65, ' '), unused;
  Int function = 1, d = drive, status = 0;
  qx::DIR_FUNCTION(unused, function, d, path, status);
  EXPECT_EQ(status, 0);
  return path.substr(0, path.find('\0'));
}

// Adds a second drive, so that names can point at a drive other than the default one. No drive E
// is set up, which one case below relies on.
class MapError : public qx::testing::DialogTest {
 protected:
  qx::testing::TempDir other_;
  pc::Settings machine_settings() override {
    pc::Settings s = DialogTest::machine_settings();
    s.drives['D'] = pc::DriveSpec{{other_.path().string()}, false};
    return s;
  }
};

TEST_F(MapError, NumbersByTheTable) {
  struct Case {
    Int error, want;
  };
  // The result is not meant to be mapped again: 70 gives 102, but 102 as an input is unknown and
  // gives 300, like the other numbers without an entry.
  const Case cases[] = {
      {7, 7},   {14, 7},   {8, 8},   {9, 8},   {24, 57},  {25, 57},   {57, 57},   {69, 57},
      {27, 12}, {52, 64},  {64, 64}, {55, 55}, {61, 61},  {68, 68},   {70, 102},  {71, 71},
      {72, 72}, {62, 300}, {5, 300}, {0, 300}, {-1, 300}, {300, 300}, {102, 300},
  };
  for (const auto& c : cases) {
    Int number = c.error;
    Text name = "ANY";
    qx::call(4, number, name);
    EXPECT_EQ(number, c.want) << c.error;
  }
}

// Errors 53, 75 and 76 all become 75 when the name is an existing directory and 53 otherwise,
// whichever of the three came in.
TEST_F(MapError, NotFoundOrPathErrorsByWhetherTheNameIsADirectory) {
  dir_.make_dir("QX/ANS");
  other_.make_dir("DOCS");
  dir_.write_file("QX/FILE.TXT", "x");
  // Function 2 sets the current directory of the drive named in the path, which must end with
  // character 0. C stays the default drive.
  Int function = 2, drive = 0, status = 0;
  Text unused, path = Text("C:\\QX") + '\0';
  qx::DIR_FUNCTION(unused, function, drive, path, status);
  path = Text("D:\\DOCS") + '\0';
  qx::DIR_FUNCTION(unused, function, drive, path, status);
  ASSERT_EQ(status, 0);

  struct Case {
    Int error;
    const char* name;
    Int want;
  };
  // Relative names start from C:\QX, so "ANS" is found there, and "d:.." goes from D:\DOCS up to
  // the root of D. An existing file, an empty name and a missing drive all count as no directory.
  const Case cases[] = {
      {53, "C:\\QX\\ANS", 75},
      {75, "ANS", 75},
      {76, "\\QX", 75},
      {53, "C:\\QX\\ANS\\", 75},
      {53, "C:\\", 75},
      {76, "D:\\", 75},
      {53, "D:\\DOCS", 75},
      {76, "d:..", 75},
      {53, "NOWHERE", 53},
      {75, "C:\\QX\\NOWHERE", 53},
      {76, "FILE.TXT", 53},
      {53, "", 53},
      {75, "", 53},
      {76, "E:\\", 53},
  };
  for (const auto& c : cases) {
    Int number = c.error;
    Text name = c.name;
    qx::MAP_ERROR(number, name);
    EXPECT_EQ(number, c.want) << c.error << " " << c.name;
    // Every drive's current directory, and the default drive, stay as they were.
    EXPECT_EQ(current_directory(0), "QX") << c.name;
    // Looking at a name on one drive must not move the current directory of either drive.
    EXPECT_EQ(current_directory(3), "QX") << c.name;
    EXPECT_EQ(current_directory(4), "DOCS") << c.name;
    Text current;
    qx::CURRENT_PATH(current);
    EXPECT_EQ(current, "C:\\QX") << c.name;
  }
  // A name that already ends with the character 0 that DOS names carry.
  Int number = 53;
  // The length 4 is given because a plain literal would end at the character 0.
  Text name("ANS\0", 4);
  qx::MAP_ERROR(number, name);
  EXPECT_EQ(number, 75);
}

class ShowMessage : public qx::testing::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    // Message n is record n, so message 53 starts at byte 52 * 60 = 3120. Character 1 marks the
    // place of the insert. The 58 letters of message 130 are the longest text a record holds after
    // its two length bytes.
    write_file("QX_ERR.FIL", qx::testing::error_file({
                                 {3, " No title here "},
                                 {4, " Nor here "},
                                 {53, " File not found: \x01 "},
                                 {64, " Two marks \x01 and \x01 "},
                                 {81, " Untitled 81 "},
                                 {127, " Mask message "},
                                 {130, std::string(58, 'w')},
                                 {175, "First plain line"},
                                 {180, "Working, please wait."},
                                 {199, "Last plain line"},
                                 {200, " Boxed 200 "},
                                 {300, " Something unexpected "},
                             }));
  }

  // Shows a message, answering the key wait with Enter.
  void show(Int& number, Text& insert) {
    // The script must be set before the call, which waits for a key when it shows a box.
    keys("Enter");
    qx::call(5, number, insert);
  }
  // The message box as it stands while the key wait runs (the script runs out there).
  void show_until_key(Int number, Text insert) {
    // The exception leaves the box open on the screen. Number and insert are copies here, so what
    // the call writes to them is lost; tests of those values use show() instead.
    keys("");
    EXPECT_THROW(qx::SHOW_MESSAGE(number, insert), pc::NoMoreKeys);
  }
};

TEST_F(ShowMessage, MessageBoxWholeScreen) {
  blank_screen();
  // Inside columns 6 to 75 the text starts after (67 - length) / 2 blanks, halves to even: 17 / 2
  // = 8.5 gives 8, which leaves 10 on the right.
  show_until_key(53, "REPORT.DOC");
  const std::string text = "*** File not found: REPORT.DOC - Press any key ***";  // 50
  EXPECT_EQ(screen_picture(),
            "\n\n\n\n\n\n\n\n\n\n"
            "     ╒════════════════════════════ E R R O R ═════════════════════════════╕\n"
            "     │                                                                    │\n"
            "     │        " +
                text +
                "          │\n"
                "     │                                                                    │\n"
                "     ╘════════════════════════════════════════════════════════════════════╛\n"
                "\n\n\n\n\n\n\n\n\n\n");
  // All 70 columns of the five box rows carry the alternate message attribute, frame and title
  // included.
  std::string box_row = "....." + std::string(70, 'M') + "\n";
  EXPECT_EQ(attribute_picture(), std::string(10, '\n') + box_row + box_row + box_row + box_row +
                                     box_row + std::string(10, '\n'));
  EXPECT_FALSE(pc::cursor().visible);
  EXPECT_EQ(beeps(), 1u);
}

TEST_F(ShowMessage, TheScreenComesBackAndTheStateIsPutBack) {
  // The narrow box, and the full-width one of a long insert.
  for (const Text& name : {Text("A.DOC"), Text(52, 'n')}) {
    SetUp();
    qx::Shared& s = qx::shared();
    const std::string before = fill_screen();
    s.KB_SHIFT = 0x2A;
    s.BUF128 = "caller's";
    // Keys typed before the message are dropped; Enter, typed while it shows, ends it.
    ASSERT_TRUE(pc::push_keys("x y"));
    Int number = 53;
    Text insert = name;
    show(number, insert);
    EXPECT_EQ(pc::screen_dump(), before) << name;
    // A boxed message empties the caller's insert, so the text must be set again before the next
    // message.
    EXPECT_EQ(insert, "");
    EXPECT_EQ(number, 53);
    EXPECT_EQ(s.KB_SHIFT, 0x2A);
    // BUF128 is not put back: it comes out as 128 zero characters, and a caller cannot keep
    // anything in it across a message.
    EXPECT_EQ(s.BUF128, Text(128, '\0'));
    EXPECT_TRUE(keys_done());
    // The key that ended the wait stays readable for the caller.
    EXPECT_EQ(s.KB_ASCII, '\r');
    EXPECT_EQ(s.ATTR_BOX, qx::testing::kBox);
    EXPECT_EQ(s.ATTR_MESSAGE, qx::testing::kMessage);
    ASSERT_EQ(pc::tones().size(), 2u);
    EXPECT_EQ(pc::tones()[0].frequency_hz, 900);
    // The file number used for the error file must be free again afterwards.
    EXPECT_FALSE(qx::files::is_open(1));
  }
}

TEST_F(ShowMessage, TextsTitlesAndBoxWidths) {
  struct Case {
    Int number;
    Text insert;
    const char* title;
    std::string text;  // as shown on row 13
    int blanks;        // before the text, from the box's left column + 1
    int left;          // 6: columns 6 to 75; 1: the full width
  };
  const std::string unexpected = "*** Something unexpected - Press any key ***";
  // The decoration adds 22 characters to a message, 3 in front and 19 behind. The first long case
  // has 70 + 22 = 92, the second 58 + 22 = 80; both are cut to 77 and start at once in the
  // full-width box.
  const Case cases[] = {
      {53, "X", " E R R O R ", "*** File not found: X - Press any key ***", 13, 6},
      // Without the mark the insert is ignored; of two marks only the first is replaced.
      {200, "ignored", " E R R O R ", "*** Boxed 200 - Press any key ***", 17, 6},
      {64, "<1>", " E R R O R ", "*** Two marks <1> and \x01 - Press any key ***", 12, 6},
      {3, "", "", "*** No title here - Press any key ***", 15, 6},
      {4, "", "", "*** Nor here - Press any key ***", 18, 6},  // 35 / 2 rounds to 18
      {81, "", "", "*** Untitled 81 - Press any key ***", 16, 6},
      {127, "", "", "*** Mask message - Press any key ***", 16, 6},
      // A 70-character message: 92 characters decorated, cut to 77, the full-width box.
      {53, Text(52, 'n'), " E R R O R ",
       ("*** File not found: " + std::string(52, 'n') + " - Press any key ***").substr(0, 77), 0,
       1},
      {130, "", " E R R O R ", ("***" + std::string(58, 'w') + "- Press any key ***").substr(0, 77),
       0, 1},
      {-5, "", " E R R O R ", unexpected, 12, 6},
      {301, "", " E R R O R ", unexpected, 12, 6},
      {0, "", " E R R O R ", unexpected, 12, 6},
  };
  for (const auto& c : cases) {
    SetUp();
    blank_screen();
    show_until_key(c.number, c.insert);
    const int right = c.left == 1 ? 80 : 75;
    std::string got;
    // Raw character codes are collected, because the second mark of message 64 stays on the screen
    // as character 1 and has to compare as that byte.
    for (int column = c.left + 1; column < right; ++column)
      got += char(pc::screen_char(13, column));
    std::string want = std::string(std::size_t(c.blanks), ' ') + c.text;
    // Padding to the inner width, 68 or 78, makes the comparison cover the blanks after the text
    // too.
    want.resize(std::size_t(right - c.left - 1), ' ');
    EXPECT_EQ(got, want) << c.number;
    // 213 and 184 are the upper corners of the frame in code page 437.
    EXPECT_EQ(pc::screen_char(11, c.left), 213) << c.number;
    EXPECT_EQ(pc::screen_char(11, right), 184) << c.number;
    if (c.left != 1) {
      EXPECT_EQ(pc::screen_char(13, c.left - 1), ' ') << c.number;
    }
    const std::string top = row_text(11, c.left + 1, right - c.left - 1);
    const std::string title = c.title;
    if (title.empty()) {
      EXPECT_EQ(top.find_first_not_of("═"), std::string::npos) << c.number;
    } else {
      // The title must sit in the frame line, with frame characters on both sides.
      EXPECT_NE(top.find("═" + title + "═"), std::string::npos) << c.number;
    }
  }
}

// The caller's variable itself is changed to 300. Number 0 is the exception: it shows the text of
// message 300, as the cases above expect, but keeps its value.
TEST_F(ShowMessage, NumbersOutOfRangeBecome300) {
  for (Int n : {-1, 301, 32767}) {
    SetUp();
    Int number = n;
    Text insert;
    show(number, insert);
    EXPECT_EQ(number, 300) << n;
  }
  Int number = 0;
  Text insert;
  show(number, insert);
  EXPECT_EQ(number, 0);
}

TEST_F(ShowMessage, PlainLinesPrintAtTheCursorAndEndTheLine) {
  for (Int n : {175, 180, 199}) {
    SetUp();
    blank_screen();
    pc::Registers r;
    r.set_ah(0x02);
    // The interrupt counts rows and columns from 0, row in the high byte: 0x07 is row 8 and 0x04
    // is column 5.
    r.dx = 0x0704;  // row 8, column 5
    pc::interrupt(0x10, r);
    keys("Enter");
    Int number = n;
    Text insert = "kept";
    qx::SHOW_MESSAGE(number, insert);
    // A plain line leaves the insert alone, while a box empties it.
    EXPECT_EQ(insert, "kept") << n;
    EXPECT_EQ(beeps(), 0u) << n;
    // The scripted Enter must still be waiting.
    EXPECT_FALSE(keys_done()) << n;  // no key wait
    EXPECT_EQ(pc::cursor().row, 9) << n;
    EXPECT_EQ(pc::cursor().column, 1) << n;
    EXPECT_EQ(qx::shared().BUF128, Text(128, '\0')) << n;
  }
  // Only the last case of the loop is still on the screen, message 199.
  EXPECT_EQ(row_text(8, 5, 15), "Last plain line");
  SetUp();
  blank_screen();
  pc::Registers r;
  r.set_ah(0x02);
  r.dx = 0x1800;  // row 25: the screen scrolls up
  pc::interrupt(0x10, r);
  Int number = 180;
  Text insert;
  qx::SHOW_MESSAGE(number, insert);
  // Ending the line on row 25 moves the screen up by one, so the text is found on row 24 and the
  // cursor stays on row 25.
  EXPECT_EQ(row_text(24, 1, 21), "Working, please wait.");
  EXPECT_EQ(pc::cursor().row, 25);
}

TEST_F(ShowMessage, AMissingErrorFileIsSaidInTheBox) {
  std::filesystem::remove(dir_.path() / "QX_ERR.FIL");
  const std::string before = fill_screen();
  keys("");
  Int number = 53;
  Text insert = "x";
  EXPECT_THROW(qx::SHOW_MESSAGE(number, insert), pc::NoMoreKeys);
  EXPECT_NE(row_text(13, 1, 80).find("*** Error file (QX_ERR.FIL) not found - Press any key ***"),
            std::string::npos);
  SetUp();
  // SetUp wrote the error file again, so it has to be removed a second time. This half lets the
  // key wait finish, to see the box close as well.
  std::filesystem::remove(dir_.path() / "QX_ERR.FIL");
  EXPECT_EQ(fill_screen(), before);
  show(number, insert);
  EXPECT_EQ(pc::screen_dump(), before);
}

TEST_F(ShowMessage, ADamagedErrorFileIsARuntimeErrorForTheCaller) {
  struct Case {
    const char* what;
    std::string record;
  };
  // After the two length bytes a record has 58 characters left, so 59 is the smallest length that
  // is too long. 0xFFFF reads as -1 in 16 bits.
  const Case cases[] = {
      {"length 59", qx::testing::error_record("too long", 59)},
      {"length 32767", qx::testing::error_record("too long", 32767)},
      {"negative length", qx::testing::error_record("negative", 0xFFFF)},
  };
  for (const auto& c : cases) {
    SetUp();
    std::string file = qx::testing::error_file({});
    // Record 60 starts at byte 59 * 60 = 3540; the others stay valid, so only message 60 fails.
    file.replace(59 * 60, 60, c.record);
    write_file("QX_ERR.FIL", file);
    const std::string before = fill_screen();
    qx::shared().KB_SHIFT = 4;
    Int number = 60;
    Text insert = "x";
    try {
      qx::SHOW_MESSAGE(number, insert);
      ADD_FAILURE() << c.what;
    } catch (const qx::RuntimeError& e) {
      EXPECT_EQ(e.number(), qx::err::kInputPastEnd) << c.what;
    }
    // The error reaches the caller before any trace is left: no box on the screen, no open file,
    // and the shift state and the insert as they were.
    EXPECT_EQ(pc::screen_dump(), before) << c.what;
    EXPECT_FALSE(qx::files::is_open(1)) << c.what;
    EXPECT_EQ(qx::shared().KB_SHIFT, 4) << c.what;
    EXPECT_EQ(insert, "x") << c.what;
  }
}

TEST_F(ShowMessage, AMessagePastTheEndOfTheFileIsEmpty) {
  write_file("QX_ERR.FIL", qx::testing::error_file({{1, " one "}}, 10));
  blank_screen();
  show_until_key(200, "");
  // An empty message leaves nothing between the stars and the dash.
  EXPECT_NE(row_text(13, 1, 80).find("***- Press any key ***"), std::string::npos);
}

TEST_F(ShowMessage, TheErrorFileIsReadOnAFreeNumberWhileAnotherProgramWritesIt) {
  // Number 1 holds the error file open for reading and writing, sharing it with others.
  qx::files::OpenSpec spec;
  spec.mode = qx::files::Mode::Random;
  spec.record_length = 60;
  spec.access = qx::files::Access::ReadWrite;
  // Shared access lets the error file be opened a second time while number 1 holds it.
  spec.lock = qx::files::Lock::Shared;
  qx::files::open(1, "QX_ERR.FIL", spec);
  blank_screen();
  show_until_key(200, "");
  EXPECT_NE(row_text(13, 1, 80).find("*** Boxed 200 - Press any key ***"), std::string::npos);
  // The caller's number 1 must stay open, and the number the message used for itself must be
  // closed again.
  EXPECT_TRUE(qx::files::is_open(1));
  EXPECT_FALSE(qx::files::is_open(2));
  qx::files::close(1);
}

TEST_F(ShowMessage, TheBuiltErrorFileShowsItsMessages) {
  std::filesystem::copy_file(QX_BINARY_DIR "/data/QX_ERR.FIL", dir_.path() / "QX_ERR.FIL",
                             std::filesystem::copy_options::overwrite_existing);
  // Covers each number MAP_ERROR is seen to return in the tests above, and 137 besides.
  for (Int n : {7, 8, 12, 53, 55, 57, 61, 64, 68, 71, 72, 75, 102, 137, 300}) {
    SetUp();
    // SetUp has just written the test's own error file, so the built one must be copied over it
    // again.
    std::filesystem::copy_file(QX_BINARY_DIR "/data/QX_ERR.FIL", dir_.path() / "QX_ERR.FIL",
                               std::filesystem::copy_options::overwrite_existing);
    blank_screen();
    show_until_key(n, "NAME.EXT");
    const std::string line = row_text(13, 1, 80);
    EXPECT_NE(line.find("*** "), std::string::npos) << n;
    // The whole ending is visible only if the decorated text was not cut at 77 characters, that
    // is, if message and insert together have at most 55.
    EXPECT_NE(line.find(" - Press any key ***"), std::string::npos) << n << ": " << line;
    EXPECT_EQ(line.find('\x01'), std::string::npos) << n;
  }
}

}  // namespace
