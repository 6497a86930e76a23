/*
 * Runs the help viewer on an emulated screen with scripted keys and a help file built for the
 * test. The fixture's SetUp writes the help and error files, a script is queued, and the viewer
 * then either returns with the topic set to 0 or runs out of keys and throws NoMoreKeys. The throw
 * leaves the page on the screen, which is how the tests look at the viewer in mid-run. What is
 * checked is the record number in the top tab, the attributes, the beeps, the topic, and the
 * screen put back on leaving. The last tests turn to the help file that the build makes.
 */
#include "qx/routines/help.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "qx/call.h"
#include "qx/files.h"
#include "run/menus/dialog_fixture.h"

namespace {

using qx::Int;
using qx::Text;
using qx::testing::help_record;
namespace pc = qx::pc;

// The bytes of one record. Its 22 text lines of 80 columns start at byte 28 and so end at byte
// 1788.
constexpr std::size_t kRecord = 1872;

// A help file of 95 records, all index pages, with the pages given put in.
std::string help_file(const std::map<int, std::string>& pages, int records = 95) {
  // Records count from 1, as the links between pages do, so record r starts at byte (r - 1) *
  // kRecord.
  std::string file;
  for (int r = 1; r <= records; ++r) {
    auto it = pages.find(r);
    file += it != pages.end()
                ? it->second
                : help_record("Index", {{6, "     topic one"}}, " index footer", 0, 0);
  }
  return file;
}

// The tests call SetUp again to start each case afresh. It assigns pages_ anew, so a test that
// changes a page must do so after SetUp and then write the help file again.
class Help : public qx::testing::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    // 137 is the message the viewer shows when it cannot read a page; the failure tests look for
    // this text.
    write_file("QX_ERR.FIL", qx::testing::error_file({{137, " The help is missing. "}}));
    // Topic 23 (record 2): two pages, 2 then 3, the second linking back to record 1.
    // Topic 1 (record 78): one page whose next link is 1.
    pages_ = {
        {2, help_record("Default topic     ", {{4, "  page one"}}, " footer one", 1, 3)},
        {3, help_record("Default topic", {{4, "  page two"}}, " footer two", 2, 1)},
        {78, help_record("First", {{4, "  first topic"}}, "", 1, 1)},
    };
    write_file("QX_HLP.hlp", help_file(pages_));
  }

  // Runs the viewer on the topic until the script runs out, with the screen as it stands then.
  void view_until_keys_run_out(Int topic, std::string_view script) {
    keys(script);
    // The topic is a copy here, so a test that needs its value after the throw calls HELP_SCREEN
    // itself.
    EXPECT_THROW(qx::HELP_SCREEN(topic), pc::NoMoreKeys) << script;
  }
  // Runs the viewer to its end; the topic afterwards.
  Int view(Int topic, std::string_view script) {
    keys(script);
    qx::call(19, topic);
    // Keys left over mean that the viewer ended sooner than the script supposes.
    EXPECT_TRUE(keys_done()) << script;
    return topic;
  }
  static int record_shown() {
    // The tab is cut from column 8 on. For "HELP SCREEN 2" the text after SCREEN is " 2" and some
    // blanks, and atoi skips the first blank and stops after the digits.
    const std::string tab = pc::screen_row(1).substr(7, 20);
    return std::atoi(tab.substr(tab.find("SCREEN") + 6).c_str());
  }
  static std::string message_row() { return pc::screen_row(13); }

  std::map<int, std::string> pages_;
};

// Cuts the filler character from the ends of every line.
std::string trim_lines(const std::string& picture, char filler) {
  std::string out;
  // Each line, the last one too, must end in a newline, because the scan goes on from one past the
  // newline it found.
  for (std::size_t at = 0; at < picture.size();) {
    const std::size_t end = picture.find('\n', at);
    std::string line = picture.substr(at, end - at);
    // For a line of nothing but filler the search gives npos; adding 1 wraps it to 0, and the
    // whole line goes.
    line.erase(line.find_last_not_of(filler) + 1);
    out += line + '\n';
    at = end + 1;
  }
  return out;
}

