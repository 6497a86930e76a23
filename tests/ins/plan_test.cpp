// The directory plan: QX_SET.FIL byte for byte, the plan editor's checks, a run over an
// existing installation, and the directories that cannot be made.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ins/installer_run.h"

namespace ins_test {
namespace {

// QX_SET.FIL for a plan with no word processor: the signature line, then the nineteen settings,
// each ended by 13, 13, 10.
std::string settings_file(const Plan& plan, const std::string& program_as_entered) {
  const std::string values[19] = {
      plan.questionnaire, plan.answer, plan.forms, "",  "0", "A", "2", "0", "", "", "H",
      program_as_entered, "5",         "NAME",     "Y", "Y", "Y", "",  "Y"};
  std::string bytes = "\x06\x08\x07\r\n";
  for (const std::string& v : values) bytes += v + "\r\r\n";
  return bytes;
}

void status_line(Canvas& c, const Colours& k, const std::string& directory) {
  c.fill(25, 1, 80, ' ', k.normal);
  c.put(25, 1, "Creating directory: ", k.normal);
  c.put(25, 21, directory, k.bright);
}

TEST(InstallerPlan, DefaultPlanMakesTheTreeAndTheSettingsFile) {
  const std::string expected = settings_file(default_plan(), "C:\\QX30");
  // DOS 2 opens the file plainly, later versions with write access and no sharing.
  for (const char* dos : {"5.0", "3.3", "2.0"}) {
    SCOPED_TRACE(dos);
    Installation inst;
    inst.env["QX_DOS_VERSION"] = dos;
    RunResult r = inst.run(kToEditQuestion + " Enter");
    EXPECT_EQ(r.status, 0) << r.err;
    const fs::path root = inst.hard_disk() / "QX30";
    for (const char* sub : {"QTNDIR", "ANSDIR", "FORMS", "SAMPLE"})
      EXPECT_TRUE(fs::is_directory(root / sub)) << sub;
    EXPECT_EQ(read_file(root / "QX_SET.FIL"), expected);
  }
  EXPECT_EQ(expected.size(),
            5 + 19 * 3 +
                std::string("C:\\QX30\\QTNDIRC:\\QX30\\ANSDIRC:\\QX30\\FORMS0A20HC:\\QX305NAMEYYYY")
                    .size());
}

TEST(InstallerPlan, TrailingBackslashes) {
  Installation inst;
  // The program directory typed with a trailing backslash: the settings file and SAMPLE go into
  // the directory without it, line 13 keeps it.
  RunResult r = inst.run(kToEditor + " End \"\\\\\" F10");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_directory(inst.hard_disk() / "QX30" / "SAMPLE"));
  EXPECT_EQ(read_file(inst.hard_disk() / "QX30" / "QX_SET.FIL"),
            settings_file(default_plan(), "C:\\QX30\\"));

  // A questionnaire directory and an answer directory that differ only by a trailing backslash
  // are different texts: F10 takes them.
  Installation other;
  Plan plan = default_plan();
  plan.answer = plan.questionnaire + "\\";
  RunResult same = other.run(kToEditor + " Down Down End Backspace*6 \"QTNDIR\\\\\" F10");
  EXPECT_EQ(same.status, 0) << same.err;
  EXPECT_EQ(read_file(other.hard_disk() / "QX30" / "QX_SET.FIL"), settings_file(plan, "C:\\QX30"));
  EXPECT_FALSE(fs::exists(other.hard_disk() / "QX30" / "ANSDIR"));
}

TEST(InstallerPlan, EqualQuestionnaireAndAnswerDirectoriesAreRefused) {
  Installation inst;
  Plan plan = default_plan();
  plan.answer = plan.questionnaire;
  const std::string keys = kToEditor + " Down Down End Backspace*6 \"qtndir\" F10";
  Canvas expected = plan_editor(kColour, plan, 3, 52, {1, 2, 3});
  expected.cursor(16, 52, false);
  message_box(expected, kColour, " Questionnaire and answer directories must differ ");
  EXPECT_SCREEN(inst.run(keys), expected);
  EXPECT_TRUE(fs::is_empty(inst.hard_disk()));
  // After the message the editor goes on where it was.
  EXPECT_SCREEN(inst.run(keys + " x"), plan_editor(kColour, plan, 3, 52, {1, 2}));
}

TEST(InstallerPlan, RunOverAnExistingInstallationReplacesTheSettingsFile) {
  Installation inst;
  ASSERT_EQ(inst.run(kToEditor + " PgDn End \"2\" F10").status, 0);
  ASSERT_TRUE(fs::is_directory(inst.hard_disk() / "QX30" / "FORMS2"));
  // Every directory is there already; nothing is reported and the run completes.
  RunResult again = inst.run(kToEditQuestion + " Enter");
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.screen.at(13, 23).character, 'O') << qx::pc::render_text(again.screen);
  EXPECT_EQ(read_file(inst.hard_disk() / "QX30" / "QX_SET.FIL"),
            settings_file(default_plan(), "C:\\QX30"));
  EXPECT_TRUE(fs::is_directory(inst.hard_disk() / "QX30" / "FORMS2")) << "what was made stays";
}

