/*
 * Runs the list menu, the main menu and the busy box under scripted keys and checks the returned
 * values, the beeps and the screen they leave. A test sets the key script first, calls the routine
 * directly or by its export number, then reads the screen back as text or attributes. A script
 * that runs out inside a dialog ends it with pc::NoMoreKeys, which leaves the open dialog on the
 * screen to be inspected. Loops over cases call SetUp before each one, so that beeps, keys and
 * screen belong to that case alone. The last fixture checks that dialogs spare the windows opened
 * before them.
 */
#include "qx/routines/menus.h"

#include <gtest/gtest.h>

#include <vector>

#include "qx/call.h"
#include "qx/routines/help.h"
#include "qx/routines/messages.h"
#include "run/menus/dialog_fixture.h"

namespace {

using qx::Array;
using qx::Int;
using qx::Text;
using qx::testing::ext;
namespace pc = qx::pc;

// After a choice the key is empty. Esc comes back as the key with selection 0, and an exit key
// comes back with the selection the bar stood on.
struct Picked {
  Text key;  // argument 3 after the call
  Int selection = 0;
  Int topic = 0;
};

class PickMenu : public qx::testing::DialogTest {
 protected:
  // Items count from 1, as selections do. The centring modes write padded texts back into this
  // array, so it has to be filled again before each case.
  Array<Text> items_{1, 4};

  void SetUp() override {
    DialogTest::SetUp();
    set_items({"Apple", "Banana", "Cherry", "Date"});
  }
  void set_items(const std::vector<Text>& items) {
    // An empty list gives the bounds 1 to 0, from which pick() takes a count of 0.
    items_.redim(1, long(items.size()));
    for (std::size_t i = 0; i < items.size(); ++i) items_[long(i + 1)] = items[i];
  }

