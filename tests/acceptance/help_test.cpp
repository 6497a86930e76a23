// The help viewer reached with the help key from a program's pick menu, through the help file
// the package ships, and back to the menu and the program's screen.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "acceptance/program_run.h"

namespace qx::acceptance {
namespace {

constexpr std::size_t kRecord = 1872;

class HelpRun : public ProgramRun {
 protected:
  void SetUp() override {
    ProgramRun::SetUp();
    std::ifstream in(drive_c() / "QX_HLP.hlp", std::ios::binary);
    help_ = std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string record(int r) const { return help_.substr(std::size_t(r - 1) * kRecord, kRecord); }
  int link(int r, std::size_t at) const {
    const std::string d = record(r);
    return std::int16_t(std::uint8_t(d[at]) | (std::uint8_t(d[at + 1]) << 8));
  }
  int next(int r) const { return link(r, 1870); }
  int previous(int r) const { return link(r, 1868); }

  // The body of the record on rows `from` to 22, inside the frame (columns 2 to 79).
  void expect_body(const Screen& screen, int r, int from, const std::string& when) const {
    const std::string body = record(r).substr(28, 1760);
    for (int row = from; row <= 22; ++row)
      EXPECT_EQ(screen.at(row, 2, 78), body.substr(std::size_t(row - 2) * 80 + 1, 78))
          << when << ": record " << r << " row " << row;
  }
  // A topic page: its number tab, its title tab, its body, and the "more" hints its links ask.
  void expect_topic_page(const Screen& screen, int r, const std::string& when) const {
    const std::string tab = " HELP SCREEN " + std::to_string(r) + " ";
    EXPECT_EQ(screen.at(1, 8, int(tab.size())), tab) << when;
    EXPECT_TRUE(screen.all_in(1, 8, int(tab.size()), shared().ATTR_BRIGHT)) << when;
    std::string title = record(r).substr(0, 28);
    title.erase(title.find_last_not_of(' ') + 1);
    EXPECT_NE(screen.text[0].find(" " + title + " "), std::string::npos) << when;
    expect_body(screen, r, 3, when);
    EXPECT_EQ(screen.at(23, 70, 7) == "more...", next(r) > 1) << when;
    EXPECT_EQ(screen.at(2, 5, 7) == "...more", previous(r) > 1) << when;
    EXPECT_EQ(screen.at(25, 1, 80), record(r).substr(1788, 80)) << when;
  }

  std::string help_;
};

TEST_F(HelpRun, HelpKeyOfAPickMenuShowsTheTopicAndComesBackToTheMenu) {
  start_up();
  draw_background();
  const Screen before = Screen::now();
  const Shared& s = shared();
  // Topic 23 is record 2, whose pages lead on to record 5 and then to the index, record 1.
  ASSERT_EQ(next(2), 5);
  ASSERT_EQ(next(5), 1);

  Int attribute = s.ATTR_BOX, style = 0, top = 5, left = 30, bottom = 9, right = 50, status = 0;
  call(31, attribute, style, top, left, bottom, right, status);
  Array<Text> items(1, 3);
  items[1] = " Open file  ";
  items[2] = " Save file  ";
  items[3] = " Quit       ";
  Text title = " File ", letters = "OSQ", exits;
  Int selection = 1, count = 3, mode = 1, topic = 23;
  KeyWatch watch;
  keys("Down F1 PgDn PgDn Down Enter Esc Enter");
  call(34, items, title, letters, exits, top, left, bottom, right, selection, count, mode, topic);
  EXPECT_TRUE(pc::key_script_done());
  EXPECT_EQ(selection, 2);
  EXPECT_EQ(letters, "");
  EXPECT_EQ(topic, 0);
  ASSERT_EQ(watch.keys(), 8u);

  const Screen& menu = watch.at_key(1);  // F1 taken with the bar on item 2
  EXPECT_EQ(menu.at(7, 31, 12), " Save file  ");
  EXPECT_TRUE(menu.all_in(7, 31, 12, s.ATTR_BOX_KEY));
  EXPECT_EQ(menu.at(5, 30, 1), "\xd5");
  expect_topic_page(watch.at_key(2), 2, "first page");
  expect_topic_page(watch.at_key(3), 5, "second page");

  // The index: the release line and the bar on the topic asked for, then one topic lower.
  for (auto [key, row] : {std::pair{4, 12}, std::pair{5, 13}}) {
    const Screen& index = watch.at_key(std::size_t(key));
    EXPECT_EQ(index.at(3, 50, 23), "Release: 3.0 10-27-1989") << key;
    expect_body(index, 1, 4, "index");
    EXPECT_TRUE(index.all_in(row, 30, 23, s.ATTR_INVERSE)) << key;
    EXPECT_EQ(index.attribute(row, 29), s.ATTR_NORMAL) << key;
  }
  expect_topic_page(watch.at_key(6), 24, "topic 24");  // Enter on topic 24: record 24

  // Back in the menu exactly as it was when the help key was pressed.
  EXPECT_TRUE(watch.at_key(7).same_cells(menu)) << watch.at_key(7).dump;

  call(32, attribute, style, top, left, bottom, right, status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(Screen::now().same_cells(before)) << pc::screen_dump();
}

// Help that cannot be shown is reported from inside the main menu, in a box over the menu, and
// every screen comes back in turn.
TEST_F(HelpRun, HelpThatCannotBeShownIsReportedOverTheMenu) {
  struct Case {
    const char* what;
    std::function<void()> break_it;
    std::string line;
  };
  const std::string missing = "*** Help file QX_HLP.hlp missing or damaged - Press any key ***";
  const Case cases[] = {
      {"no help file", [&] { std::filesystem::remove(drive_c() / "QX_HLP.hlp"); }, missing},
      {"help file cut before the topic",
       [&] { std::filesystem::resize_file(drive_c() / "QX_HLP.hlp", 79 * kRecord + 100); },
       missing},
      {"another current directory",
       [&] {
         Text unused, path = dos_name("\\QX");
         Int function = 3, drive = 0, status = 0;
         call(25, unused, function, drive, path, status);
         function = 2;
         call(25, unused, function, drive, path, status);
         ASSERT_EQ(status, 0);
       },
       "*** Error file (QX_ERR.FIL) not found - Press any key ***"},
  };
  for (const Case& c : cases) {
    pc::reset(machine_settings());
    std::filesystem::copy_file(QX_BINARY_DIR "/data/QX_HLP.hlp", drive_c() / "QX_HLP.hlp",
                               std::filesystem::copy_options::overwrite_existing);
    start_up();
    draw_background();
    c.break_it();
    const Screen before = Screen::now();
    KeyWatch watch;
    keys("F1 Enter Esc");
    Text exits, key;
    Int result = -1;
    call(35, exits, key, result);
    EXPECT_TRUE(pc::key_script_done()) << c.what;
    EXPECT_EQ(result, 0) << c.what;
    EXPECT_EQ(key, shared().KEY_ESC) << c.what;
    ASSERT_EQ(watch.keys(), 3u) << c.what;
    EXPECT_EQ(message_line(watch.at_key(1)), c.line) << c.what;
    EXPECT_TRUE(watch.at_key(2).same_cells(watch.at_key(0))) << c.what << "\n"
                                                             << watch.at_key(2).dump;
    EXPECT_TRUE(Screen::now().same_cells(before)) << c.what << "\n" << pc::screen_dump();
  }
}

}  // namespace
}  // namespace qx::acceptance