TEST(InstallerPlan, DirectoryThatCannotBeMadeShowsMessage141) {
  // A write-protected hard disk: the first directory fails, the question is asked again.
  {
    Installation inst;
    ::chmod(inst.hard_disk().c_str(), 0555);
    Canvas expected = edit_question(kColour, 2);
    status_line(expected, kColour, "C:\\QX30");
    message_box(expected, kColour, " The directory C:\\QX30 cannot be made ");
    EXPECT_SCREEN(inst.run(kToEditQuestion + " Enter"), expected);
    EXPECT_SCREEN(inst.run(kToEditQuestion + " Enter x"), edit_question(kColour, 2));
    ::chmod(inst.hard_disk().c_str(), 0755);
    EXPECT_TRUE(fs::is_empty(inst.hard_disk()));
  }
  // A parent that does not exist: the directories before it stay, those after it are not tried,
  // no settings file; the editor goes on.
  {
    Installation inst;
    Plan plan = default_plan();
    plan.questionnaire = "C:\\NOPE\\QTN";
    const std::string keys = kToEditor + " Down End Backspace*11 \"nope\\\\qtn\" F10";
    Canvas expected = plan_editor(kColour, plan, 2, 49, {1, 2});
    status_line(expected, kColour, plan.questionnaire);
    message_box(expected, kColour, " The directory C:\\NOPE\\QTN cannot be made ");
    expected.cursor(14, 49, false);
    EXPECT_SCREEN(inst.run(keys), expected);
    EXPECT_TRUE(fs::is_directory(inst.hard_disk() / "QX30"));
    for (const char* later :
         {"NOPE", "QX30/ANSDIR", "QX30/FORMS", "QX30/SAMPLE", "QX30/QX_SET.FIL"})
      EXPECT_FALSE(fs::exists(inst.hard_disk() / later)) << later;
    EXPECT_SCREEN(inst.run(keys + " x"), plan_editor(kColour, plan, 2, 49, {1}));
  }
}

// QX_SET.FIL that cannot be written (a directory has its name): the error is shown with its
// mapped message and no extra text, and the question is asked again.
TEST(InstallerPlan, SettingsFileThatCannotBeWritten) {
  Installation inst;
  fs::create_directories(inst.hard_disk() / "QX30" / "QX_SET.FIL");
  Canvas expected = edit_question(kColour, 2);
  status_line(expected, kColour, "C:\\QX30\\SAMPLE");
  message_box(expected, kColour, " Path or file access error  ");
  EXPECT_SCREEN(inst.run(kToEditQuestion + " Enter"), expected);
  EXPECT_SCREEN(inst.run(kToEditQuestion + " Enter x"), edit_question(kColour, 2));
  EXPECT_TRUE(fs::is_directory(inst.hard_disk() / "QX30" / "SAMPLE")) << "the directories stay";
}

TEST(InstallerPlan, EditorMovesBetweenFields) {
  Installation inst;
  struct Case {
    const char* keys;
    int field;
    int column;
    std::initializer_list<int> left;
  };
  const Case cases[] = {
      {"Up", 4, 38, {1}},
      {"Enter", 2, 38, {1}},
      {"Down", 2, 38, {1}},
      {"Enter*4", 1, 38, {2, 3, 4}},
      {"Down*4", 1, 38, {2, 3, 4}},
      {"Down PgUp", 1, 38, {2}},
      {"PgDn", 4, 38, {1}},
      {"Ctrl+End", 4, 38, {1}},
      {"Ctrl+PgDn", 4, 38, {1}},
      {"PgDn Ctrl+Home", 1, 38, {4}},
      {"PgDn Ctrl+PgUp", 1, 38, {4}},
      // Down keeps the position the editor left; Enter starts the next field at its first place.
      {"End Down", 2, 45, {1}},
      {"End Enter", 2, 38, {1}},
      {"Right*3 Up", 4, 41, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    EXPECT_SCREEN(inst.run(kToEditor + " " + c.keys),
                  plan_editor(kColour, default_plan(), c.field, c.column, c.left));
  }
}

}  // namespace
}  // namespace ins_test
