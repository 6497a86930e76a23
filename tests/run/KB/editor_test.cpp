// EDIT_FIELD in free-form mode: the key classification, the editing keys, cut and paste, the
// option flags, segments, drawing, the cursor and the exit protocol.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "field_fixture.h"
#include "pc/machine.h"
#include "qx/routines/field.h"
#include "qx/shared.h"

namespace qx::testing {
namespace {

using EditorTest = FieldTest;

// Typing is tried before ending: x is both allowed by ALPHA and listed as an exit key, so it lands
// in the value and the entry waits for Esc. A character the options refuse is then looked for in
// the exit text, which is why H ends a NUMER entry that lists only Up, whose key text contains an
// H.
TEST_F(EditorTest, ClassificationOfKeys) {
  // A row gives title, starting value, layout, options, exit keys, starting position and script,
  // then the value, exit key, position and number of beeps wanted. A layout is built from triples
  // of row, column and length. Positions count from 1, and the place just after the value is its
  // length plus 1. In the NULL row with F1 listed, a, Left, Up and Down beep once each, making 4,
  // and F1 then ends the entry.
  const EditCase cases[] = {
      {"an empty exit text still ends with Esc", "abc", "(1,1,10)", "ASCII", "", 1, "{ESC}", "abc",
       "{ESC}", 1, 0},
      {"Enter ends only when listed", "abc", "(1,1,10)", "ALPHA", "", 1, "{ENTER}{ESC}", "abc",
       "{ESC}", 1, 1},
      {"a listed Enter ends", "abc", "(1,1,10)", "ALPHA", "{F1}{ENTER}", 2, "{ENTER}", "abc",
       "{ENTER}", 2, 0},
      {"a key both allowed and listed is typed", "", "(1,1,10)", "ALPHA", "x", 1, "x{ESC}", "x",
       "{ESC}", 2, 0},
      {"a key found inside a listed key's text ends", "", "(1,1,10)", "NUMER", "{UP}", 1, "H", "",
       "H", 1, 0},
      {"CAPS turns a letter into a listed exit key", "", "(1,1,10)", "NUMER CAPS", "Q", 1, "q", "",
       "Q", 1, 0},
      {"a listed editing key ends instead of moving", "abc", "(1,1,10)", "ALPHA", "{LEFT}", 3,
       "{LEFT}", "abc", "{LEFT}", 3, 0},
      {"keys of no use beep", "abc", "(1,1,10)", "ALPHA", "", 1, "{F1}{PGUP}1{ESC}", "abc", "{ESC}",
       1, 3},
      {"NULL: nothing typed, unlisted keys beep, Up and Down too", "abc", "(1,1,10)", "NULL ALPHA",
       "{F1}", 2, "a{LEFT}{UP}{DOWN}{F1}", "abc", "{F1}", 2, 4},
      {"NULL: a listed Up keeps its movement and ends from segment 1", "abc", "(1,1,10)", "NULL",
       "{UP}", 1, "{UP}", "abc", "{UP}", 1, 0},
      {"NULL: no Shift combinations", "abc", "(1,1,10)", "NULL", "", 1, "{S-DEL}{ESC}", "abc",
       "{ESC}", 1, 1},
      {"CK= characters are the only ones", "", "(1,1,10)", "CK=-+", "", 1, "-+a{ESC}", "-+",
       "{ESC}", 3, 1},
      {"CAPS upper-cases what is typed", "", "(1,1,10)", "ALPHA CAPS", "", 1, "aB{ESC}", "AB",
       "{ESC}", 3, 0},
      {"a position below 1 starts at 1", "abc", "(1,1,10)", "ALPHA", "", -5, "x{ESC}", "xabc",
       "{ESC}", 2, 0},
      {"a position beyond the value starts after it", "abc", "(1,1,10)", "ALPHA", "", 99, "x{ESC}",
       "abcx", "{ESC}", 5, 0},
  };
  run_cases(cases);
}

// The cursor may rest one place after the value as long as the field has room there. With abc in
// ten places, Right from 3 reaches 4 and the second Right beeps; with abc in three places, 3 is
// already the limit.
TEST_F(EditorTest, EditingKeys) {
  // Trace of the End and Home row: End puts the cursor at 4, x makes abcx, Home returns to 1, and
  // y makes yabcx with the cursor at 2. Some keys beep although they did their work, such as Del
  // taking the last character or an overwrite in the last place, so value and beep count are
  // checked separately.
  const EditCase cases[] = {
      {"Backspace deletes before the cursor", "abc", "(1,1,10)", "ALPHA", "", 4, "{BS}{ESC}", "ab",
       "{ESC}", 3, 0},
      {"Backspace at 1 beeps", "abc", "(1,1,10)", "ALPHA", "", 1, "{BS}{ESC}", "abc", "{ESC}", 1,
       1},
      {"Del deletes at the cursor", "abc", "(1,1,10)", "ALPHA", "", 2, "{DEL}{ESC}", "ac", "{ESC}",
       2, 0},
      {"Del in an empty value beeps", "", "(1,1,10)", "ALPHA", "", 1, "{DEL}{ESC}", "", "{ESC}", 1,
       1},
      {"Del that takes the last character beeps", "a", "(1,1,10)", "ALPHA", "", 1, "{DEL}{ESC}", "",
       "{ESC}", 1, 1},
      {"Del after the end deletes nothing", "abc", "(1,1,10)", "ALPHA", "", 4, "{DEL}{ESC}", "abc",
       "{ESC}", 4, 0},
      {"Left at 1 beeps", "abc", "(1,1,10)", "ALPHA", "", 1, "{LEFT}{ESC}", "abc", "{ESC}", 1, 1},
      {"Right stops just after the value", "abc", "(1,1,10)", "ALPHA", "", 3, "{RIGHT}{RIGHT}{ESC}",
       "abc", "{ESC}", 4, 1},
      {"Right stops at the end of the field", "abc", "(1,1,3)", "ALPHA", "", 3, "{RIGHT}{ESC}",
       "abc", "{ESC}", 3, 1},
      {"End and Home", "abc", "(1,1,10)", "ALPHA", "", 2, "{END}x{HOME}y{ESC}", "yabcx", "{ESC}", 2,
       0},
      {"End in a full field rests on the last character", "abc", "(1,1,3)", "ALPHA", "", 1,
       "{END}{ESC}", "abc", "{ESC}", 3, 0},
      {"insert into a full field beeps and changes nothing", "abc", "(1,1,3)", "ALPHA", "", 2,
       "x{ESC}", "abc", "{ESC}", 2, 1},
      {"overwrite replaces", "abc", "(1,1,10)", "ALPHA", "", 1, "{INS}xy{ESC}", "xyc", "{ESC}", 3,
       0},
      {"overwrite appends after the value", "ab", "(1,1,10)", "ALPHA", "", 3, "{INS}c{ESC}", "abc",
       "{ESC}", 4, 0},
      {"overwrite at the last place of a full field beeps but replaces", "abc", "(1,1,3)", "ALPHA",
       "", 3, "{INS}x{ESC}", "abx", "{ESC}", 3, 1},
      {"Ins twice is insert again", "abc", "(1,1,10)", "ALPHA", "", 1, "{INS}{INS}x{ESC}", "xabc",
       "{ESC}", 2, 0},
  };
  run_cases(cases);
}

// A paste replaces the whole value instead of inserting at the cursor. The cursor keeps its
// position if that still lies within the new value and otherwise goes to 1, even when the paste
// was refused with a beep.
TEST_F(EditorTest, CutAndPaste) {
  // Shift+End at 3 in abcdef cuts cdef and leaves ab; End moves to 3, and the paste makes the
  // value cdef with the cursor still at 3. Shift+Home at 3 cuts ab and leaves cdef; End moves to
  // 5, and since the pasted ab has only 2 characters the cursor goes to 1.
  const EditCase cases[] = {
      {"a value longer than the field is cut; Shift+Ins at once undoes all", "abcdefgh", "(1,1,5)",
       "ALPHA", "", 1, "{DEL}{DEL}{S-INS}{ESC}", "abcde", "{ESC}", 1, 0},
      {"Shift+Ins with nothing to paste beeps", "", "(1,1,5)", "ALPHA", "", 1, "{S-INS}{ESC}", "",
       "{ESC}", 1, 1},
      {"a refused paste still sends a cursor past the value to 1", "", "(1,1,5)", "ALPHA", "", 1,
       "ab{S-INS}{ESC}", "ab", "{ESC}", 1, 1},
      {"Shift+Del cuts all; Shift+Ins puts it back", "abc", "(1,1,10)", "ALPHA", "", 3,
       "{S-DEL}x{S-INS}{ESC}", "abc", "{ESC}", 2, 0},
      {"Shift+End cuts from the cursor to the end", "abcdef", "(1,1,10)", "ALPHA", "", 3,
       "{S-END}{END}{S-INS}{ESC}", "cdef", "{ESC}", 3, 0},
      {"Shift+End on the last character beeps and cuts nothing", "abc", "(1,1,10)", "ALPHA", "", 3,
       "{S-END}{S-INS}{ESC}", "abc", "{ESC}", 3, 1},
      {"Shift+Home cuts before the cursor; a paste shorter than the position goes to 1", "abcdef",
       "(1,1,10)", "ALPHA", "", 3, "{S-HOME}{END}{S-INS}{ESC}", "ab", "{ESC}", 1, 0},
      {"Shift+Home at 1 beeps", "abc", "(1,1,10)", "ALPHA", "", 1, "{S-HOME}{ESC}", "abc", "{ESC}",
       1, 1},
      {"Shift with the keypad's Ins is a paste, not a typed 0", "12", "(1,1,10)", "NUMER", "", 1,
       "{S-DEL}{S-PAD0}{ESC}", "12", "{ESC}", 1, 0},
  };
  run_cases(cases);
}

// DEL1 acts on the first key alone: a typed character replaces the value, while Right uses up the
// chance, so the x after it is inserted at 2 and gives hxello.
TEST_F(EditorTest, OptionFlags) {
  // Three of the scripts have no Esc-only ending to rely on: for abc and for Right in the full
  // field, the editor itself must supply the Enter as exit text. The typed abc ends with the
  // cursor at 3, because a full field has no place 4.
  const EditCase cases[] = {
      {"a one-character field replaces its character at every key", "a", "(1,1,1)", "ALPHA", "", 1,
       "bcd{ESC}", "d", "{ESC}", 1, 0},
      {"DEL1: the first character typed replaces the value", "hello", "(1,1,10)", "ALPHA DEL1", "",
       3, "xy{ESC}", "xy", "{ESC}", 3, 0},
      {"DEL1: the value replaced is in the cut buffer", "hello", "(1,1,10)", "ALPHA DEL1", "", 3,
       "x{S-INS}{ESC}", "hello", "{ESC}", 2, 0},
      {"DEL1: a first key that types nothing cancels it", "hello", "(1,1,10)", "ALPHA DEL1", "", 1,
       "{RIGHT}x{ESC}", "hxello", "{ESC}", 3, 0},
      {"FULL: typing the last character ends with Enter", "", "(1,1,3)", "ALPHA FULL", "", 1, "abc",
       "abc", "{ENTER}", 3, 0},
      {"FULL: full at entry ends after the first key, a movement too", "abc", "(1,1,3)",
       "ALPHA FULL", "", 1, "{RIGHT}", "abc", "{ENTER}", 2, 0},
      {"FULL: a key that ends the entry keeps its own text", "abc", "(1,1,3)", "ALPHA FULL", "", 1,
       "{ESC}", "abc", "{ESC}", 1, 0},
  };
  run_cases(cases);
}

// In the layout used most, segment 1 covers row 5, columns 10 to 14, as positions 1 to 5, and
// segment 2 covers row 6, columns 12 to 16, as positions 6 to 10. Up from 7 starts in column 13,
// which is position 4 in the row above.
TEST_F(EditorTest, SegmentMovement) {
  // Down is held to the last character, not to the place after it: from 5, column 14 would be
  // position 8, but abcdefg has 7 characters, so the cursor stops at 7. Rows whose script lacks
  // Esc check that Up or Down ends the entry by itself when there is no segment to move to, even
  // though the exit list is empty.
  const EditCase cases[] = {
      {"Up keeps the screen column", "abcdefgh", "(5,10,5,6,12,5)", "ALPHA", "", 7, "{UP}{ESC}",
       "abcdefgh", "{ESC}", 4, 0},
      {"Down keeps the screen column", "abcdefgh", "(5,10,5,6,12,5)", "ALPHA", "", 4, "{DOWN}{ESC}",
       "abcdefgh", "{ESC}", 7, 0},
      {"Down left of the next segment lands on its first character", "abcdefgh", "(5,10,5,6,12,5)",
       "ALPHA", "", 2, "{DOWN}{ESC}", "abcdefgh", "{ESC}", 6, 0},
      {"Down right of the next segment lands on its last character", "abcdefghij", "(5,10,5,6,1,5)",
       "ALPHA", "", 4, "{DOWN}{ESC}", "abcdefghij", "{ESC}", 10, 0},
      {"Down goes no further than the value", "abcdefg", "(5,10,5,6,12,5)", "ALPHA", "", 5,
       "{DOWN}{ESC}", "abcdefg", "{ESC}", 7, 0},
      {"Up from segment 1 ends", "abcdefgh", "(5,10,5,6,12,5)", "ALPHA", "", 3, "{UP}", "abcdefgh",
       "{UP}", 3, 0},
      {"Down from the last segment ends", "abcdefgh", "(5,10,5,6,12,5)", "ALPHA", "", 7, "{DOWN}",
       "abcdefgh", "{DOWN}", 7, 0},
      {"Down ends where the value stops, further segments or not", "abc", "(5,10,5,6,12,5)",
       "ALPHA", "", 1, "{DOWN}", "abc", "{DOWN}", 1, 0},
      {"a listed Up still moves between segments", "abcdefgh", "(5,10,5,6,12,5)", "ALPHA", "{UP}",
       7, "{UP}{ESC}", "abcdefgh", "{ESC}", 4, 0},
      {"one segment: Up ends at once", "abc", "(1,1,10)", "ALPHA", "", 2, "{UP}", "abc", "{UP}", 2,
       0},
      {"typing at the end of a segment goes on into the next", "abcde", "(5,10,5,6,12,5)", "ALPHA",
       "", 6, "fg{UP}{ESC}", "abcdefg", "{ESC}", 5, 0},
      {"Down into a segment of no characters goes no further than its end", "abcdefgh",
       "(5,10,5,6,20,0,7,10,5)", "ALPHA", "", 3, "{DOWN}{ESC}", "abcdefgh", "{ESC}", 5, 0},
      {"Up into a first segment of no characters stays on the field's first place", "",
       "(1,3,0,2,1,5)", "ALPHA", "", 1, "{UP}q{ESC}", "q", "{ESC}", 2, 0},
      {"Shift+End after Up into a first segment of no characters", "abc", "(1,3,0,2,1,5)", "ALPHA",
       "", 2, "{UP}{S-END}{ESC}", "", "{ESC}", 1, 0},
  };
  run_cases(cases);
}

TEST_F(EditorTest, WordMovesWithAndWithoutCaps) {
  struct Case {
    const char* value;
    Int position;
    const char* key;
    Int want;
  };
  // Blanks, commas, hyphens and parentheses all separate words, so from 1 in a-(b the next word
  // starts at 4. From the last word {CR} goes just after the value, 14 for 13 characters, but with
  // only blanks ahead it stays where it is.
  const Case cases[] = {
      {"one two,three", 14, "{CL}", 9}, {"one two,three", 9, "{CL}", 5},
      {"one two,three", 5, "{CL}", 1},  {"one two,three", 1, "{CL}", 1},
      {"one two,three", 1, "{CR}", 5},  {"one two,three", 5, "{CR}", 9},
      {"one two,three", 9, "{CR}", 14}, {"ab  ", 1, "{CR}", 1},
      {"a-(b", 1, "{CR}", 4},           {"   x", 4, "{CL}", 1},
  };
  // The same table runs for both option sets, since CAPS must not change how word moves find their
  // targets.
  for (const char* options : {"ASCII", "ASCII CAPS"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message()
                   << options << " '" << c.value << "' at " << c.position << " " << c.key);
      // The editor keeps state between calls, such as overwrite mode, so each case begins a new
      // run.
      fresh_run();
      keys(std::string(c.key) + "{ESC}");
      Entry e = edit(c.value, "(1,1,20)", options, "", c.position);
      EXPECT_EQ(e.position, c.want);
      // Word moves must leave the value as it was, under CAPS too, where the lower-case letters
      // already present stay lower-case.
      EXPECT_EQ(e.value, c.value);
    }
  }
}

TEST_F(EditorTest, TypedBlankBecomesTheSpaceCharacter) {
  shared().SPACE_CHAR = "_";
  // The blank is stored as an underscore, giving a_b with the cursor at 4; {CL} then goes back to
  // the b at 3.
  keys("a b{CL}{ESC}");
  Entry e = edit("", "(1,1,10)", "ASCII", "");
  EXPECT_EQ(e.value, "a_b");
  EXPECT_EQ(e.position, 3);  // the space character separates words
}

TEST_F(EditorTest, FieldShownInTheEditColourThenInTheDoneColour) {
  keys("x");
  // The entry is left unfinished here, so the checks below see the field while it is being edited.
  // The x goes in at position 2 and moves the cursor to 3, which is column 5 + 2 = 7.
  EXPECT_TRUE(edit_until_keys_run_out("abc", "(3,5,6)", "ALPHA", "", 2));
  EXPECT_EQ(screen_text(3, 5, 6), "axbc  ");
  for (int c = 5; c <= 10; ++c) EXPECT_EQ(attribute_at(3, c), 0x70) << c;
  EXPECT_EQ(cursor_row(), 3);
  EXPECT_EQ(cursor_column(), 7);
  EXPECT_TRUE(cursor_visible());
  EXPECT_EQ(shared().ATTR_FIELD_EDIT, 0x70);  // ATTR_INVERSE, kept from now on
  EXPECT_EQ(shared().ATTR_FIELD_DONE, 0x0F);  // ATTR_BRIGHT

  fresh_run();
  // A done colour chosen before the entry must be used and kept, not replaced by the ATTR_BRIGHT
  // default seen above.
  shared().ATTR_FIELD_DONE = 0x1E;
  keys("{BS}{ESC}");
  Entry e = edit("abc", "(3,5,6)", "ALPHA", "", 4);
  EXPECT_EQ(e.value, "ab");
  EXPECT_EQ(screen_text(3, 5, 6), "ab    ");
  for (int c = 5; c <= 10; ++c) EXPECT_EQ(attribute_at(3, c), 0x1E) << c;
  EXPECT_EQ(shared().ATTR_FIELD_DONE, 0x1E);
}

// These entries are also left unfinished, so the screen is read as the last key left it, before
// any redraw at the end of the entry could hide a stale character.
TEST_F(EditorTest, ScreenAfterEditingKeys) {
  struct Case {
    const char* value;
    const char* layout;
    const char* options;
    Int position;
    const char* script;
    int row, column;
    const char* screen;
  };
  // In the fill row the value has 6 characters, but the outer blanks are dropped and the 4 fill
  // characters start in the field's first column. In the last row, columns 78 to 80 hold abc, so
  // the d falls in row 2, column 1.
  const Case cases[] = {
      // Deleting clears the character that moved off the end.
      {"abc", "(2,1,5)", "ALPHA", 1, "{DEL}", 2, 1, "bc   "},
      {"abcdef", "(2,1,8)", "ALPHA", 3, "{S-END}", 2, 1, "ab      "},
      {"abcdef", "(2,1,8)", "ALPHA", 3, "{S-HOME}", 2, 1, "cdef    "},
      {"abcdef", "(2,1,8)", "ALPHA", 3, "{S-DEL}", 2, 1, "        "},
      {"abcdefgh", "(5,10,5,6,12,5)", "ALPHA", 1, "", 5, 10, "abcde"},
      {"abcdefgh", "(5,10,5,6,12,5)", "ALPHA", 1, "", 6, 12, "fgh  "},
      // The fill character stands for each character between the outer blanks.
      {" ab c ", "(2,1,8)", "ALL=*", 1, "", 2, 1, "****    "},
      // A segment that runs past column 80 goes on at the start of the next row.
      {"abcd", "(1,78,5)", "ALPHA", 1, "", 2, 1, "d "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.value << " " << c.layout << " " << c.script);
    fresh_run();
    keys(c.script);
    EXPECT_TRUE(edit_until_keys_run_out(c.value, c.layout, c.options, "", c.position));
    // The width read is the length of the expected text, so its trailing blanks count: without
    // them a character left behind after a deletion would go unnoticed.
    EXPECT_EQ(screen_text(c.row, c.column, int(std::strlen(c.screen))), c.screen);
  }
}

// Only the drawing is masked. The options come back in upper case with the fill character intact.
TEST_F(EditorTest, AllShowsFillCharactersButKeepsTheValue) {
  keys("x{ESC}");
  Entry e = edit("ab", "(1,1,6)", "alpha all=#", "", 3);
  EXPECT_EQ(e.value, "abx");
  EXPECT_EQ(e.options, "ALPHA ALL=#");
  EXPECT_EQ(screen_text(1, 1, 6), "###   ");
}

TEST_F(EditorTest, CursorFollowsTheRunOfASegmentIntoTheNextRow) {
  // Positions 1 to 3 take columns 78 to 80, so position 4 is the first cell of the next row.
  EXPECT_TRUE(edit_until_keys_run_out("abcd", "(1,78,5)", "ALPHA", "", 4));
  EXPECT_EQ(cursor_row(), 2);
  EXPECT_EQ(cursor_column(), 1);
}

TEST_F(EditorTest, CursorShapes) {
  struct Case {
    bool colour;
    const char* script;
    int first_line;
  };
  // Insert mode has the tall cursor and overwrite mode the low one. The starting line depends on
  // the display, 1 or 6 in colour and 0 or 11 in mono, while the last line is 13 in all cases.
  const Case cases[] = {
      {true, "", 1},        {true, "{INS}", 6},      {false, "", 0},
      {false, "{INS}", 11}, {true, "{INS}{INS}", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.colour ? "colour " : "mono ") << c.script);
    fresh_run();
    shared().COLOUR_DISPLAY = c.colour ? 1 : 0;
    keys(c.script);
    EXPECT_TRUE(edit_until_keys_run_out("abc", "(1,1,10)", "ALPHA"));
    EXPECT_EQ(cursor_first_line(), c.first_line);
    // The BIOS data area at segment 40h holds the cursor shape, with the last line in the byte at
    // 60h.
    EXPECT_EQ(pc::peek8(0x40, 0x60), 13);  // last scan line
    EXPECT_TRUE(cursor_visible());
  }
}

