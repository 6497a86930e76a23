// The directory plan: the default plan, the "EDIT DIRECTORIES" question, the plan editor, and
// creating the directories with the settings file.
#include <initializer_list>

#include "ins/QX_INS/routines.h"
#include "ins/QX_INS/screen.h"
#include "ins/QX_INS/steps.h"
#include "qx/files.h"
#include "qx/number.h"
#include "rt/files.h"

namespace ins {

namespace {

// Turns the hard drive letter and the word-processor directory into a plan of four directories,
// lets the user accept or edit it, and makes it real on the disk. The plan lives in InstallState:
// make_default_plan fills it, the editor changes it in place, and both steps end in
// create_directories, which answers through error_flag. Each step names its successor in s.step: 8
// once everything is created, 7 for the editor, 6 back to the question. The settings are written
// last, because their file goes into a directory that must exist first.
constexpr int kDirectoryFailed = 141, kSameDirectories = 145;

// The language's MKDIR: one level, through DOS; 0 or the run-time error number.
int make_directory(const Text& name) {
  qx::pc::Registers r;
  r.set_ah(0x39);
  qx::rt::put_name(r, name);
  return qx::rt::dos_call(r);
}

// Writes QX_SET.FIL into the program directory; false (after the message) when it fails.
bool write_settings_file(InstallState& s) {
  // Stripping first keeps the separator single: "C:\QX30\" and "C:\QX30" both give
  // "C:\QX30\QX_SET.FIL".
  const Text path = without_trailing_backslashes(s.program_dir) + "\\QX_SET.FIL";
  // Must be set before settings_file_bytes reads the array below, or the file would carry the old
  // entry.
  shared().SETTINGS[12] = s.program_dir;
  // Stays 0 until a number has been obtained, which tells the handler whether there can be a file
  // to close.
  Int number = 0;
  try {
    number = qx::files::free_file_number();
    qx::files::OpenSpec spec;
    spec.mode = qx::files::Mode::Output;
    // DOS 2 knows no access or sharing modes on open, so they are asked for only on other
    // versions.
    if (shared().DOS_MAJOR != 2) {
      spec.access = qx::files::Access::Write;
      spec.lock = qx::files::Lock::LockReadWrite;
    }
    qx::files::open(number, path, spec);
    qx::files::print(number, settings_file_bytes());
    qx::files::close(number);
    return true;
  } catch (const qx::RuntimeError& e) {
    try {
      // The error may have come from the open itself, so the number alone does not prove that
      // there is a file to close.
      if (number != 0 && qx::files::is_open(number)) qx::files::close(number);
    } catch (const qx::RuntimeError&) {
      // the close failing too changes nothing of what is reported
    }
    report_error(e.number(), path);
    return false;
  }
}

// The field description for edit_field. Column 38 is also where draw_editor_screen prints the
// paths, so the two must change together.
Text plan_layout(int row) {
  return "(" + qx::write_number(row) + "," + qx::write_number(38) + "," + qx::write_number(39) +
         ")";
}

// Paints the whole editor once. The paths stand on rows 12, 14, 16 and 18, the rows
// run_directory_editor computes from the field number, so moving one here means changing that
// formula too.
void draw_editor_screen(InstallState& s) {
  clear_screen();
  hide_cursor();
  header_band();
  if (s.hard_drive.empty()) s.hard_drive = "C";
  const qx::Shared& v = shared();
  lib::print_at("Assuming the hard drive is ", 8, 13, v.ATTR_NORMAL);
  lib::print_at(s.hard_drive + ":", 8, 40, v.ATTR_BRIGHT);
  lib::print_at(" Quillistrander AutoInstall", 8, 42, v.ATTR_NORMAL);
  lib::print_at("will create the following directories and subdirectories:", 9, 13, v.ATTR_NORMAL);
  lib::draw_box(10, 1, 22, 80, 1, v.ATTR_NORMAL);
  // A left tee, 78 line characters and a right tee make 80 columns, joining both sides of the box
  // and parting the key help from the fields.
  lib::print_at(Text(1, char(195)) + Text(78, char(196)) + Text(1, char(180)), 20, 1,
                v.ATTR_NORMAL);
  lib::print_at("Quillistrander program files  = ", 12, 4, v.ATTR_NORMAL);
  lib::print_at("Questionnaire directory       = ", 14, 4, v.ATTR_NORMAL);
  lib::print_at("Answer directory              = ", 16, 4, v.ATTR_NORMAL);
  lib::print_at("Default Forms Directory       = ", 18, 4, v.ATTR_NORMAL);
  status_prompt(Text("Please select ") + kArrowUp + " " + kArrowDown + " and edit", 28);
  lib::print_at(s.program_dir, 12, 38, v.ATTR_BRIGHT);
  lib::print_at(s.questionnaire_dir, 14, 38, v.ATTR_BRIGHT);
  lib::print_at(s.answer_dir, 16, 38, v.ATTR_BRIGHT);
  lib::print_at(s.forms_dir, 18, 38, v.ATTR_BRIGHT);
  lib::print_at("ESC", 21, 4, v.ATTR_INVERSE);
  lib::print_at("=Previous screen", 21, 7, v.ATTR_NORMAL);
  lib::print_at("CTRL+ESC", 21, 25, v.ATTR_INVERSE);
  lib::print_at("=Abort installation", 21, 33, v.ATTR_NORMAL);
  lib::print_at("F10", 21, 54, v.ATTR_INVERSE);
  lib::print_at("=Continue Installation", 21, 57, v.ATTR_NORMAL);
}

// Numbers the fields in their order on the screen. The pointer leads into the state itself, so an
// edit changes the plan at once, and leaving with ESC does not undo it.
Text* plan_field(InstallState& s, int n) {
  switch (n) {
    case 1:
      return &s.program_dir;
    case 2:
      return &s.questionnaire_dir;
    case 3:
      return &s.answer_dir;
    default:
      return &s.forms_dir;
  }
}

}  // namespace

// An empty result becomes ".", the current directory, so that a caller adding "\NAME" does not end
// up in the root.
Text without_trailing_backslashes(Text directory) {
  while (!directory.empty() && directory.back() == '\\') directory.pop_back();
  return directory.empty() ? Text(".") : directory;
}

// Nineteen entries follow a 5-byte lead, each closed by CR CR LF. An empty entry still takes its
// place, so blank settings give 5 + 19 * 3 = 62 bytes and entry 12 is always the twelfth.
Text settings_file_bytes() {
  Text bytes = "\x06\x08\x07\r\n";
  const qx::Array<Text>& set = shared().SETTINGS;
  for (int n = 1; n <= 19; ++n) bytes += set[n] + "\r\r\n";
  return bytes;
}

// Replaces all four paths, including edited ones. With drive C and the word processor in "C:\WP",
// forms go to "C:\WP\FORMS"; without one they go to "C:\QX30\FORMS".
void make_default_plan(InstallState& s) {
  if (s.hard_drive.empty()) s.hard_drive = "C";
  const Text root = s.hard_drive + ":\\QX30";
  s.forms_dir = s.wp_directory.empty() ? root + "\\FORMS" : s.wp_directory + "\\FORMS";
  s.program_dir = root;
  s.answer_dir = root + "\\ANSDIR";
  s.questionnaire_dir = root + "\\QTNDIR";
}

void create_directories(InstallState& s) {
  s.error_flag = false;
  const qx::Shared& v = shared();
  // Parents come first, since MKDIR makes only one level: the default plan puts the other
  // directories below program_dir, and SAMPLE always belongs there.
  for (const Text& dir : {s.program_dir, s.questionnaire_dir, s.answer_dir, s.forms_dir,
                          without_trailing_backslashes(s.program_dir) + "\\SAMPLE"}) {
    clear_status_line();
    lib::print_at("Creating directory: ", 25, 1, v.ATTR_NORMAL);
    lib::print_at(dir, 25, 21, v.ATTR_BRIGHT);
    // DOS makes no directory named with a trailing backslash; the one meant is made.
    const int error = make_directory(without_trailing_backslashes(dir));
    if (error == 0) continue;
    int mapped = 71;
    try {
      mapped = lib::map_error(error, dir);
    } catch (const qx::RuntimeError&) {
      mapped = 71;
    }
    // This also lets a second attempt pass over the directories made before an earlier failure.
    if (mapped == 75) continue;  // it is there already
    // The first failure ends the work. Directories already made stay, and the settings are neither
    // changed nor written.
    lib::show_message(kDirectoryFailed, dir);
    s.error_flag = true;
    return;
  }
  qx::Array<Text>& set = shared().SETTINGS;
  set[1] = s.questionnaire_dir;
  set[2] = s.answer_dir;
  set[3] = s.forms_dir;
  set[4] = s.wp_directory;
  // The message has already been shown by then; only the flag is left to set.
  if (!write_settings_file(s)) s.error_flag = true;
}

void run_edit_question(InstallState& s) {
  clear_screen();
  hide_cursor();
  header_band();
  for (;;) {
    // The answers count from 1 and "YN" follows their order; No is preselected. 0 means ESC.
    const int answer = box_question(" EDIT DIRECTORIES ", 10, 12, 16, 70,
                                    {" Do you wish to review or edit the default directories ",
                                     " which will be created by Quillistrander Autoinstall ? ",
                                     "   ------------------------------------------------    "},
                                    {"Yes (To review and edit default directories)",
                                     "No  (To begin Autoinstall)                  "},
                                    "YN", 2);
    if (answer == 0) {
      if (abandon_on_ctrl_escape(s)) return;
      // Goes back to the word processor's directory when one is known, else to the list.
      s.step = s.wp_directory.empty() ? 3 : 4;
      return;
    }
    if (answer == 1) {
      s.step = 7;
      return;
    }
    // Reached with No. After a failure the loop asks again, so the user can switch to the editor.
    create_directories(s);
    clear_status_line();
    if (!s.error_flag) {
      s.step = 8;
      return;
    }
  }
}

void run_directory_editor(InstallState& s) {
  draw_editor_screen(s);
  const qx::Shared& v = shared();
  const Text keys = v.KEY_ENTER + v.KEY_ESC + v.KEY_UP + v.KEY_DOWN + v.KEY_PGUP + v.KEY_PGDN +
                    v.KEY_F10 + v.KEY_CTRL_PGDN + v.KEY_CTRL_PGUP + v.KEY_CTRL_END +
                    v.KEY_CTRL_HOME;
  int field = 1, position = 1;
  for (;;) {
    hide_cursor();
    // Refilled on every round, because edit_field replaces the list of ending keys with the one
    // key that was pressed.
    Text key = keys;
    // Field 1 gives row 2 * 1 + 10 = 12 and field 4 gives row 18.
    lib::edit_field(*plan_field(s, field), plan_layout(2 * field + 10), "capsfiles", key, position);
    if (key == v.KEY_UP) {
      field = field == 1 ? 4 : field - 1;
    } else if (key == v.KEY_ENTER) {
      field = field == 4 ? 1 : field + 1;
      // Enter starts the next field at its first character; the arrow keys keep the position
      // reached.
      position = 1;
    } else if (key == v.KEY_DOWN) {
      field = field == 4 ? 1 : field + 1;
    } else if (key == v.KEY_PGUP || key == v.KEY_CTRL_HOME || key == v.KEY_CTRL_PGUP) {
      field = 1;
    } else if (key == v.KEY_PGDN || key == v.KEY_CTRL_END || key == v.KEY_CTRL_PGDN) {
      field = 4;
    } else if (key == v.KEY_ESC) {
      if (abandon_on_ctrl_escape(s)) return;
      s.step = 6;
      return;
    } else if (key == v.KEY_F10) {
      // Nothing is created while questionnaires and answers share one directory; the user stays in
      // the editor.
      if (s.questionnaire_dir == s.answer_dir) {
        lib::show_message(kSameDirectories, "");
        continue;
      }
      hide_cursor();
      create_directories(s);
      clear_status_line();
      // create_directories used this line for its progress, so the prompt has to be put back for
      // another round of editing.
      status_prompt(Text("Please select ") + kArrowUp + " " + kArrowDown + " and edit", 28);
      if (!s.error_flag) {
        s.step = 8;
        return;
      }
    }
  }
}

}  // namespace ins