// Repeats a string rather than a char because the line-drawing characters take several bytes each
// in UTF-8.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST_F(Help, TopicPageWholeScreen) {
  blank_screen();
  // Topic 0 opens topic 23, whose first page is record 2.
  view_until_keys_run_out(0, "");
  const std::string side = "│" + std::string(78, ' ') + "│\n";
  // The row adds up to 80 cells: each tab is 17 cells between its two joints, with 32 dashes
  // between the tabs. The blanks that end the title in the record are not shown.
  std::string picture = "┌────┤  HELP SCREEN 2  ├" + repeat("─", 32) + "┤  Default topic  ├────┐\n";
  // The page's lines fill rows 2 to 23, with the frame drawn over columns 1 and 80. That is why "
  // page one" keeps just one of its two leading blanks.
  picture += side + side + "│ page one" + std::string(69, ' ') + "│\n";
  for (int row = 5; row <= 22; ++row) picture += side;
  picture += "│" + std::string(68, ' ') + "more...   │\n";
  picture += "└" + repeat("─", 78) + "┘\n";
  picture += " footer one\n";
  EXPECT_EQ(screen_picture(), trim_lines(picture, ' '));

  // A colour display: the frame and the tab texts bright, the title tab's blanks normal, the
  // footer in the alternative message colour.
  std::string attributes = std::string(57, 'b') + "." + std::string(15, 'b') + "." + "bbbbbb\n";
  // In row 1 above, the first 57 cells run up to the joint that opens the title tab. The two dots
  // are the tab's outer blanks, columns 58 and 74; the 15 bright cells between them are the 13 of
  // the title and a blank on either side.
  for (int row = 2; row <= 22; ++row) attributes += "b" + std::string(78, '.') + "b\n";
  attributes += "b" + std::string(68, '.') + "bbbbbbb...b\n";
  attributes += std::string(80, 'b') + "\n" + std::string(80, 'M') + "\n";
  EXPECT_EQ(attribute_picture(), trim_lines(attributes, '.'));
}

TEST_F(Help, AMonochromeDisplayDrawsTheFrameInTheNormalAttribute) {
  qx::shared().COLOUR_DISPLAY = 0;
  view_until_keys_run_out(23, "");
  EXPECT_EQ(pc::screen_attribute(1, 1), qx::testing::kNormal);
  EXPECT_EQ(pc::screen_attribute(1, 6), qx::testing::kNormal);
  // Column 9 is the H of HELP: the tab's text stays bright although the frame around it does not.
  EXPECT_EQ(pc::screen_attribute(1, 9), qx::testing::kBright);
  EXPECT_EQ(pc::screen_attribute(24, 40), qx::testing::kNormal);
}

TEST_F(Help, TheTopicReads23UntilTheViewerReturnsIt0) {
  // Topics run from 1 to 47. Zero and numbers above 47 fall back to topic 23; a negative one is a
  // failure, tested further down.
  for (Int topic : {0, 48, 99, 32767}) {
    SetUp();
    keys("");
    Int t = topic;
    // The viewer writes to the caller's variable at the start, so t holds 23 even though the call
    // ends in a throw.
    EXPECT_THROW(qx::HELP_SCREEN(t), pc::NoMoreKeys);
    EXPECT_EQ(t, 23) << topic;
    EXPECT_EQ(record_shown(), 2) << topic;
  }
  EXPECT_EQ(view(48, "Esc"), 0);
  EXPECT_EQ(view(1, "Esc"), 0);
}

TEST_F(Help, PagesOfATopic) {
  struct Case {
    Int topic;
    const char* script;
    int want_record;  // the page shown when the keys have run out
  };
  const Case cases[] = {
      {23, "PgDn", 3},          {23, "F1", 3},
      {23, "PgDn PgUp", 2},     {23, "x Enter Up PgDn", 3},  // other keys are ignored
      {23, "PgDn PgDn", 1},  // next = 1 leads to record 1, an index page
      {1, "PgDn", 1},           {1, "PgUp", 1},
      {23, "PgDn PgDn Esc", 0},  // 0: the viewer has left
  };
  for (const auto& c : cases) {
    SetUp();
    keys(c.script);
    Int topic = c.topic;
    try {
      qx::HELP_SCREEN(topic);
      // Reached when the viewer returns by itself, which is right only for the case that wants 0.
      EXPECT_EQ(c.want_record, 0) << c.script;
    } catch (const pc::NoMoreKeys&) {
      EXPECT_EQ(record_shown(), c.want_record) << c.script;
    }
    EXPECT_EQ(beeps(), 0u) << c.script;
  }
  // Hints: "more..." only for a next link above 1, "...more" only for a previous one.
  SetUp();
  view_until_keys_run_out(23, "PgDn");
  EXPECT_EQ(row_text(2, 5, 7), "...more");
  EXPECT_EQ(row_text(23, 70, 7), "       ");
  SetUp();
  view_until_keys_run_out(1, "");
  EXPECT_EQ(row_text(2, 5, 7), "       ");
  EXPECT_EQ(row_text(23, 70, 7), "       ");
}

