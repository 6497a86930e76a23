// A data-entry dialog as a program builds one: a window with a frame and prompts, a date field
// entered through its mask, an address field over two rows, then the window closed again.
#include <gtest/gtest.h>

#include "acceptance/program_run.h"

namespace qx::acceptance {
namespace {

class EntryDialog : public ProgramRun, public ::testing::WithParamInterface<pc::Adapter> {
 protected:
  pc::Settings machine_settings() override {
    pc::Settings s = ProgramRun::machine_settings();
    s.adapter = GetParam();
    return s;
  }
};

TEST_P(EntryDialog, HandsBackValuesAndRestoresTheScreen) {
  start_up();
  draw_background();
  const Screen before = Screen::now();
  const Shared& s = shared();

  Int attribute = s.ATTR_BOX, style = 0, top = 8, left = 10, bottom = 16, right = 70, status = -1;
  call(31, attribute, style, top, left, bottom, right, status);
  EXPECT_EQ(status, 0);
  Int page = 0, box = s.ATTR_BOX, double_line = 2;
  for (Int row = 9; row <= 15; ++row) {
    Text blanks(59, ' ');
    Int column = 11;
    call(22, page, blanks, row, column, box);
  }
  call(15, top, left, bottom, right, double_line, box);
  const std::pair<Int, Text> prompts[] = {{10, "Date of birth:"}, {12, "Address:"}};
  for (auto [row, text] : prompts) {
    Int column = 13;
    call(22, page, text, row, column, box);
  }

  KeyWatch watch;
  // The date: typed without its dashes, which the cursor passes by itself.
  keys(R"("12311999" Enter)");
  Text date, layout = "(10,30,10)", options = "date4u", exits = s.KEY_ENTER;
  Int position = 1;
  call(1, date, layout, options, exits, position);
  EXPECT_TRUE(pc::key_script_done());
  EXPECT_EQ(date, "12311999");
  EXPECT_EQ(exits, s.KEY_ENTER);
  EXPECT_EQ(position, 10);
  EXPECT_EQ(layout, "10,30,10,");
  EXPECT_EQ(options, "MASK=##'-'##'-'####");

  // What the user saw at the first key: the frame, the prompts and the empty mask, dashes in
  // the finished colour, input places in the entry colour, the cursor on the first of them.
  ASSERT_GE(watch.keys(), 1u);
  const Screen& first = watch.at_key(0);
  EXPECT_EQ(first.at(8, 10, 3), "\xc9\xcd\xcd");
  EXPECT_EQ(first.at(16, 70, 1), "\xbc");
  EXPECT_EQ(first.at(10, 13, 14), "Date of birth:");
  EXPECT_EQ(first.at(10, 30, 10), "  -  -    ");
  EXPECT_EQ(first.attribute(10, 32), s.ATTR_FIELD_DONE);
  EXPECT_TRUE(first.all_in(10, 30, 2, s.ATTR_FIELD_EDIT));
  EXPECT_NE(first.dump.find("cursor row 10 column 30"), std::string::npos) << first.dump;

  // The address: typed into the first row and on into the second, then a word overwritten.
  watch.clear();
  keys(R"("12 High Street, Springfield" Home Ctrl+Right Ins "Main" Ins End Tab)");
  Text address, layout2 = "(12,30,20,13,30,20)", options2 = "ASCII",
                exits2 = s.KEY_TAB + s.KEY_ENTER;
  Int position2 = 1;
  call(1, address, layout2, options2, exits2, position2);
  EXPECT_TRUE(pc::key_script_done());
  EXPECT_EQ(address, "12 Main Street, Springfield");
  EXPECT_EQ(exits2, s.KEY_TAB);
  EXPECT_EQ(position2, 28);
  EXPECT_EQ(layout2, "12,30,20,13,30,20,");

  const Screen done = Screen::now();
  EXPECT_EQ(done.at(10, 30, 10), "12-31-1999");
  EXPECT_TRUE(done.all_in(10, 30, 10, s.ATTR_FIELD_DONE));
  EXPECT_EQ(done.at(12, 30, 20), "12 Main Street, Spri");
  EXPECT_EQ(done.at(13, 30, 20), "ngfield             ");
  EXPECT_TRUE(done.all_in(12, 30, 20, s.ATTR_FIELD_DONE));
  EXPECT_TRUE(done.all_in(13, 30, 20, s.ATTR_FIELD_DONE));
  EXPECT_EQ(done.at(12, 13, 8), "Address:");
  const pc::CursorState cursor = pc::cursor();
  EXPECT_EQ(cursor.row, 13);
  EXPECT_EQ(cursor.column, 37);
  EXPECT_TRUE(cursor.visible);
  // The insert-mode cursor: scan lines 1 to 13 on a colour adapter, 0 to 13 on monochrome.
  EXPECT_EQ(cursor.start_line, GetParam() == pc::Adapter::Monochrome ? 0 : 1);
  EXPECT_EQ(cursor.end_line, 13);

  Int closed_top = 0, closed_left = 0, closed_bottom = 0, closed_right = 0;
  status = -1;
  call(32, attribute, style, closed_top, closed_left, closed_bottom, closed_right, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(closed_top, 8);
  EXPECT_EQ(closed_left, 10);
  EXPECT_EQ(closed_bottom, 16);
  EXPECT_EQ(closed_right, 70);
  EXPECT_TRUE(Screen::now().same_cells(before)) << pc::screen_dump();
}

INSTANTIATE_TEST_SUITE_P(Adapters, EntryDialog,
                         ::testing::Values(pc::Adapter::Colour, pc::Adapter::Monochrome),
                         [](const auto& info) {
                           return info.param == pc::Adapter::Colour ? "Colour" : "Monochrome";
                         });

// Esc always leaves a field, whatever the caller lists; the value comes back as it was edited.
TEST_F(ProgramRun, EscLeavesAFieldThatDoesNotListIt) {
  start_up();
  keys(R"(Del*8 "01021977" Esc)");
  Text value = "01021990", layout = "(5,10,10)", options = "DATE4U", exits;
  Int position = 1;
  call(1, value, layout, options, exits, position);
  EXPECT_TRUE(pc::key_script_done());
  EXPECT_EQ(value, "01021977");
  EXPECT_EQ(exits, shared().KEY_ESC);
  EXPECT_EQ(Screen::now().at(5, 10, 10), "01-02-1977");
}

}  // namespace
}  // namespace qx::acceptance