TEST_F(EditorTest, NullHidesTheCursor) {
  EXPECT_TRUE(edit_until_keys_run_out("abc", "(1,1,10)", "NULL"));
  EXPECT_FALSE(cursor_visible());
}

TEST_F(EditorTest, OverwriteModeCarriesToTheNextField) {
  // Ins switches to overwrite and nothing switches it back, so in the next field x replaces the a;
  // insert mode would have given xabc.
  keys("{INS}{ESC}");
  edit("", "(1,1,10)", "ALPHA", "");
  keys("x{ESC}");
  EXPECT_EQ(edit("abc", "(2,1,10)", "ALPHA", "").value, "xbc");
  EXPECT_EQ(cursor_first_line(), 6);

  fresh_run();  // a new program run starts in insert mode
  keys("x{ESC}");
  EXPECT_EQ(edit("abc", "(2,1,10)", "ALPHA", "").value, "xabc");
}

TEST_F(EditorTest, ArgumentsHandedBack) {
  // EDIT_FIELD writes to its arguments: the layout comes back without parentheses and with a
  // closing comma, and the options in upper case. Callers that reuse these variables pass the
  // changed texts on.
  keys("{F1}");
  Entry e = edit("abc", "(5,10,20)", "alpha caps", key_texts("{F1}"), 2);
  EXPECT_EQ(e.layout, "5,10,20,");
  EXPECT_EQ(e.options, "ALPHA CAPS");
  EXPECT_EQ(e.exit, key_texts("{F1}"));
  EXPECT_EQ(e.position, 2);
  EXPECT_EQ(screen_text(5, 10, 20), "abc" + std::string(17, ' '));
}