TEST_F(Help, EveryWayOutRestoresTheScreen) {
  // Topic 1: record 78 (no previous page), then record 4 (no next page).
  pages_[78] = help_record("Two pages", {}, "", 0, 4);
  // A link of 0 leads nowhere, and following it leaves the viewer: PgUp on record 78, PgDn or F1
  // on record 4.
  pages_[4] = help_record("Two pages", {}, "", 78, 0);
  write_file("QX_HLP.hlp", help_file(pages_));
  struct Case {
    Int topic;
    const char* script;
  };
  const Case cases[] = {
      {1, "Esc"},
      {1, "PgUp"},
      {1, "PgDn PgDn"},
      {1, "PgDn F1"},
      {23, "PgDn PgDn Esc"},
      {23, "PgDn PgDn PgUp"},
      {23, "PgDn PgDn Enter Esc"},
  };
  // The screen is filled once. Each case starts on what the one before it put back, so the dump
  // must match every time.
  const std::string before = fill_screen();
  for (const auto& c : cases) {
    EXPECT_EQ(view(c.topic, c.script), 0) << c.script;
    EXPECT_EQ(pc::screen_dump(), before) << c.script;
    EXPECT_FALSE(qx::files::is_open(1)) << c.script;
    EXPECT_EQ(beeps(), 0u) << c.script;
  }
}

TEST_F(Help, IndexPage) {
  qx::shared().DATAVEX_ON = -1;
  qx::shared().VERSION = "3.0.1b";
  // Topic 5 starts at record 52, an index page here.
  blank_screen();
  view_until_keys_run_out(5, "");
  EXPECT_EQ(row_text(3, 9, 7), "DATAVEX");
  // VERSION is cut to its first four characters, so the "1b" is dropped.
  EXPECT_EQ(row_text(3, 50, 24), "Release: 3.0. 10-27-1989");
  EXPECT_EQ(pc::screen_attribute(3, 50), qx::testing::kBright);
  // Topic 5's bar: row 6 + 4, column 6, 23 cells.
  for (int column = 1; column <= 80; ++column)
    EXPECT_EQ(pc::screen_attribute(10, column), column == 1 || column == 80  ? qx::testing::kBright
                                                : column >= 6 && column < 29 ? qx::testing::kInverse
                                                                             : qx::testing::kNormal)
        << column;
  EXPECT_EQ(row_text(6, 6, 9), "topic one");
}

TEST_F(Help, IndexMoves) {
  // From the index (record 1, reached from topic 23's last page) the bar starts on topic 23.
  struct Case {
    const char* keys;
    int want_position;
    std::size_t want_beeps;
  };
  // The 47 topics stand in columns of 16, 16 and 15. Up and Down move by 1, Left and Right by 16,
  // and a move past either end stops at 1 or 47: Left from 7 gives 1, Right from 39 gives 47. It
  // beeps only if the bar was already there. Keys with no meaning beep too, unlike on a topic
  // page.
  const Case cases[] = {
      {"", 23, 0},
      {"Up", 22, 0},
      {"Down", 24, 0},
      {"Space", 24, 0},
      {"Left", 7, 0},
      {"Left Left", 1, 0},
      {"Left Left Left", 1, 1},
      {"Right", 39, 0},
      {"Right Right", 47, 0},
      {"Right Right Right", 47, 1},
      {"Home", 1, 0},
      {"Home Up", 1, 1},
      {"Ctrl+Home", 1, 0},
      {"Ctrl+PgUp", 1, 0},
      {"End", 47, 0},
      {"End Down", 47, 1},
      {"Ctrl+End", 47, 0},
      {"Ctrl+PgDn", 47, 0},
      {"x F5", 23, 2},
      {"Home Down*9 Right*2", 42, 0},      // 10, then 26, 42
      {"End Left*3", 1, 0},                // 47, 31, 15, then 1
      {"Home Right Down*6 Right", 39, 0},  // 17, 23, 39
      {"Home Right*2 Down*6 Right", 47, 0},
  };
  for (const auto& c : cases) {
    SetUp();
    view_until_keys_run_out(23, std::string("PgDn PgDn ") + c.keys);
    const int p = c.want_position;
    // Position 42, for example: 41 % 16 is 9, so row 15; 41 / 16 is 2, so column 54.
    const int row = 6 + (p - 1) % 16, column = 6 + 24 * ((p - 1) / 16);
    EXPECT_EQ(pc::screen_attribute(row, column), qx::testing::kInverse) << c.keys;
    EXPECT_EQ(pc::screen_attribute(row, column + 22), qx::testing::kInverse) << c.keys;
    // Counts the inverse cells inside the frame. Exactly one bar's worth, 23, shows that the bar
    // was wiped from the places it left.
    int bars = 0;
    for (int r = 2; r <= 23; ++r)
      for (int col = 2; col <= 79; ++col)
        bars += pc::screen_attribute(r, col) == qx::testing::kInverse;
    EXPECT_EQ(bars, 23) << c.keys;
    EXPECT_EQ(beeps(), c.want_beeps) << c.keys;
  }
}

