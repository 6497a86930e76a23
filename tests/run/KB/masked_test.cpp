// EDIT_FIELD through a mask, and SHOW_MASKED.
#include <gtest/gtest.h>

#include <cstring>

#include "field_fixture.h"
#include "qx/call.h"
#include "qx/routines/field.h"
#include "qx/shared.h"

namespace qx::testing {
namespace {

using MaskedTest = FieldTest;

// Positions count mask elements, literals included, while the value holds only the inputs: eight
// typed digits leave the cursor on 10. A start on a literal looks forward for an input first, so 3
// becomes 4 in a date; in ###'-' nothing follows position 4, so it goes back to 3.
TEST_F(MaskedTest, CursorStaysOffTheLiterals) {
  const EditCase cases[] = {
      {"typing eight digits into a date skips both dashes", "", "(2,5,10)", "DATE4U", "", 1,
       "12311999{ESC}", "12311999", "{ESC}", 10, 0},
      {"a value longer than the input count is cut", "1231199912", "(2,5,10)", "DATE4U", "", 1,
       "{ESC}", "12311999", "{ESC}", 1, 0},
      {"Home at a mask that begins with a literal lands on the first input", "12", "(1,1,10)",
       "MASK='('###')'", "", 3, "{HOME}{ESC}", "12", "{ESC}", 2, 0},
      {"a start on a literal moves on to the next input", "12311999", "(1,1,10)", "DATE4U", "", 3,
       "{ESC}", "12311999", "{ESC}", 4, 0},
      {"a start on a closing literal goes back to the last input", "123", "(1,1,10)", "MASK=###'-'",
       "", 4, "{ESC}", "123", "{ESC}", 3, 0},
      {"a start beyond the mask rests on its last input", "", "(1,1,10)", "MASK=##", "", 9, "{ESC}",
       "", "{ESC}", 1, 0},
  };
  run_cases(cases);
}

// In ##'-'## Right visits 2, 4 and 5, and the fourth press beeps. With the value 12, End aims just
// after the second digit, which is the dash at 3, and so lands on 4. A listed key ends the entry
// before it can move, which is why the listed Right leaves position 1.
TEST_F(MaskedTest, MovementKeys) {
  const EditCase cases[] = {
      {"Right goes no further than just after the value", "12", "(1,1,10)", "MASK=####", "", 1,
       "{RIGHT}{RIGHT}{RIGHT}{ESC}", "12", "{ESC}", 3, 1},
      {"Right crosses literals and stops at the last input", "1234", "(1,1,10)", "MASK=##'-'##", "",
       1, "{RIGHT}{RIGHT}{RIGHT}{RIGHT}{ESC}", "1234", "{ESC}", 5, 1},
      {"End goes just after the value", "12", "(1,1,10)", "MASK=##'-'##", "", 1, "{END}{ESC}", "12",
       "{ESC}", 4, 0},
      {"End in a full value goes to the last input", "1234", "(1,1,10)", "MASK=##'-'##", "", 1,
       "{END}{ESC}", "1234", "{ESC}", 5, 0},
      {"Left crosses literals and stops at the first input", "1234", "(1,1,10)", "MASK=##'-'##", "",
       4, "{LEFT}{LEFT}{LEFT}{ESC}", "1234", "{ESC}", 1, 1},
      {"Up ends though not listed", "12", "(1,1,10)", "MASK=##", "", 2, "{UP}", "12", "{UP}", 2, 0},
      {"Down ends though not listed", "12", "(1,1,10)", "MASK=##", "", 1, "{DOWN}", "12", "{DOWN}",
       1, 0},
      {"word moves beep", "12", "(1,1,10)", "MASK=##", "", 1, "{CL}{CR}{ESC}", "12", "{ESC}", 1, 2},
      {"a listed editing key ends", "12", "(1,1,10)", "MASK=##", "{RIGHT}", 1, "{RIGHT}", "12",
       "{RIGHT}", 1, 0},
  };
  run_cases(cases);
}

// Each key is tested against the set of the element under the cursor: with @# the first 1 beeps,
// then a and 1 are taken. The option text is upper-cased, so (yn) holds only YN, and y fits only
// if CAPS raises it first. Entry begins in insert mode and {INS} switches to overwrite. At
// position 4 of ##'-'## the cursor is on the third digit, so Backspace turns 1234 into 134 and
// steps over the dash to 2, while Del gives 124 and stays.
TEST_F(MaskedTest, TypingAndDeleting) {
  const EditCase cases[] = {
      {"only the position's own set is accepted", "", "(1,1,10)", "MASK=@#", "", 1, "1a1{ESC}",
       "a1", "{ESC}", 2, 1},
      {"a group is upper case: a small letter needs CAPS", "", "(1,1,5)", "mask=(yn)", "", 1,
       "y{ESC}", "", "{ESC}", 1, 1},
      {"with CAPS the small letter is taken", "", "(1,1,5)", "mask=(yn) caps", "", 1, "y{ESC}", "Y",
       "{ESC}", 1, 0},
      {"insert into a full value beeps", "1234", "(1,1,10)", "MASK=####", "", 2, "5{ESC}", "1234",
       "{ESC}", 2, 1},
      {"insert moves the rest along", "124", "(1,1,10)", "MASK=##'-'##", "", 4, "3{ESC}", "1234",
       "{ESC}", 5, 0},
      {"overwrite replaces and crosses the literal", "1234", "(1,1,10)", "MASK=##'-'##", "", 1,
       "{INS}98{ESC}", "9834", "{ESC}", 4, 0},
      {"overwrite at the last input of a full value beeps but replaces", "1234", "(1,1,10)",
       "MASK=####", "", 4, "{INS}5{ESC}", "1235", "{ESC}", 4, 1},
      {"Backspace at the first input beeps", "12", "(1,1,10)", "MASK='('##", "", 2, "{BS}{ESC}",
       "12", "{ESC}", 2, 1},
      {"Backspace deletes before the cursor and crosses the literal", "1234", "(1,1,10)",
       "MASK=##'-'##", "", 4, "{BS}{ESC}", "134", "{ESC}", 2, 0},
      {"Del deletes at the cursor, which stays", "1234", "(1,1,10)", "MASK=##'-'##", "", 4,
       "{DEL}{ESC}", "124", "{ESC}", 4, 0},
      {"Del in an empty value beeps", "", "(1,1,10)", "MASK=##", "", 1, "{DEL}{ESC}", "", "{ESC}",
       1, 1},
      {"a mask of literals only takes no key", "", "(1,1,10)", "MASK='ab'", "", 1, "A{ESC}", "",
       "{ESC}", 1, 1},
      {"an empty mask takes no key", "", "(1,1,10)", "MASK=", "", 1, "1{ESC}", "", "{ESC}", 1, 1},
  };
  run_cases(cases);
}

// Position 4 of ##'-'## is the third input, so Shift+End keeps 12 and Shift+Home keeps 34. With
// DEL1 the 9 first clears 1234 and the 8 is added to it, giving 98 at position 3. DATE2 has six
// inputs, so under FULL the sixth digit ends the entry and Enter is reported though nobody pressed
// it.
TEST_F(MaskedTest, CutPasteAndFlags) {
  const EditCase cases[] = {
      {"Shift+Ins at once gives back the value given at entry", "12311999", "(1,1,10)", "DATE4U",
       "", 1, "{DEL}{DEL}{S-INS}{ESC}", "12311999", "{ESC}", 1, 0},
      {"Shift+Del then Shift+Ins", "1234", "(1,1,10)", "MASK=##'-'##", "", 4, "{S-DEL}{S-INS}{ESC}",
       "1234", "{ESC}", 1, 0},
      {"a refused paste still sends a cursor past the value to 1", "", "(1,1,10)", "MASK=##'-'##",
       "", 1, "12{S-INS}{ESC}", "12", "{ESC}", 1, 1},
      {"a paste of W characters keeps no more than the inputs", "123456789", "(1,1,10)",
       "MASK=##'-'##", "", 1, "{S-INS}{ESC}", "1234", "{ESC}", 1, 0},
      {"Shift+End keeps what is before the cursor", "1234", "(1,1,10)", "MASK=##'-'##", "", 4,
       "{S-END}{ESC}", "12", "{ESC}", 4, 0},
      {"Shift+End at the last position beeps", "1234", "(1,1,10)", "MASK=####", "", 4,
       "{S-END}{ESC}", "1234", "{ESC}", 4, 1},
      {"Shift+Home keeps from the cursor on", "1234", "(1,1,10)", "MASK=##'-'##", "", 4,
       "{S-HOME}{ESC}", "34", "{ESC}", 1, 0},
      {"Shift+Home at the first input beeps", "1234", "(1,1,10)", "MASK=####", "", 1,
       "{S-HOME}{ESC}", "1234", "{ESC}", 1, 1},
      {"a one-element mask in a one-character layout: every key replaces", "5", "(1,1,1)", "MASK=#",
       "", 1, "12{ESC}", "2", "{ESC}", 1, 0},
      {"a one-element mask keeps DEL1 for every key", "5", "(1,1,10)", "DEL1 MASK=#", "", 1,
       "12{ESC}", "2", "{ESC}", 1, 0},
      {"a one-element mask without DEL1 refuses a second character", "5", "(1,1,10)", "MASK=#", "",
       1, "12{ESC}", "5", "{ESC}", 1, 2},
      {"DEL1 in a longer mask acts on the first key only", "1234", "(1,1,10)", "DEL1 MASK=####", "",
       3, "98{ESC}", "98", "{ESC}", 3, 0},
      {"FULL ends once every input is filled", "", "(1,1,10)", "DATE2 FULL", "", 1, "123199",
       "123199", "{ENTER}", 8, 0},
      {"NULL: the mask's characters are still typed", "", "(1,1,10)", "NULL DATE2", "", 1,
       "12{ESC}", "12", "{ESC}", 4, 0},
      {"NULL: an unlisted Up beeps", "12", "(1,1,10)", "NULL MASK=##", "", 1, "{UP}{ESC}", "12",
       "{ESC}", 1, 1},
      {"NULL: a listed Up ends", "12", "(1,1,10)", "NULL MASK=##", "{UP}", 1, "{UP}", "12", "{UP}",
       1, 0},
  };
  run_cases(cases);
}

// No key is queued for the first run, so it stops at the first wait and shows the field as it
// looks during editing. The fixture leaves both field colour slots at 0 for the editor to fill.
TEST_F(MaskedTest, DateShownThroughItsMask) {
  EXPECT_TRUE(edit_until_keys_run_out("12311999", "(2,5,10)", "DATE4U"));
  EXPECT_EQ(screen_text(2, 5, 10), "12-31-1999");
  EXPECT_EQ(attribute_at(2, 5), 0x70);  // input positions in the entry colour
  EXPECT_EQ(attribute_at(2, 7), 0x0F);  // literals in the finished colour
  EXPECT_EQ(cursor_row(), 2);
  EXPECT_EQ(cursor_column(), 5);

  fresh_run();
  keys("{ESC}");
  Entry e = edit("12311999", "(2,5,10)", "date4u", "");
  EXPECT_EQ(e.options, "MASK=##'-'##'-'####");
  EXPECT_EQ(e.value, "12311999");
  // Once the entry has ended, the input cells must have changed from 0x70 to the finished colour
  // as well.
  for (int c = 5; c <= 14; ++c) EXPECT_EQ(attribute_at(2, c), 0x0F) << c;
}

// Two digits move the cursor to element 4, which is column 5 + 3 = 8. The dashes are drawn even
// where no digit follows yet.
TEST_F(MaskedTest, CursorMovesOverTheDashByItself) {
  keys("12");
  EXPECT_TRUE(edit_until_keys_run_out("", "(2,5,10)", "DATE4U"));
  EXPECT_EQ(screen_text(2, 5, 10), "12-  -    ");
  EXPECT_EQ(cursor_column(), 8);
}

TEST_F(MaskedTest, NullKeepsTheCursorVisible) {
  EXPECT_TRUE(edit_until_keys_run_out("12", "(1,1,10)", "NULL MASK=##"));
  EXPECT_TRUE(cursor_visible());
}

// The value shrinks to 234, so the last input has to be blanked, or the old 4 would stay in column
// 5.
TEST_F(MaskedTest, DeletingClearsTheInputThatMovedOff) {
  keys("{DEL}");
  EXPECT_TRUE(edit_until_keys_run_out("1234", "(1,1,10)", "MASK=##'-'##"));
  EXPECT_EQ(screen_text(1, 1, 5), "23-4 ");
}

// A paste is drawn over the layout's segments first, as in free-form entry: a segment 1 shorter
// than the mask lets the pasted characters reach segment 2, which the mask does not redraw.
TEST_F(MaskedTest, PasteDrawnOverTheLayoutSegments) {
  // The pasted 1234 is laid out as 123 in row 1 and 4 in row 2. The mask then redraws only its
  // five cells in row 1, so the 4 stays in row 2.
  keys("{S-DEL}{S-INS}");
  EXPECT_TRUE(edit_until_keys_run_out("1234", "(1,1,3,2,1,5)", "MASK=##'-'##"));
  EXPECT_EQ(screen_text(1, 1, 5), "12-34");
  EXPECT_EQ(screen_text(2, 1, 3), "4  ");
  EXPECT_EQ(attribute_at(2, 1), 0x70);
}

// Four elements from column 79 take columns 79 and 80, then columns 1 and 2 of row 2. After three
// digits the value is full and the cursor rests on the last input, in column 2.
TEST_F(MaskedTest, MaskRunningPastColumn80) {
  keys("123");
  EXPECT_TRUE(edit_until_keys_run_out("", "(1,79,4)", "MASK=##'-'#"));
  EXPECT_EQ(screen_text(1, 79, 2), "12");
  EXPECT_EQ(screen_text(2, 1, 2), "-3");
  EXPECT_EQ(cursor_row(), 2);
  EXPECT_EQ(cursor_column(), 2);

  fresh_run();
  keys("{ESC}");
  // From row 25 the same mask would need a row 26, which is an error.
  EXPECT_THROW(edit("", "(25,79,4)", "MASK=##'-'#", ""), RuntimeError);
}

TEST_F(MaskedTest, ShowMasked) {
  struct Case {
    const char* value;
    const char* mask;
    // How many mask elements to draw, not how many characters of the value.
    Int count;
    const char* screen;
  };
  // Inputs without a digit are shown as blanks and literals are drawn regardless, so 123 gives
  // "12-3 -" and four blanks. Digits beyond the last input are dropped: only 123 of nine digits
  // fits between the brackets.
  const Case cases[] = {
      {"12311999", "MASK=##'-'##'-'####", 10, "12-31-1999"},
      {"123", "MASK=##'-'##'-'####", 10, "12-3 -    "},
      {"123456789", "MASK='('###')'", 5, "(123)"},
      {"12311999", "MASK=##'-'##'-'####", 4, "12-3"},
      {"12", "MASK=##", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.value << " " << c.mask << " " << c.count);
    fresh_run();
    Text options = c.mask, value = c.value;
    Array<Text> list(1, 56);
    Int inputs = 0, next = 0, count = c.count, column = 3, row = 4, lit = 0x1F, in = 0x4E;
    PARSE_MASK(options, list, inputs, next);
    // Goes through the routine number, while the next test calls SHOW_MASKED by name.
    call(3, value, list, count, column, row, lit, in);
    EXPECT_EQ(screen_text(4, 3, int(std::strlen(c.screen))), c.screen);
    for (int i = 0; i < c.count; ++i)
      EXPECT_EQ(attribute_at(4, 3 + i), list[i + 1].size() == 1 ? 0x1F : 0x4E) << i;
    EXPECT_EQ(attribute_at(4, 3 + c.count), 0x07);  // nothing beyond the count
  }
}

// A count of 4 against a list of 3 must be refused before the first cell is drawn, not on reaching
// the missing element. The untouched 0x07 in the first cell proves that order.
TEST_F(MaskedTest, ShowMaskedCountBeyondTheList) {
  Text value = "12";
  Array<Text> list(1, 3);
  // Four characters each, so all three elements count as inputs.
  list[1] = list[2] = list[3] = "0123";
  Int count = 4, column = 1, row = 1, lit = 0x1F, in = 0x4E;
  try {
    SHOW_MASKED(value, list, count, column, row, lit, in);
    ADD_FAILURE() << "drew past the list";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.number(), err::kSubscriptOutOfRange);
  }
  EXPECT_EQ(attribute_at(1, 1), 0x07);  // nothing drawn
}

}  // namespace
}  // namespace qx::testing