  // PICK_MENU over rows 5 to 10, columns 10 to 30, by its export number.
  Picked pick(Text letters, Text exits, Int selection, Int mode = 1, Int topic = 5,
              Text title = " Fruit ", Int right = 30) {
    Int top = 5, left = 10, bottom = 10, count = Int(items_.size());
    // The third argument works both ways: it goes in as the shortcut letters and comes back as the
    // key that ended the menu. The parameters of pick() are copies, so the caller's own texts stay
    // as they were.
    qx::call(34, items_, title, letters, exits, top, left, bottom, right, selection, count, mode,
             topic);
    return Picked{letters, selection, topic};
  }
};

TEST_F(PickMenu, KeysInTheirOrder) {
  const Text esc = "\x1b", none;
  // An exit list is the key texts joined without a separator: here the four characters 0, 60, 0,
  // 61. Character 60 is also "<", which is why a typed "<" has to be refused below.
  const Text f2f3 = ext(60) + ext(61);
  struct Case {
    const char* script;
    const char* letters;
    Text exits;
    Int start;
    Int want_selection;
    Text want_key;
    std::size_t want_beeps;
  };
  // Letters match in either case, Up and Down wrap around the ends (1 to 4 and 4 to 1), and each
  // refused key costs one beep. An exit key keeps the bar's item, while Esc sets the selection to
  // 0 even when the bar has moved.
  const Case cases[] = {
      {"b", "abcd", none, 1, 2, none, 0},
      {"Shift+c", "ABCD", none, 1, 3, none, 0},
      {"e Enter", "ABCDE", none, 3, 1, none, 0},  // a letter past the count: item 1, go on
      {"Up Enter", "ABCD", none, 1, 4, none, 0},
      {"Down Enter", "ABCD", none, 4, 1, none, 0},
      {"Space Space Enter", "ABCD", none, 1, 3, none, 0},
      {"Home Enter", "ABCD", none, 3, 1, none, 0},
      {"PgUp Enter", "ABCD", none, 3, 1, none, 0},
      {"Ctrl+Home Enter", "ABCD", none, 3, 1, none, 0},
      {"Ctrl+PgUp Enter", "ABCD", none, 3, 1, none, 0},
      {"End Enter", "ABCD", none, 2, 4, none, 0},
      {"PgDn Enter", "ABCD", none, 2, 4, none, 0},
      {"Ctrl+End Enter", "ABCD", none, 2, 4, none, 0},
      {"Ctrl+PgDn Enter", "ABCD", none, 2, 4, none, 0},
      {"Down Esc", "ABCD", none, 1, 0, esc, 0},
      {"Down Ctrl+Enter", "ABCD", none, 1, 2, none, 0},
      {"Down F3", "ABCD", f2f3, 1, 2, ext(61), 0},
      {"F2", "", f2f3, 4, 4, ext(60), 0},
      // "<" is the scan-code half of F2's key text, not an exit key.
      {"\"<\" Esc", "ABCD", f2f3, 1, 0, esc, 1},
      {"x F5 Esc", "ABCD", none, 1, 0, esc, 2},
      // Enter with Ctrl held (Ctrl+M) and Ctrl+A are no keys of a menu without shortcuts.
      {"Ctrl+m Ctrl+a Esc", "ABCD", none, 1, 0, esc, 2},
      {"Esc", "ABCD", esc, 2, 0, esc, 0},  // Esc before the exit keys
  };
  for (const auto& c : cases) {
    // Starts the case on a fresh machine with the four fruits; the beep count below would
    // otherwise include the cases before it.
    SetUp();
    keys(c.script);
    Picked got = pick(c.letters, c.exits, c.start);
    EXPECT_EQ(got.selection, c.want_selection) << c.script;
    EXPECT_EQ(got.key, c.want_key) << c.script;
    EXPECT_EQ(beeps(), c.want_beeps) << c.script;
    // pick() passes topic 5 by default, so 0 here shows that the menu clears the variable on its
    // way out.
    EXPECT_EQ(got.topic, 0) << c.script;
    // Fails when the menu ended before it had read the last key of the script.
    EXPECT_TRUE(keys_done()) << c.script;
  }
}

TEST_F(PickMenu, DrawsTheBoxTitleItemsLettersAndBar) {
  blank_screen();
  set_items({" Apple ", " Banana", " Cherry"});
  keys("Down Enter");
  // Rows 6 to 9 are inside the frame, so three items leave row 9 empty.
  Picked got = pick("ABC", "", 1, 1, 0, " Fruit ", 30);
  EXPECT_EQ(got.selection, 2);
  // right - left - title - 1 = 13: the title starts 6 + 1 columns after the left column.
  EXPECT_EQ(screen_picture(),
            "\n\n\n\n"
            "         ╒══════ Fruit ══════╕\n"
            "         │ Apple             │\n"
            "         │ Banana            │\n"
            "         │ Cherry            │\n"
            "         │                   │\n"
            "         ╘═══════════════════╛\n"
            "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n");
  // The bar covers the seven cells of " Banana", columns 11 to 17, and not the whole inner width.
  // It also hides the highlighted letter of its own row; the other items show theirs in column 12.
  EXPECT_EQ(attribute_picture(),
            "\n\n\n\n"
            ".........xxxxxxxmmmmmmmxxxxxxx\n"
            ".........xxhxxxxxxxxxxxxxxxxxx\n"
            ".........xKKKKKKKxxxxxxxxxxxxx\n"
            ".........xxhxxxxxxxxxxxxxxxxxx\n"
            ".........xxxxxxxxxxxxxxxxxxxxx\n"
            ".........xxxxxxxxxxxxxxxxxxxxx\n"
            "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n");
  EXPECT_FALSE(pc::cursor().visible);
}

// The two odd widths are needed together. Halves to even takes 20.5 to 20 and 21.5 to 22, where
// cutting the fraction would give 20 and 21, and rounding halves up 21 and 22.
TEST_F(PickMenu, TitlePlacementRoundsHalvesToEven) {
  struct Case {
    Int right;
    const char* title;
    // 0 marks the case without a title.
    int want_column;
  };
  // Columns 10 to right; the offset is (right - 10 - length - 1) / 2.
  const Case cases[] = {
      {55, "abc", 10 + 20 + 1},  // 41 / 2
      {57, "abc", 10 + 22 + 1},  // 43 / 2
      {56, "abc", 10 + 21 + 1},  // 42 / 2
      {20, "", 0},               // an empty title writes nothing
  };
  for (const auto& c : cases) {
    SetUp();
    blank_screen();
    // Mode 0 returns after drawing, so no key script is needed.
    pick("", "", 1, 0, 0, c.title, c.right);
    const std::string top = row_text(5, 1, 80);
    if (c.want_column == 0) {
      // The search goes by bytes: the set holds the bytes of the frame characters and the blank,
      // so a single ASCII letter in the row would be found.
      EXPECT_EQ(top.find_first_not_of(" ═╒╕"), std::string::npos) << c.right;
    } else {
      EXPECT_EQ(row_text(5, c.want_column, 3), c.title) << c.right;
      EXPECT_EQ(pc::screen_attribute(5, c.want_column), qx::testing::kMessage) << c.right;
      // The frame must run right up to the title, which shows that the title did not start a
      // column early.
      EXPECT_EQ(row_text(5, c.want_column - 1, 1), "═") << c.right;
    }
  }
}

// The key script is empty, so a key wait would end the call with pc::NoMoreKeys. The letters and
// the topic are cleared although nothing was chosen, and the selection stays at 2.
TEST_F(PickMenu, ModeZeroDrawsTheBoxOnly) {
  blank_screen();
  Picked got = pick("ABCD", "", 2, 0, 9);
  EXPECT_EQ(got.key, "");
  EXPECT_EQ(got.topic, 0);
  EXPECT_EQ(got.selection, 2);
  EXPECT_EQ(row_text(6, 10, 21), "│                   │");
  EXPECT_EQ(beeps(), 0u);
}

// These modes leave out the frame but still draw the items and the bar. The blank row 5 and the
// normal attribute on row 10 show the first, the bar's attribute on item 1 at (6, 11) the second.
TEST_F(PickMenu, ModesTwoAndFourKeepTheBox) {
  for (Int mode : {2, 4}) {
    SetUp();
    const std::string before = blank_screen();
    keys("Enter");
    pick("ABCD", "", 1, mode);
    EXPECT_EQ(row_text(5, 10, 21), "                     ") << mode;  // no frame drawn
    EXPECT_EQ(pc::screen_attribute(10, 12), qx::testing::kNormal) << mode;
    EXPECT_EQ(pc::screen_attribute(6, 11), qx::testing::kBoxKey) << mode;
  }
}

TEST_F(PickMenu, CentringPadsEveryItemByTheFirstOne) {
  // Inner width 19; item 1 has 5 characters, so p = 7 for every item.
  set_items({"Apple", "Fig", "Elderberry"});
  // Mode 3 centres and draws the frame, mode 4 centres without it.
  for (Int mode : {3, 4}) {
    SetUp();
    set_items({"Apple", "Fig", "Elderberry"});
    keys("Enter");
    pick("AFE", "", 1, mode);
    // The padding is (19 - 5) / 2 = 7 on the left. "Apple" becomes 7 + 5 + 7 = 19 characters,
    // while "Elderberry" gets the same 7 on both sides and grows to 24, more than the inner width.
    EXPECT_EQ(items_[1], "       Apple       ") << mode;
    EXPECT_EQ(items_[2], "       Fig         ") << mode;
    EXPECT_EQ(items_[3], "       Elderberry       ") << mode;
    // The letter column comes from item 1: column 10 + 8.
    EXPECT_EQ(pc::screen_char(7, 18), 'F') << mode;
    // Item 2 lies outside the bar, which stands on row 6, so its shortcut letter shows in the
    // highlight attribute.
    EXPECT_EQ(pc::screen_attribute(7, 18), qx::testing::kBoxHigh) << mode;
  }
}

TEST_F(PickMenu, CallerErrorsAreError5) {
  struct Case {
    const char* what;
    std::vector<Text> items;
    Int mode;
    Int right;
  };
  // Columns 10 to 30 leave 19 inside, too few for an item of 30 characters, and rows 5 to 10 leave
  // four rows, one too few for five items.
  const Case cases[] = {
      {"no items", {}, 1, 30},
      {"item 1 wider than the box when centring", {Text(30, 'x')}, 3, 30},
      {"more items than the frame holds", {"a", "b", "c", "d", "e"}, 1, 30},
  };
  for (const auto& c : cases) {
    SetUp();
    set_items(c.items);
    try {
      // No keys are scripted, so the error has to come from the arguments alone.
      pick("", "", 1, c.mode, 0, "", c.right);
      ADD_FAILURE() << c.what;
    } catch (const qx::RuntimeError& e) {
      EXPECT_EQ(e.number(), 5) << c.what;
    }
  }
}

// After the idle time the menu receives an empty key, and what it does then depends on which lists
// it was given. The bar starts on item 3, so that a choice of item 1 can be told from keeping the
// bar's item.
TEST_F(PickMenu, TheTimeOutsEmptyKey) {
  const Text f2 = ext(60);
  struct Case {
    const char* what;
    const char* letters;
    Text exits;
    const char* script;
    Int want_selection;
    Text want_key;
    std::size_t want_beeps;
  };
  const Case cases[] = {
      {"letters: item 1 chosen", "ABCD", "", "wait 61s", 1, "", 0},
      {"exit keys only: the menu ends", "", f2, "wait 61s", 3, "", 0},
      // The poll right after the time-out must find no key, hence the second pause.
      {"neither: refused", "", "", "wait 61s wait 10ms Esc", 0, "\x1b", 1},
  };
  for (const auto& c : cases) {
    SetUp();
    qx::shared().IDLE_ON = 1;
    // The limit is one minute, held as a text; the scripts wait 61 seconds to pass it.
    qx::shared().IDLE_MINUTES = "1";
    keys(c.script);
    Picked got = pick(c.letters, c.exits, 3);
    EXPECT_EQ(got.selection, c.want_selection) << c.what;
    EXPECT_EQ(got.key, c.want_key) << c.what;
    EXPECT_EQ(beeps(), c.want_beeps) << c.what;
  }
}

TEST_F(PickMenu, AKeyTextTheProgramNeverSetIsNoKey) {
  // An empty key text must not match a key that arrives. F1 and Up are therefore refused with one
  // beep each, and only Esc ends the menu.
  qx::shared().KEY_F1.clear();
  qx::shared().KEY_UP.clear();
  keys("F1 Up Esc");
  Picked got = pick("ABCD", "", 2);
  EXPECT_EQ(got.selection, 0);
  EXPECT_EQ(beeps(), 2u);
}

TEST_F(PickMenu, HelpKeyOpensTheViewerInsideTheMenu) {
  // Topic 5 starts at record 52, a one-page topic; other records are index pages.
  std::string file;
  // 95 records, so that record 52 and index pages on both sides of it exist.
  for (int r = 1; r <= 95; ++r)
    file += r == 52 ? qx::testing::help_record("Fifth", {{4, "  Topic five"}}, "", 1, 0)
                    : qx::testing::help_record("Index", {}, "", 0, 0);
  // The file lies in the fixture's own folder and is still there after the SetUp calls inside run.
  write_file("QX_HLP.hlp", file);
  // The screen when the keys have run out inside the menu or the viewer.
  auto run = [&](const char* script) {
    SetUp();
    fill_screen();
    keys(script);
    // The menu never returns here: the exception passes through it and leaves the screen as it
    // stood at the last key.
    EXPECT_THROW(pick("ABCD", "", 1, 1, 5), pc::NoMoreKeys) << script;
    return pc::screen_dump();
  };
  run("Down F1");
  EXPECT_EQ(row_text(1, 9, 15), "HELP SCREEN 52 ");
  EXPECT_EQ(row_text(4, 3, 10), "Topic five");
  // Esc in the viewer brings the menu back as it was; a second F1 shows the same topic.
  EXPECT_EQ(run("Down F1 Esc"), run("Down"));
  // Opening the viewer once must not use up the topic number.
  run("F1 Esc F1");
  EXPECT_EQ(row_text(1, 9, 15), "HELP SCREEN 52 ");
}

class MainMenu : public qx::testing::DialogTest {};

// The bar opens on item CURRENT_PART + 1. A plain choice stores its code in MENU_CHOICE, and Ctrl
// adds 6 to the codes 1 to 4: Q gives "1", Ctrl+Q "7", and C goes from "4" to "10". The first,
// sixth and last items give the same code with and without Ctrl.
TEST_F(MainMenu, SelectionCodes) {
  const Text esc = "\x1b";
  struct Case {
    const char* script;
    Int current_part;
    Int want_result;
    Text want_key;
    Text want_choice;  // "unchanged": MENU_CHOICE keeps its value
  };
  const Text unchanged = "unchanged";
  // Ctrl+M has the same character code as Enter, 13. With part 3 the bar stands on item 4, so the
  // expected "0" proves that Ctrl+M is taken as the shortcut of item 1 and not as Enter on the
  // bar.
  const Case cases[] = {
      {"q", 0, 1, "", "1"},           {"Shift+a", 0, 1, "", "2"},
      {"f", 0, 1, "", "3"},           {"c", 0, 1, "", "4"},
      {"w", 0, 1, "", "6"},           {"m", 3, 1, "", "0"},
      {"Ctrl+q", 0, 1, "", "7"},      {"Ctrl+a", 0, 1, "", "8"},
      {"Ctrl+f", 0, 1, "", "9"},      {"Ctrl+c", 0, 1, "", "10"},
      {"Ctrl+w", 0, 1, "", "6"},      {"Ctrl+m", 3, 1, "", "0"},
      {"Ctrl+Enter", 4, 1, "", "10"}, {"Ctrl+Enter", 1, 1, "", "7"},
      {"Enter", 2, 1, "", "2"},       {"Enter", 6, 1, "", esc},  // item 7 chosen
      {"Enter", 7, 1, "", "0"},  // a part outside 0..6 opens on item 1
      {"Enter", -1, 1, "", "0"},      {"e", 0, 1, "", esc},
      {"Ctrl+e", 0, 1, "", esc},      {"Down Down Enter", 0, 1, "", "2"},
      {"Esc", 2, 0, esc, unchanged},  {"F2", 2, 0, ext(60), unchanged},
  };
  for (const auto& c : cases) {
    SetUp();
    qx::Shared& s = qx::shared();
    s.CURRENT_PART = c.current_part;
    s.MENU_CHOICE = unchanged;
    const std::string before = fill_screen();
    keys(c.script);
    // Neither start value is an expected result, so a call that failed to set the key or the
    // result would show.
    Text exits = ext(60), key = "unset";
    Int result = 9;
    qx::call(35, exits, key, result);
    EXPECT_EQ(result, c.want_result) << c.script << " part " << c.current_part;
    EXPECT_EQ(key, c.want_key) << c.script << " part " << c.current_part;
    EXPECT_EQ(s.MENU_CHOICE, c.want_choice) << c.script << " part " << c.current_part;
    // However the menu ended, its window must be closed and the cells under it restored.
    EXPECT_EQ(pc::screen_dump(), before) << c.script;
    EXPECT_EQ(beeps(), 0u) << c.script;
  }
}

// One unknown Ctrl key costs two beeps here, unlike a refused key in the list menu, which costs
// one.
TEST_F(MainMenu, ACtrlKeyWithoutAShortcutBeepsTwice) {
  keys("Ctrl+x Esc");
  Text exits, key;
  Int result = 0;
  qx::MAIN_MENU(exits, key, result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(beeps(), 2u);
}

TEST_F(MainMenu, WholeScreen) {
  blank_screen();
  qx::shared().CURRENT_PART = 2;
  // With no keys scripted the menu stops at its first key wait and stays on the screen.
  keys("");
  Text exits, key;
  Int result = 0;
  EXPECT_THROW(qx::MAIN_MENU(exits, key, result), pc::NoMoreKeys);
  EXPECT_EQ(screen_picture(),
            "\n\n\n\n\n\n\n\n\n\n"
            "╒════════════════════╕\n"
            "│ Main menu          │\n"
            "│ Questionnaires     │\n"
            "│ Answers            │\n"
            "│ Form templates     │\n"
            "│ Complete documents │\n"
            "│ Word processor     │\n"
            "│ End Quillistrander │\n"
            "├────────────────────┤\n"
            "│ Ctrl+selection goes│\n"
            "│ to lowest level.   │\n"
            "╘════════════════════╛\n"
            "\n\n\n");
  // Part 2 puts the bar on item 3, row 14. Here the bar fills the whole inner width of 20 columns,
  // and the two hint lines at the foot are highlighted throughout.
  EXPECT_EQ(attribute_picture(),
            "\n\n\n\n\n\n\n\n\n\n"
            "xxxxxxxxxxxxxxxxxxxxxx\n"
            "xxhxxxxxxxxxxxxxxxxxxx\n"
            "xxhxxxxxxxxxxxxxxxxxxx\n"
            "xKKKKKKKKKKKKKKKKKKKKx\n"
            "xxhxxxxxxxxxxxxxxxxxxx\n"
            "xxhxxxxxxxxxxxxxxxxxxx\n"
            "xxhxxxxxxxxxxxxxxxxxxx\n"
            "xxhxxxxxxxxxxxxxxxxxxx\n"
            "xxxxxxxxxxxxxxxxxxxxxx\n"
            "xhhhhhhhhhhhhhhhhhhhhx\n"
            "xhhhhhhhhhhhhhhhhhhhhx\n"
            "xxxxxxxxxxxxxxxxxxxxxx\n"
            "\n\n\n");
}

TEST_F(MainMenu, HelpKeyShowsTopic17AndReturnsToTheMenu) {
  // Topic 17 starts at record 80.
  std::string file;
  for (int r = 1; r <= 95; ++r)
    file += r == 80 ? qx::testing::help_record("Main menu", {}, "", 1, 0)
                    : qx::testing::help_record("Index", {}, "", 0, 0);
  write_file("QX_HLP.hlp", file);
  const std::string before = fill_screen();
  keys("F1");
  Text exits, key;
  Int result = 0;
  EXPECT_THROW(qx::MAIN_MENU(exits, key, result), pc::NoMoreKeys);
  EXPECT_EQ(row_text(1, 9, 15), "HELP SCREEN 80 ");

  // The first call was cut short by the exception with its windows open, so the second half needs
  // a new machine. The check that follows makes sure that the earlier dump still serves for
  // comparison.
  SetUp();
  EXPECT_EQ(fill_screen(), before);
  // Esc must end only the viewer; the menu below it then takes Q as usual.
  keys("F1 Esc q");
  qx::MAIN_MENU(exits, key, result);
  EXPECT_EQ(qx::shared().MENU_CHOICE, "1");
  EXPECT_EQ(pc::screen_dump(), before);
}

class BusyBox : public qx::testing::DialogTest {};

TEST_F(BusyBox, EveryCodeCentresItsTextWithBlinkingDots) {
  struct Case {
    Int code;
    const char* text;
    int start;  // 20 + |61 - length - 20| / 2 (halves to even) + 1
  };
  const char* const other = "O n e   m o m e n t   p l e a s e...";
  // Two traces of the start column: text 2 has 20 characters, 61 - 20 - 20 = 21, half is 10.5 and
  // rounds to 10, giving 31. Text 5 has 14 characters, 27 / 2 = 13.5 rounds to 14, giving 35.
  // Codes outside 2 to 18 show the general text.
  const Case cases[] = {
      {2, "S e a r c h i n g...", 31},
      {3, "C a l c u l a t i n g...", 29},
      {4, "U p d a t i n g...", 33},
      {5, "S a v i n g...", 35},
      {6, "I n s e r t i n g...", 31},
      {7, "D e l e t i n g...", 33},
      {8, "C o p y i n g...", 33},
      {9, "L o a d i n g...", 33},
      {10, "W r i t i n g...", 33},
      {11, "H o t   l i n k i n g...", 29},
      {12, "F o r m a t t i n g...", 31},
      {13, "C o n v e r t i n g...", 31},
      {14, "B a c k u p...", 35},
      {15, "C r e a t i n g   B u f f e r...", 25},
      {16, "I m p o r t i n g...", 31},
      {17, "U n p a c k i n g...", 31},
      {18, "S o r t i n g...", 33},
      {0, other, 23},
      {1, other, 23},
      {19, other, 23},
      {99, other, 23},
      {-8, other, 23},
  };
  for (const auto& c : cases) {
    SetUp();
    const std::string before = fill_screen();
    Int code = c.code, attribute = 0x70;
    qx::call(33, code, attribute);
    const int length = int(std::string(c.text).size());
    const int start = c.start;
    EXPECT_EQ(row_text(13, start, length), c.text) << c.code;
    EXPECT_EQ(row_text(13, start - 1, 1), " ") << c.code;
    EXPECT_EQ(row_text(13, start + length, 1), " ") << c.code;
    // Only the last three columns, the dots, may blink. The attribute 0x70 passed in colours none
    // of the text.
    for (int column = start; column < start + length; ++column)
      EXPECT_EQ(pc::screen_attribute(13, column),
                column >= start + length - 3 ? qx::testing::kBlink : qx::testing::kBoxHigh)
          << c.code << " column " << column;
    EXPECT_EQ(
        row_text(11, 20, 42), "╒" +
                                  [] {
                                    std::string s;
                                    for (int i = 0; i < 40; ++i) s += "═";
                                    return s;
                                  }() +
                                  "╕")
        << c.code;
    EXPECT_EQ(row_text(14, 20, 42), "│                                        │") << c.code;

    // The busy box returns with its window still open, and its caller has to close it. Closing it
    // must bring back the filled screen cell for cell.
    Int style = 0, top = 0, left = 0, bottom = 0, right = 0, status = 0;
    qx::CLOSE_WINDOW(attribute, style, top, left, bottom, right, status);
    EXPECT_EQ(pc::screen_dump(), before) << c.code;
  }
}

TEST_F(BusyBox, CopyingAndTheDefaultText) {
  blank_screen();
  Int code = 8, attribute = 0;
  qx::BUSY_BOX(code, attribute);
  EXPECT_EQ(row_text(13, 33, 16), "C o p y i n g...");
  // The text fills columns 33 to 48, so column 45 holds the last letter and 46 to 48 the dots.
  EXPECT_EQ(pc::screen_attribute(13, 45), qx::testing::kBoxHigh);
  EXPECT_EQ(pc::screen_attribute(13, 46), qx::testing::kBlink);
  EXPECT_EQ(pc::screen_attribute(13, 48), qx::testing::kBlink);
  code = 0;
  qx::BUSY_BOX(code, attribute);  // a second box stacks over the first
  EXPECT_EQ(row_text(13, 23, 36), "O n e   m o m e n t   p l e a s e...");
}

}  // namespace

namespace {

class FullWindowStack : public qx::testing::DialogTest {};

// Each dialog opens a window of its own while ten are already open. It must neither fail nor drop
// one of the caller's windows to make room.
TEST_F(FullWindowStack, ADialogLeavesTheCallersTenWindowsAlone) {
  struct Case {
    const char* what;
    void (*run)();
  };
  const Case cases[] = {
      {"main menu",
       [] {
         qx::Text exits, key;
         qx::Int result = 0;
         qx::MAIN_MENU(exits, key, result);
       }},
      {"message box",
       [] {
         // No error file is written in this test, so the box shows its text for a missing file
         // instead of message 53.
         qx::Int number = 53;
         qx::Text insert;
         qx::SHOW_MESSAGE(number, insert);
       }},
      {"help viewer",
       [] {
         qx::Int topic = 23;
         qx::HELP_SCREEN(topic);
       }},
  };
  for (const auto& c : cases) {
    SetUp();
    write_file("QX_HLP.hlp", qx::testing::help_record("Index", {}, "", 0, 0) +
                                 qx::testing::help_record("Index", {}, "", 0, 0));
    // Ten windows over cell (1, 1), each saving a character of its own there.
    blank_screen();
    // The character is poked before the window opens, so window n saves '0' + n as the cell
    // beneath it.
    for (int depth = 1; depth <= 10; ++depth) {
      pc::poke8(0xB800, 0, std::uint8_t('0' + depth));
      Int attribute = 7, style = 0, top = 1, left = 1, bottom = 1, right = 1, status = 0;
      qx::OPEN_WINDOW(attribute, style, top, left, bottom, right, status);
      ASSERT_EQ(status, 0) << depth;
    }
    // One Esc is enough to end any of the three dialogs.
    keys("Esc");
    c.run();
    Int attribute = 0, style = 0, top = 0, left = 0, bottom = 0, right = 0, status = 0;
    // The caller's innermost window is still there to close.
    qx::CLOSE_WINDOW(attribute, style, top, left, bottom, right, status);
    // The tenth window saved character 48 + 10 = 58. Another character here would mean that the
    // dialog closed, replaced or left behind a window.
    EXPECT_EQ(pc::screen_char(1, 1), '0' + 10) << c.what;
  }
}

}  // namespace