TEST_F(Help, TheIndexPositionCarriesOverAndEnterShowsTheTopic) {
  // A fresh run in which topic 24 (record 24) is a page leading back to record 1.
  auto fresh_run = [&] {
    // SetUp puts back the standard pages, so topic 24's page goes in after it.
    SetUp();
    pages_[24] = help_record("Topic 24", {}, "", 1, 0);
    write_file("QX_HLP.hlp", help_file(pages_));
  };
  for (const char* pick : {"Enter", "F1", "PgDn"}) {
    fresh_run();
    view_until_keys_run_out(23, std::string("PgDn PgDn Down ") + pick);
    EXPECT_EQ(record_shown(), 24) << pick;
  }
  fresh_run();
  view_until_keys_run_out(23, "PgDn PgDn Down Enter PgUp");
  // The page's previous link is 1, so PgUp returns to the index, where the bar must still stand on
  // the topic that was picked.
  EXPECT_EQ(record_shown(), 1);
  EXPECT_EQ(pc::screen_attribute(6 + 7, 30), qx::testing::kInverse);  // topic 24: row 13, column 30
}

TEST_F(Help, FailuresShowMessage137AndRestoreTheScreen) {
  struct Case {
    const char* what;
    Int topic;
    const char* script;  // keys before the message's key wait
    std::string file;
  };
  std::map<int, std::string> bad_link = pages_;
  // The file has 95 records, so a link to 1000 points past its end.
  bad_link[78] = help_record("Bad link", {}, "", 0, 1000);
  std::map<int, std::string> negative_link = pages_;
  negative_link[78] = help_record("Negative link", {}, "", -3, 0);
  const std::string short_file = help_file(pages_, 40);
  // An empty file text stands for no help file at all. In the cut case the file lacks the last
  // byte of record 78, the very record that topic 1 opens.
  const Case cases[] = {
      {"the help file missing", 23, "", ""},
      {"a negative topic", -4, "", help_file(pages_)},
      {"a topic record past the end", 1, "", short_file},
      {"the last record cut short", 1, "", help_file(pages_, 78).substr(0, 78 * kRecord - 1)},
      {"a link past the end", 1, "PgDn", help_file(bad_link)},
      {"a link to a negative record", 1, "PgUp", help_file(negative_link)},
  };
  for (const auto& c : cases) {
    SetUp();
    // SetUp has just written a good help file, which would hide the case of the missing one.
    std::filesystem::remove(dir_.path() / "QX_HLP.hlp");
    if (!c.file.empty()) write_file("QX_HLP.hlp", c.file);
    const std::string before = fill_screen();
    keys(c.script);
    Int topic = c.topic;
    // Each case runs twice. Here the keys run out while the message waits for one, so the message
    // can be read from the screen; the second run adds Enter to dismiss it and checks the way out.
    EXPECT_THROW(qx::HELP_SCREEN(topic), pc::NoMoreKeys) << c.what;
    EXPECT_NE(message_row().find("The help is missing."), std::string::npos)
        << c.what << ": " << message_row();
    EXPECT_FALSE(qx::files::is_open(1)) << c.what;

    SetUp();
    std::filesystem::remove(dir_.path() / "QX_HLP.hlp");
    if (!c.file.empty()) write_file("QX_HLP.hlp", c.file);
    // Filling gives the same picture each time, so the dump from the first run serves for the
    // second.
    EXPECT_EQ(fill_screen(), before);
    keys(std::string(c.script) + " Enter");
    topic = c.topic;
    qx::HELP_SCREEN(topic);
    EXPECT_EQ(topic, 0) << c.what;
    EXPECT_EQ(pc::screen_dump(), before) << c.what;
    EXPECT_TRUE(keys_done()) << c.what;
  }
}

