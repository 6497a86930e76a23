// Calls a program gets wrong: every kind of wrong argument list reaches the program's error
// handler as run-time error 5 with nothing drawn and nothing written, and the handler's report
// (MAP_ERROR, then SHOW_MESSAGE) works after each.
#include <gtest/gtest.h>

#include "acceptance/program_run.h"

namespace qx::acceptance {
namespace {

// Each case goes through the same round: the call must raise error 5, the screen must equal the
// one kept at the start, and the handler's report must work and clear its box. One failed call
// therefore can't hide behind the state an earlier one left.
TEST_F(ProgramRun, WrongCallsAreErrorFiveAndChangeNothing) {
  start_up();
  draw_background();
  const Screen before = Screen::now();

  Int page = 0, row = 3, column = 4, attribute = 0x1F, number = 7;
  // Same value as row, so the call that passes it in row's place differs in kind alone.
  Long long_row = 3;
  Text text = "keep", other = "as is";
  Array<Text> texts(1, 3);
  Array<Int> numbers(1, 3);
  texts[1] = "one";
  numbers[1] = 11;
  // Stays -1 when every export is built; the case for an unbuilt routine is then left out.
  int unbuilt = -1;
  for (int n = 0; n < kExportCount && unbuilt < 0; ++n)
    if (!export_info(n).built) unbuilt = n;

  struct Case {
    const char* what;
    std::function<void()> call_it;
    bool arguments_kept;  // the call table refuses before the routine runs
  };
  // The lambdas capture by reference, so the calls get these very variables and a stray write
  // shows in the checks below.
  std::vector<Case> cases = {
      {"too few", [&] { call(22, page, text, row, column); }, true},
      {"too many", [&] { call(22, page, text, row, column, attribute, attribute); }, true},
      {"none for one", [&] { call(13); }, true},
      {"one for none", [&] { call(30, number); }, true},
      {"long for integer", [&] { call(22, page, text, long_row, column, attribute); }, true},
      {"integer for text", [&] { call(22, page, page, row, column, attribute); }, true},
      {"text for integer", [&] { call(5, text, other); }, true},
      {"integer for long", [&] { call(78, number, number, number, number, number); }, true},
      {"text for text array", [&] { call(2, text, text, number, number); }, true},
      {"integer array for text array",
       [&] {
         call(34, numbers, text, other, other, row, column, row, column, number, number, number,
              number);
       },
       true},
      {"text array for text", [&] { call(13, texts); }, true},
      {"number below the table", [&] { call(-1, text); }, true},
      {"number above the table", [&] { call(91, text); }, true},
      {"number far above", [&] { call(1000); }, true},
      // The routines' own refusals of arguments out of range.
      {"frame without inside",
       [&] {
         // Left and right are both 10, so no column lies between the sides, though rows 6 and 7
         // lie between top and bottom.
         Int top = 5, left = 10, bottom = 8, right = 10, style = 1;
         call(15, top, left, bottom, right, style, attribute);
       },
       false},
      {"value from position 0",
       [&] {
         Text line = ":MC(12)", result;
         Int start = 0;
         call(44, line, start, result);
       },
       false},
      {"field below the screen",
       [&] {
         // The layout is row, column, length: row 26 is one past the last of the 25 rows.
         Text value = "x", layout = "(26,1,10)", options = "ASCII", exits;
         Int position = 1;
         call(1, value, layout, options, exits, position);
       },
       false},
  };
  if (unbuilt >= 0) cases.push_back({"routine not built", [&] { call(unbuilt, text); }, true});
  for (const Case& c : cases) {
    // error_of gives 0 when nothing is raised, so a call that is wrongly accepted fails here as 0
    // against 5.
    EXPECT_EQ(error_of(c.call_it), 5) << c.what;
    EXPECT_TRUE(Screen::now().same_cells(before)) << c.what << "\n" << pc::screen_dump();
    if (c.arguments_kept) {
      EXPECT_EQ(page, 0) << c.what;
      EXPECT_EQ(row, 3) << c.what;
      EXPECT_EQ(number, 7) << c.what;
      EXPECT_EQ(long_row, 3) << c.what;
      EXPECT_EQ(text, "keep") << c.what;
      EXPECT_EQ(other, "as is") << c.what;
      EXPECT_EQ(texts[1], "one") << c.what;
      EXPECT_EQ(numbers[1], 11) << c.what;
    }
    // The report works on its own copy of the number and checks that the screen comes back, which
    // keeps the first picture valid for the next case.
    const Reported r = report(5, "");
    EXPECT_EQ(r.message, 300) << c.what;
    EXPECT_EQ(message_line(r.box), "*** An unexpected error occurred - Press any key ***")
        << c.what;
  }
}

}  // namespace
}  // namespace qx::acceptance
