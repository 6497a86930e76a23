// A program with the idle time-out switched on at start-up: every dialog that waits for a key
// gives up once the user has left the keyboard alone for the minutes of setting 13.
#include <gtest/gtest.h>

#include "acceptance/program_run.h"

namespace qx::acceptance {
namespace {

TEST_F(ProgramRun, IdleTimeOutEndsEachDialogAndTheScreenComesBack) {
  start_up();
  Shared& s = shared();
  s.SETTINGS[13] = "1";
  s.IDLE_MINUTES = s.SETTINGS[13];
  s.IDLE_ON = 1;
  s.IDLE_START = Single(pc::seconds_since_midnight());
  draw_background();
  const Screen before = Screen::now();

  // The main menu: an empty key chooses the first item.
  keys("wait 61s");
  Text exits, key = "junk";
  Int result = 0;
  call(35, exits, key, result);
  EXPECT_TRUE(pc::key_script_done());
  EXPECT_NE(s.KB_TIMEOUT, 0);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(key, "");
  EXPECT_EQ(s.MENU_CHOICE, "0");
  EXPECT_TRUE(Screen::now().same_cells(before));

  // A field: what was typed comes back, and the exit key is empty.
  keys(R"("ab" wait 61s)");
  Text value, layout = "(5,10,20)", options = "ASCII", field_exits = s.KEY_ENTER;
  Int position = 1;
  call(1, value, layout, options, field_exits, position);
  EXPECT_TRUE(pc::key_script_done());
  EXPECT_NE(s.KB_TIMEOUT, 0);
  EXPECT_EQ(value, "ab");
  EXPECT_EQ(field_exits, "");
  EXPECT_EQ(position, 3);
  EXPECT_TRUE(Screen::now().all_in(5, 10, 20, s.ATTR_FIELD_DONE));
  draw_background();

  // A message box goes away by itself.
  keys("wait 61s");
  Int message = 61;
  Text insert;
  call(5, message, insert);
  EXPECT_TRUE(pc::key_script_done());
  EXPECT_NE(s.KB_TIMEOUT, 0);
  EXPECT_TRUE(Screen::now().same_cells(before));

  // Less than the minute since the last time-out: the key counts.
  s.CURRENT_PART = 2;
  keys("wait 59s Enter");
  call(35, exits, key, result);
  EXPECT_TRUE(pc::key_script_done());
  EXPECT_EQ(s.KB_TIMEOUT, 0);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(s.MENU_CHOICE, "2");
}

}  // namespace
}  // namespace qx::acceptance