TEST_F(Help, ADamagedErrorFileStillEndsTheViewer) {
  std::filesystem::remove(dir_.path() / "QX_HLP.hlp");
  // 136 blank records of 60 bytes put the damaged one in place 137, where the viewer looks for its
  // message.
  write_file("QX_ERR.FIL", std::string(136 * 60, '\0') + qx::testing::error_record("x", 200));
  const std::string before = fill_screen();
  Int topic = 3;
  // No keys are scripted, so a wait for a key would throw: the viewer has to give up on the
  // message and leave by itself.
  qx::HELP_SCREEN(topic);
  EXPECT_EQ(topic, 0);
  EXPECT_EQ(pc::screen_dump(), before);
}

TEST(BuiltHelpFile, NoTextHidesUnderTheFrameOrTheHints) {
  std::ifstream in(QX_BINARY_DIR "/data/QX_HLP.hlp", std::ios::binary);
  const std::string file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // With whole records only, the offsets worked out below stay inside the file.
  ASSERT_EQ(file.size() % kRecord, 0u);
  for (std::size_t at = 0; at < file.size(); at += kRecord) {
    const int record = int(at / kRecord) + 1;
    for (int line = 0; line < 22; ++line) {
      const std::string text = file.substr(at + 28 + std::size_t(line) * 80, 80);
      // Columns 1 and 80 lie under the frame.
      EXPECT_EQ(text.front(), ' ') << "record " << record << " row " << line + 2;
      EXPECT_EQ(text.back(), ' ') << "record " << record << " row " << line + 2;
    }
    // Where "...more" (row 2, column 5) and "more..." (row 23, column 70) go.
    EXPECT_EQ(file.substr(at + 28 + 4, 7), "       ") << "record " << record;
    EXPECT_EQ(file.substr(at + 28 + 21 * 80 + 69, 7), "       ") << "record " << record;
  }
}

TEST_F(Help, TheBuiltHelpFileOpensOnItsIndexAndATopic) {
  // SetUp has written test files under these names, and without the overwrite option copy_file
  // would fail on them.
  std::filesystem::copy_file(QX_BINARY_DIR "/data/QX_HLP.hlp", dir_.path() / "QX_HLP.hlp",
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(QX_BINARY_DIR "/data/QX_ERR.FIL", dir_.path() / "QX_ERR.FIL",
                             std::filesystem::copy_options::overwrite_existing);
  // Record 1 is the index; topic 1 (record 78) a page.
  Int topic = 1;
  keys("PgUp");
  EXPECT_THROW(qx::HELP_SCREEN(topic), pc::NoMoreKeys);
  EXPECT_EQ(record_shown(), 1);
  EXPECT_NE(pc::screen_row(3).find("Release: 3.0 10-27-1989"), std::string::npos);
  EXPECT_EQ(pc::screen_row(3).find("DATAVEX"), std::string::npos);  // DATAVEX_ON is 0
  // The index was reached from topic 1, so the bar stands on position 1, at row 6, column 6.
  EXPECT_EQ(pc::screen_attribute(6, 6), qx::testing::kInverse);
  EXPECT_NE(pc::screen_row(6).substr(5, 23).find_first_not_of(' '), std::string::npos);

  SetUp();
  std::filesystem::copy_file(QX_BINARY_DIR "/data/QX_HLP.hlp", dir_.path() / "QX_HLP.hlp",
                             std::filesystem::copy_options::overwrite_existing);
  topic = 17;
  keys("");
  EXPECT_THROW(qx::HELP_SCREEN(topic), pc::NoMoreKeys);
  EXPECT_EQ(record_shown(), 80);
  // Row 13 is where a failure message would stand.
  EXPECT_EQ(pc::screen_row(13).find("help file"), std::string::npos);
}

}  // namespace
