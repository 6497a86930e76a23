// A program starts up on either adapter and runs the package's main menu by number, over its
// own screen, again and again in one run.
#include <gtest/gtest.h>

#include "acceptance/program_run.h"

namespace qx::acceptance {
namespace {

struct Machine {
  const char* name;
  pc::Adapter adapter;
  bool enhanced_keyboard;
  std::uint8_t dos_major;
  bool companion = false;
};

class MainMenuRun : public ProgramRun, public ::testing::WithParamInterface<Machine> {
 protected:
  pc::Settings machine_settings() override {
    pc::Settings s = ProgramRun::machine_settings();
    s.adapter = GetParam().adapter;
    s.enhanced_keyboard = GetParam().enhanced_keyboard;
    s.dos_major = GetParam().dos_major;
    s.companion = GetParam().companion;
    s.companion_bytes = 12000;
    return s;
  }
};

TEST_P(MainMenuRun, StartUpThenChoicesEachLeaveTheScreenAsItWas) {
  start_up();
  const bool mono = GetParam().adapter == pc::Adapter::Monochrome;
  EXPECT_EQ(shared().DOS_MAJOR, GetParam().dos_major);
  EXPECT_EQ(pc::video_segment(), mono ? 0xB000 : 0xB800);
  EXPECT_EQ(shared().COLOUR_DISPLAY, mono ? 0 : 1);
  draw_background();
  const Screen before = Screen::now();
  // The program's writes went to the adapter's memory, in the slot the scheme gave.
  EXPECT_EQ(pc::peek8(mono ? 0xB000 : 0xB800, 0), std::uint8_t(33 + 8 % 90));
  EXPECT_EQ(before.attribute(1, 1), mono ? 7 : 23);

  const Shared& s = shared();
  struct Case {
    const char* script;
    Int part;
    Text exits;
    Int result;
    Text key;
    Text choice;  // MENU_CHOICE afterwards ("-" when left as it was)
    std::size_t beeps;
  };
  const Text esc = "\x1b";
  const Case cases[] = {
      {"q", 0, "", 1, "", "1", 0},
      {"Shift+a", 0, "", 1, "", "2", 0},
      {"Ctrl+q", 0, "", 1, "", "7", 0},
      {"Ctrl+f", 0, "", 1, "", "9", 0},
      {"Down*4 Ctrl+Enter", 0, "", 1, "", "10", 0},
      {"Enter", 3, "", 1, "", "3", 0},
      {"Up Enter", 0, "", 1, "", esc, 0},
      {"e", 0, "", 1, "", esc, 0},
      {"x Ctrl+z w", 0, "", 1, "", "6", 3},
      {"Esc", 2, "", 0, esc, "-", 0},
      {"F2", 0, ext(60), 0, ext(60), "-", 0},
      {"F1 Esc Esc", 0, "", 0, esc, "-", 0},  // the help viewer on topic 17, left at once
  };
  for (const Case& c : cases) {
    KeyWatch watch;
    shared().CURRENT_PART = c.part;
    shared().MENU_CHOICE = "-";
    const std::size_t beeps_before = beeps();
    keys(c.script);
    Text exits = c.exits, key = "junk";
    Int result = -5;
    call(35, exits, key, result);
    EXPECT_TRUE(pc::key_script_done()) << c.script;
    EXPECT_EQ(result, c.result) << c.script;
    EXPECT_EQ(key, c.key) << c.script;
    EXPECT_EQ(s.MENU_CHOICE, c.choice) << c.script;
    EXPECT_EQ(beeps() - beeps_before, c.beeps) << c.script;
    EXPECT_TRUE(Screen::now().same_cells(before)) << c.script << "\n" << pc::screen_dump();

    // The menu as the user saw it at the first key: the frame, the items, the hint, and the
    // bar on the item of the part now running.
    ASSERT_GE(watch.keys(), 1u) << c.script;
    const Screen& menu = watch.at_key(0);
    EXPECT_EQ(menu.at(11, 1, 2), "\xd5\xcd") << c.script;
    EXPECT_EQ(menu.at(12, 2, 20), " Main menu          ") << c.script;
    EXPECT_EQ(menu.at(18, 2, 20), " End Quillistrander ") << c.script;
    EXPECT_EQ(menu.at(20, 2, 20), " Ctrl+selection goes") << c.script;
    EXPECT_EQ(menu.at(22, 22, 1), "\xbe") << c.script;
    EXPECT_TRUE(menu.all_in(12 + c.part, 2, 20, s.ATTR_BOX_KEY)) << c.script;
    EXPECT_EQ(menu.attribute(13, 3), c.part == 1 ? s.ATTR_BOX_KEY : s.ATTR_BOX_HIGH) << c.script;
    EXPECT_EQ(menu.at(23, 1, 80), before.at(23, 1, 80)) << c.script;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Machines, MainMenuRun,
    ::testing::Values(Machine{"Colour", pc::Adapter::Colour, true, 5},
                      Machine{"Monochrome", pc::Adapter::Monochrome, true, 5},
                      Machine{"OldKeyboardDos2", pc::Adapter::Colour, false, 2},
                      Machine{"ResidentWindows", pc::Adapter::Colour, true, 5, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qx::acceptance
