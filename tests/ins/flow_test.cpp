// The installer's steps as a user meets them: the screen at each step, the exit dialog, ESC
// back through the steps, CTRL+ESC from every screen that reads keys, and the two ends.
#include <gtest/gtest.h>

#include "ins/installer_run.h"

namespace ins_test {
namespace {

TEST(InstallerFlow, ShowsEachStepAsLaidOut) {
  Installation inst;
  EXPECT_SCREEN(inst.run(""), introduction(kColour));
  EXPECT_SCREEN(inst.run(kPastIntroduction), display_question(kColour, 2));
  EXPECT_SCREEN(inst.run(kToEditQuestion), edit_question(kColour, 2));
  EXPECT_SCREEN(inst.run(kToEditor), plan_editor(kColour, default_plan(), 1, 38));
  EXPECT_TRUE(fs::is_empty(inst.hard_disk())) << "nothing is made before the plan is accepted";
}

TEST(InstallerFlow, CompletedRunLeavesTheBusyBoxAndTheCursorHiddenAtTheTop) {
  Installation inst;
  RunResult r = inst.run(kToEditQuestion + " Enter");
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_FALSE(r.dump.empty()) << r.err;
  Canvas box;
  shaded(box, kColour);  // only the box is compared; the screen under it is the copy screen's
  pick_box(box, kColour, 11, 20, 15, 61, "");
  box.put(13, 21, "  O n e   m o m e n t   p l e a s e...  ", kColour.box);
  for (int row = 11; row <= 15; ++row)
    for (int column = 20; column <= 61; ++column)
      EXPECT_EQ(r.screen.at(row, column).character, box.screen.at(row, column).character)
          << row << "," << column;
  EXPECT_EQ(r.screen.cursor_row, 1);
  EXPECT_EQ(r.screen.cursor_column, 1);
  EXPECT_FALSE(r.screen.cursor_visible());
  EXPECT_TRUE(fs::is_directory(inst.hard_disk() / "QX30" / "SAMPLE"));
  EXPECT_TRUE(fs::exists(inst.hard_disk() / "QX30" / "QX_SET.FIL"));
}

TEST(InstallerFlow, ExitDialogOverTheIntroduction) {
  Installation inst;
  Canvas dialog = introduction(kColour);
  pick_box(dialog, kColour, 12, 29, 15, 52, " EXIT AUTOINSTALL ");
  pick_items(dialog, kColour, 12, 29, 52, {"Yes", "No"}, 1);
  EXPECT_SCREEN(inst.run("Esc"), dialog);

  // "No" by letter or by bar, ESC and F9 all go back to the introduction as it was, and the
  // next key but ESC goes on.
  // CTRL+ESC in the dialog counts as ESC there.
  for (const char* keys :
       {"Esc n", "Esc Down Enter", "Esc Esc", "Esc F9", "Esc Ctrl+Esc", "Esc n Esc Esc"}) {
    SCOPED_TRACE(keys);
    EXPECT_SCREEN(inst.run(keys), introduction(kColour));
    EXPECT_SCREEN(inst.run(std::string(keys) + " x"), display_question(kColour, 2));
  }
  for (const char* keys : {"Esc y", "Esc Enter", "Esc n Esc Shift+y"}) {
    SCOPED_TRACE(keys);
    RunResult r = inst.run(keys);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_SCREEN(r, abandoned());
  }
}

TEST(InstallerFlow, CtrlEscAbandonsAtOnceFromEveryScreenThatReadsKeys) {
  Installation inst;
  const std::string screens[] = {
      "",                                // introduction
      kPastIntroduction,                 // display type
      kPastIntroduction + kPastDisplay,  // word-processor list
      kToEditQuestion,                   // EDIT DIRECTORIES
      kToEditor,                         // directory plan editor, first field
      kToEditor + " Down Down",          // and another field
  };
  for (const std::string& before : screens) {
    SCOPED_TRACE(before);
    RunResult r = inst.run(before + " Ctrl+Esc");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_SCREEN(r, abandoned());
    EXPECT_TRUE(fs::is_empty(inst.hard_disk()));
  }
}

TEST(InstallerFlow, EscGoesBackAStep) {
  Installation inst;
  struct Case {
    std::string keys;
    Canvas expected;
  };
  Plan edited = default_plan();
  edited.program += "X";
  const Case cases[] = {
      // The display question goes back to the introduction.
      {kPastIntroduction + " Esc", introduction(kColour)},
      // From the word-processor list back to the display question on a colour adapter.
      {kPastIntroduction + kPastDisplay + " Esc", display_question(kColour, 2)},
      // After "Monochrome", the way back shows the introduction in the colour list again.
      {kPastIntroduction + " m Esc Esc", introduction(kColour)},
      // The plan editor goes back to the question and keeps what was typed (capitals).
      {kToEditor + " End x Esc", edit_question(kColour, 2)},
      {kToEditor + " End x Esc y", plan_editor(kColour, edited, 1, 38)},
      // Back beyond the question, the plan is made anew.
      {kToEditor + " End x Esc Esc" + kPastWordProcessor + " y",
       plan_editor(kColour, default_plan(), 1, 38)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    EXPECT_SCREEN(inst.run(c.keys), c.expected);
  }
}

// The installer sets no help key: F1 opens no help on its menus and fields, it is a key without
// a meaning there and leaves the screen as it was.
TEST(InstallerFlow, F1IsNoHelpKey) {
  Installation inst;
  Canvas dialog = introduction(kColour);
  pick_box(dialog, kColour, 12, 29, 15, 52, " EXIT AUTOINSTALL ");
  pick_items(dialog, kColour, 12, 29, 52, {"Yes", "No"}, 1);
  struct Case {
    std::string keys;
    Canvas expected;
  };
  const Case cases[] = {
      {"Esc F1", dialog},
      {kPastIntroduction + " F1", display_question(kColour, 2)},
      {kToEditQuestion + " F1", edit_question(kColour, 2)},
      {kToEditor + " F1", plan_editor(kColour, default_plan(), 1, 38)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    EXPECT_SCREEN(inst.run(c.keys), c.expected);
  }
}

TEST(InstallerFlow, MonochromeAdapterNeverAsksTheDisplayType) {
  Installation inst;
  inst.env["QX_ADAPTER"] = "mono";
  RunResult intro = inst.run("");
  EXPECT_TRUE(intro.screen.monochrome);
  EXPECT_SCREEN(intro, introduction(kMono));
  // The first key leads past step 2 straight to the word-processor list, whose ESC goes back
  // to the introduction.
  EXPECT_SCREEN(inst.run(kPastIntroduction + kPastWordProcessor), edit_question(kMono, 2));
  EXPECT_SCREEN(inst.run(kPastIntroduction + " Esc"), introduction(kMono));
}

}  // namespace
}  // namespace ins_test