TEST_F(EditorTest, IdleTimeOutEndsTheEntry) {
  Shared& s = shared();
  s.IDLE_ON = 1;
  s.IDLE_MINUTES = "1";
  s.IDLE_START = 0;
  // The limit is one minute counted from 0, so 61 seconds is just past it.
  pc::machine().clock.advance(61);
  // No keys are scripted, so the entry has to end through the time-out and not because the script
  // ran out.
  end_with_script_ = false;
  Entry e = edit("abc", "(1,1,10)", "ALPHA", key_texts("{ENTER}"), 2);
  // A time-out gives an empty exit text, and KB_TIMEOUT tells the caller why. The value and
  // position are still handed back, and the field is still redrawn in the done colour.
  EXPECT_EQ(e.exit, "");
  EXPECT_EQ(e.value, "abc");
  EXPECT_EQ(e.position, 2);
  EXPECT_NE(s.KB_TIMEOUT, 0);
  EXPECT_EQ(attribute_at(1, 1), 0x0F);
}

TEST_F(EditorTest, LayoutsOffTheScreenAreRefused) {
  for (const char* layout : {"()", "(0,1,5)", "(26,1,5)", "(1,81,5)", "(1,0,5)", "(25,80,2)",
                             "(1,1,-1)", "(1,1,5,0,1,5)"}) {
    SCOPED_TRACE(layout);
    fresh_run();
    keys("{ESC}");
    // EDIT_FIELD takes variables it can write to, so the literals are copied into locals; value is
    // checked afterwards to show that a refused call left it alone.
    Text value = "abc", lay = layout, options = "ALPHA", exits = "";
    Int position = 1;
    try {
      EDIT_FIELD(value, lay, options, exits, position);
      // Without this line a layout that was wrongly accepted would pass unnoticed, as the checks
      // on the error number run only in the handler.
      ADD_FAILURE() << "accepted";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.number(), err::kIllegalFunctionCall);
    }
    EXPECT_EQ(value, "abc");
    // The Esc must still be waiting, which shows that the layout is checked before any key is
    // read.
    EXPECT_EQ(keys_left(), 1u);
  }
  // The last cell of the screen, and a segment of no characters anywhere after segment 1.
  for (const char* layout : {"(25,79,2)", "(1,1,5,0,0,0)"}) {
    SCOPED_TRACE(layout);
    fresh_run();
    keys("{ESC}");
    // Row 0 and column 0 are accepted here because the second segment has length 0; with length 5
    // a segment in row 0 is refused above.
    EXPECT_EQ(edit("ab", layout, "ALPHA", "").exit, key_texts("{ESC}"));
  }
}

}  // namespace
}  // namespace qx::testing
