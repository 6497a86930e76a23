// The word-processor steps as a user meets them: the list read from QX_WPS.FIL whatever its
// length, its pages and scrolling, the choice recorded into QX_SET.FIL, the drive and
// directory of the word processor with their checks, and the ways back.
#include <gtest/gtest.h>

#include <fstream>

#include "ins/copy_screens.h"

namespace ins_test {
namespace {

constexpr const char* kToList = "Enter Enter";  // the introduction, "Color"

void write_list(const Installation& inst, const std::string& bytes) {
  std::ofstream out(inst.disk1() / "QX_WPS.FIL", std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::vector<std::string> names_of(const std::vector<Wp>& list) {
  std::vector<std::string> names;
  for (const Wp& w : list) names.push_back(w.name);
  return names;
}

// The names of a list file's records, trailing spaces removed.
std::vector<std::string> names_in(const fs::path& list) {
  const std::string bytes = read_file(list);
  std::vector<std::string> names;
  for (std::size_t at = 0; at + 621 <= bytes.size(); at += 621) {
    std::string name = bytes.substr(at, 39);
    name.erase(name.find_last_not_of(' ') + 1);
    names.push_back(name);
  }
  return names;
}

fs::path settings_file(const Installation& inst) {
  return inst.hard_disk() / "QX30" / "QX_SET.FIL";
}

TEST(WordProcessorList, ListFilesOfEveryLength) {
  struct Case {
    int records;
    std::size_t tail;  // bytes of a last part-record
    int shown;         // entries after entry 0
  };
  const Case cases[] = {
      {0, 0, 0},     {37, 0, 37},   {38, 0, 38},   {37, 310, 37},
      {37, 311, 38}, {200, 0, 200}, {201, 0, 200}, {260, 400, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.records) + " records and " + std::to_string(c.tail) + " bytes");
    Installation inst;
    std::vector<Wp> list = numbered_wps(c.records);
    write_list(inst, wp_list(list, c.tail));
    std::vector<std::string> names = names_of(list);
    // A part-record that counts shows the name its first bytes hold.
    if (c.tail >= 311 && c.records < 200)
      names.push_back("abcdefghijklmnopqrstuvwxyzabcdefghijklm");
    names.resize(std::size_t(c.shown));
    EXPECT_SCREEN(inst.run(kToList), wp_list_screen(kColour, names, 0, 0));
    if (c.shown > 37) {
      // The last page holds the last entry, which END selects.
      const int last_page = (c.shown / 38) * 38;
      EXPECT_SCREEN(inst.run(std::string(kToList) + " PgDn*6 End"),
                    wp_list_screen(kColour, names, last_page, c.shown));
    }
  }
}

TEST(WordProcessorList, ReadUnderEveryDosVersionAndShownInMonochrome) {
  Installation inst;
  const std::vector<Wp> list = numbered_wps(38);
  write_list(inst, wp_list(list));
  // DOS 2 opens the list plainly, later versions for reading shared with everyone.
  for (const char* version : {"2.0", "3.3", "5.0"}) {
    SCOPED_TRACE(version);
    inst.env["QX_DOS_VERSION"] = version;
    EXPECT_SCREEN(inst.run(kToList), wp_list_screen(kColour, names_of(list), 0, 0));
  }
  inst.env["QX_ADAPTER"] = "mono";
  EXPECT_SCREEN(inst.run("Enter"), wp_list_screen(kMono, names_of(list), 0, 0));
}

TEST(WordProcessorList, KeysMoveTheSelectionAndThePage) {
  Installation inst;
  const std::vector<Wp> list = numbered_wps(40);
  write_list(inst, wp_list(list));
  const std::vector<std::string> names = names_of(list);
  struct Case {
    const char* keys;
    int page, selected;
  };
  const Case cases[] = {
      {"Left", 0, 0},  // refused at the first entry
      {"Up", 0, 0},
      {"x", 0, 0},  // a key without a meaning
      {"Right", 0, 1},
      {"Space", 0, 1},
      {"Down", 0, 2},
      {"Down Up", 0, 0},
      {"End", 0, 37},
      {"Right Home", 0, 0},
      {"PgUp", 0, 0},  // on the first page, as HOME
      // Past the last entry shown, the list scrolls by one row of two.
      {"End Right", 2, 38},
      {"Down*19", 2, 38},
      {"Down*20", 4, 40},
      {"Right*40 Right", 4, 40},  // refused at the last entry
      {"Down*20 Down", 4, 40},
      // Before the page start, it scrolls back.
      {"End Right Left*37", 0, 1},
      {"Down*20 Up*19", 2, 2},
      {"Down*20 Up*20", 0, 0},
      // A page on, a page back.
      {"PgDn", 38, 38},
      {"Right PgDn", 38, 39},
      {"PgDn PgDn", 38, 40},  // no page after the last: as END
      {"PgDn Home", 38, 38},
      {"PgDn PgUp", 0, 0},
      {"Ctrl+PgDn", 38, 38},
      {"Ctrl+End", 38, 38},
      {"Ctrl+PgDn Ctrl+Home", 0, 0},
      {"Ctrl+PgDn Ctrl+PgUp", 0, 0},
      {"Down*19 PgUp", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    EXPECT_SCREEN(inst.run(std::string(kToList) + " " + c.keys),
                  wp_list_screen(kColour, names, c.page, c.selected));
  }
}

TEST(WordProcessorList, LongNamesShow32CharactersOnAPageAnd29InARowDrawnByScrolling) {
  Installation inst;
  std::vector<Wp> list;
  for (int i = 1; i <= 40; ++i) {
    const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
    list.push_back({"Word processor with a long name, no. " + n, "W.EXE", i});  // 39 characters
  }
  write_list(inst, wp_list(list));
  const std::vector<std::string> names = names_of(list);

  Canvas scrolled_up = wp_list_screen(kColour, names, 2, 38);
  scrolled_up.fill(21, 2, 77, ' ', kColour.normal);
  scrolled_up.put(21, 4, entry_label(names, 38, 29), kColour.normal);
  scrolled_up.put(21, 42, entry_label(names, 39, 29), kColour.normal);
  for (int column = 3; column < 41; ++column)
    scrolled_up.screen.cells[20 * 80 + column - 1].attribute = 0x70;
  EXPECT_SCREEN(inst.run(std::string(kToList) + " Down*19"), scrolled_up);

  Canvas scrolled_down = wp_list_screen(kColour, names, 0, 0);
  scrolled_down.fill(3, 42, 36, ' ', kColour.normal);
  scrolled_down.put(3, 42, entry_label(names, 1, 29), kColour.normal);
  EXPECT_SCREEN(inst.run(std::string(kToList) + " Down*19 Up*19"), scrolled_down);
}

TEST(WordProcessorList, TheChoiceGoesIntoTheSettingsFile) {
  struct Case {
    Wp wp;                // entry 3 of the list
    const char* number;   // setting 8
    const char* program;  // setting 9
  };
  const Case cases[] = {
      {{"Writer", "WPF51.EXE", 51}, "51", "WPF51.EXE"},
      {{"Writer", "BIG.EXE", 1234}, "123", "BIG.EXE"},  // at most three digits
      {{"Writer", "NEG.COM", -45}, "45", "NEG.COM"},    // no sign
      {{"Writer", "ZERO.EXE", 0}, "0", "ZERO.EXE"},
      {{"Writer", "ABCDEF.EXE", 7, 3}, "7", "ABC"},  // the stored length counts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    Installation inst;
    std::vector<Wp> list = numbered_wps(5);
    list[2] = c.wp;
    write_list(inst, wp_list(list));
    fs::create_directories(inst.hard_disk() / "WP");
    std::ofstream(inst.hard_disk() / "WP" / c.program) << "program";
    RunResult r = inst.run(std::string(kToList) + " Right Down Enter c Enter \"WP\" Enter Enter");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(setting(settings_file(inst), 3), "C:\\WP\\FORMS");
    EXPECT_EQ(setting(settings_file(inst), 4), "C:\\WP");
    EXPECT_EQ(setting(settings_file(inst), 5), "3");
    EXPECT_EQ(setting(settings_file(inst), 8), c.number);
    EXPECT_EQ(setting(settings_file(inst), 9), c.program);
  }
}

TEST(WordProcessorList, NoWordProcessorSkipsTheDirectoryAndRecordsNothing) {
  Installation inst;
  RunResult r = inst.run(std::string(kToList) + " Enter Enter");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(setting(settings_file(inst), 3), "C:\\QX30\\FORMS");
  EXPECT_EQ(setting(settings_file(inst), 4), "");
  EXPECT_EQ(setting(settings_file(inst), 5), "0");
  EXPECT_EQ(setting(settings_file(inst), 8), "0");
  EXPECT_EQ(setting(settings_file(inst), 9), "");
}

TEST(WordProcessorDirectory, TheDriveFieldTakesTheDrivesThereAndNeverB) {
  Installation inst;
  inst.env["QX_DRIVE_B"] = inst.dir().make_dir("diskb").string();
  inst.env["QX_DRIVE_D"] = inst.dir().make_dir("d").string();
  const std::string to_drive = std::string(kToList) + " Right Enter";  // entry 1
  Canvas drive = wp_drive_screen(kColour, "C D ");
  drive.put(13, 45, " ", kColour.field_edit);
  drive.cursor(13, 45, true);
  EXPECT_SCREEN(inst.run(to_drive), drive);
  // B is not there for the field, and ENTER on an empty field is refused.
  EXPECT_SCREEN(inst.run(to_drive + " b Enter"), drive);
  // A is taken though it is not listed; the directory field starts at its root.
  for (const char* letter : {"a", "d", "c"}) {
    SCOPED_TRACE(letter);
    Canvas dir = wp_drive_screen(kColour, "C D ");
    dir.put(13, 45, std::string(1, char(std::toupper(letter[0]))), kColour.bright);
    dir.put(16, 15, "Enter the path name to your word processing program:", kColour.normal);
    std::string field = std::string(1, char(std::toupper(letter[0]))) + ":\\";
    field.resize(39, ' ');
    dir.put(17, 20, field, kColour.field_edit);
    dir.cursor(17, 23, true);
    EXPECT_SCREEN(inst.run(to_drive + " " + letter + " Enter"), dir);
  }
}

TEST(WordProcessorDirectory, ADirectoryThatCannotBeEnteredOrLacksTheProgramIsRefused) {
  Installation inst;
  write_list(inst, wp_list(numbered_wps(5)));
  fs::create_directories(inst.hard_disk() / "WP");
  const std::string to_dir = std::string(kToList) + " Right Enter c Enter";  // WP1.EXE
  struct Case {
    const char* typed;
    const char* message;
  };
  const Case cases[] = {
      {"\"NOPE\"", " Bad file or directory name  "},                // not there: message 64
      {"\"WP\"", " The word processor is not in that directory "},  // no WP1.EXE: 101
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    RunResult r = inst.run(to_dir + " " + c.typed + " Enter");
    Canvas expected = wp_drive_screen(kColour, "C ");
    expected.put(13, 45, "C", kColour.bright);
    expected.put(16, 15, "Enter the path name to your word processing program:", kColour.normal);
    message_box(expected, kColour, c.message);
    // Only the box is compared: what it covers is the step's screen.
    for (int row = 11; row <= 15; ++row)
      for (int column = 1; column <= 80; ++column)
        EXPECT_EQ(r.screen.at(row, column), expected.screen.at(row, column))
            << row << "," << column;
  }
  // After the message the field is edited again: with the program there, the entry passes.
  std::ofstream(inst.hard_disk() / "WP" / "WP1.EXE") << "program";
  RunResult r = inst.run(to_dir + " \"NOPE\" Enter Enter Backspace*4 \"WP\" Enter Enter");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(setting(settings_file(inst), 4), "C:\\WP");
  // The root of the drive, entered as C:\, is recorded as C:.
  std::ofstream(inst.hard_disk() / "WP1.EXE") << "program";
  r = inst.run(to_dir + " Enter Enter");
  EXPECT_EQ(setting(settings_file(inst), 4), "C:");
  EXPECT_EQ(setting(settings_file(inst), 3), "C:\\FORMS");
}

TEST(WordProcessorDirectory, BackToTheListWithThePreviousChoiceAndNoDirectory) {
  Installation inst;
  fs::create_directories(inst.hard_disk() / "WP");
  std::ofstream(inst.hard_disk() / "WP" / "WPF51.EXE") << "program";
  const std::vector<std::string> names = names_in(inst.disk1() / "QX_WPS.FIL");
  // Entry 3 of the sample list is the word processor in C:\WP.
  const std::string chosen = std::string(kToList) + " Right Down Enter c Enter \"WP\" Enter";
  const std::string cases[] = {
      std::string(kToList) + " Right Down Enter Esc",          // ESC in the drive field
      std::string(kToList) + " Right Down Enter c Enter Esc",  // in the directory field
      chosen + " Esc Esc",  // from the EDIT DIRECTORIES question, through the drive field
  };
  for (const std::string& keys : cases) {
    SCOPED_TRACE(keys);
    EXPECT_SCREEN(inst.run(keys), wp_list_screen(kColour, names, 0, 3));
    // Going on without a word processor now records no directory.
    RunResult on = inst.run(keys + " Home Enter Enter");
    EXPECT_EQ(on.status, 0) << on.err;
    EXPECT_EQ(setting(settings_file(inst), 4), "");
    EXPECT_EQ(setting(settings_file(inst), 5), "0");
  }
  // CTRL+ESC in either field abandons the installation.
  for (const char* keys : {" Ctrl+Esc", " c Enter Ctrl+Esc"}) {
    SCOPED_TRACE(keys);
    EXPECT_SCREEN(inst.run(std::string(kToList) + " Right Down Enter" + keys), abandoned());
  }
}

TEST(WordProcessorList, AMissingListGivesTheDialogWithEscBack) {
  Installation inst;
  fs::remove(inst.disk1() / "QX_WPS.FIL");
  Canvas dialog = wp_list_screen(kColour, {}, 0, 0);
  // The dialog comes before the list is drawn: no entries, no prompt, no highlight.
  for (int row = 3; row <= 21; ++row) dialog.fill(row, 2, 77, ' ', kColour.normal);
  dialog.fill(22, 65, 7, '\xC4', kColour.normal);
  dialog.fill(25, 1, 80, ' ', kColour.text);
  copy_error_dialog(dialog, kColour, " find ", "QX_WPS.FIL", "Disk 1");
  EXPECT_SCREEN(inst.run(kToList), dialog);
  EXPECT_SCREEN(inst.run(std::string(kToList) + " r"), dialog);
  EXPECT_SCREEN(inst.run(std::string(kToList) + " Esc"), display_question(kColour, 2));
  EXPECT_SCREEN(inst.run(std::string(kToList) + " Ctrl+Esc"), abandoned());
  EXPECT_SCREEN(inst.run(std::string(kToList) + " a"), abandoned());
}

}  // namespace
}  // namespace ins_test
