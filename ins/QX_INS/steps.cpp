// Start-up, the step machine, the introduction with its exit dialog, and the end of the run.
#include "ins/QX_INS/steps.h"

#include <cctype>

#include "ins/QX_INS/part_two.h"
#include "ins/QX_INS/routines.h"
#include "ins/QX_INS/screen.h"
#include "ins/QX_VAR/QX_VAR.h"
#include "qx/pc.h"

namespace ins {

namespace {

// Printed by run_introduction on rows 9 to 20 from column 7. The eleventh line lands on row 19,
// where ESC (column 11) and CTRL+ESC (column 41) are printed again in the inverse colour, so
// moving either word here means moving those columns too.
const char* const kIntroduction[12] = {
    " This program automatically sets up the directories on your hard   ",
    " drive, and then automatically copies the Quillistrander program   ",
    " files from the floppy disks to your hard drive.                   ",
    "",
    " NOTE: Normally, Quillistrander must be configured to run with     ",
    " your word processing program.  So, if you desire QX to work with  ",
    " your WP program, it should be installed before continuing.        ",
    " This install program will ask you for the location (directory)    ",
    " and name of your word processor.  Therefore, you should know this ",
    " information before you continue.                                  ",
    "    ESC=Previous screen           CTRL+ESC=Abort installation      ",
    "                                                 Press any key...  ",
};

// DOS function 30h returns the major version in AL. The word-processor list is opened with an
// access and lock mode only when this is not 2.
int dos_major_version() {
  qx::pc::Registers r;
  r.set_ah(0x30);
  qx::pc::interrupt(0x21, r);
  return r.al();
}

// The screen 80 columns wide, as the language's WIDTH 80 makes it: a mode of 40 columns is
// changed for the 80-column text mode of the adapter.
void width_80() {
  qx::pc::Registers r;
  r.set_ah(0x0F);
  qx::pc::interrupt(0x10, r);
  // Function 0Fh gives the columns in AH and the mode in AL. A screen already 80 wide is left
  // alone, since setting a mode would clear it. Otherwise mode 7 stays 7 and the rest become 3.
  if (r.ah() == 80) return;
  qx::pc::Registers set;
  set.set_ah(0x00);
  set.set_al(r.al() == 7 ? 7 : 3);
  qx::pc::interrupt(0x10, set);
}

// The exit dialog; true when the user chose to leave.
bool exit_dialog() {
  lib::open_window(shared().ATTR_BOX, 12, 29, 15, 52);
  lib::Pick menu{{"Yes", "No"}, " EXIT AUTOINSTALL ", "YN", shared().KEY_F9, 12, 29, 15, 52, 1, 3};
  lib::pick_menu(menu);
  lib::close_window();
  // The menu's letters go in as "YN" and are read back here as the key that ended it. F9 counts as
  // No, whatever the bar stands on.
  if (menu.letters == shared().KEY_F9) return false;
  return menu.selection == 1;
}

// Runs one step, which leaves the next step number in s.step or sets s.completion. Coming back to
// step 1 resets the settings again.
void run_step(InstallState& s) {
  switch (s.step) {
    case 1:
      reset_settings(s);
      run_introduction(s);
      break;
    case 2:
      run_display_type(s);
      break;
    case 3:
      run_word_processor_list(s);
      break;
    case 4:
      run_word_processor_directory(s);
      break;
    case 5:
      make_default_plan(s);
      s.step = 6;
      break;
    case 6:
      run_edit_question(s);
      break;
    case 7:
      run_directory_editor(s);
      break;
    case 8:
      run_copy(s);
      break;
    case 9:
      run_finish(s);
      break;
    default:  // no step leads anywhere else; stopping beats looping on nothing
      s.abort_message = true;
      s.completion = kAbandoned;
      break;
  }
}

}  // namespace

void start_up(InstallState& s) {
  qx::Shared& v = shared();
  qx::set_start_up_values(v, /*with_help_key=*/false);
  v.DOS_MAJOR = Int(dos_major_version());
  HAS_DISK3(v.DATAVEX_ON);
  s.disk_count = v.DATAVEX_ON != 0 ? 3 : 2;
  lib::windows_init();
  width_80();
  set_up_display(s);
  const Text path = lib::current_path();
  // Only the drive letter is kept: a path starting "c:\" gives "C:". The cast matters because
  // toupper is undefined for negative char values.
  s.source_drive = path.empty()
                       ? Text("A:")
                       : Text(1, char(std::toupper(static_cast<unsigned char>(path[0])))) + ":";
  probe_distribution_type(s);
  s.step = 1;
  s.first_disk = 1;
  s.files_copied = 0;
  s.completion = kRunning;
}

// Gives all nineteen settings a value. The four directories come from the state, so they are empty
// until a plan fills them.
void reset_settings(InstallState& s) {
  qx::Array<Text>& set = shared().SETTINGS;
  set[1] = s.questionnaire_dir;
  set[2] = s.answer_dir;
  set[3] = s.forms_dir;
  set[12] = s.program_dir;
  for (int n : {4, 9, 10, 18}) set[n] = "";
  set[5] = "0";
  set[8] = "0";
  set[6] = "A";
  set[7] = "2";
  set[11] = "H";
  set[13] = "5";
  set[14] = "NAME";
  for (int n : {15, 16, 17, 19}) set[n] = "Y";
  shared().IDLE_MINUTES = set[13];
}

void run_introduction(InstallState& s) {
  clear_screen();
  hide_cursor();
  shaded_background();
  header_band();
  const qx::Shared& v = shared();
  for (int i = 0; i < 12; ++i) lib::print_at(kIntroduction[i], 9 + i, 7, v.ATTR_NORMAL);
  lib::print_at("ESC", 19, 11, v.ATTR_INVERSE);
  lib::print_at("CTRL+ESC", 19, 41, v.ATTR_INVERSE);
  // A key other than ESC goes on to step 2. Answering No in the exit dialog returns here for
  // another key, with step still 1.
  for (;;) {
    s.last_key = lib::wait_key();
    if (!is_escape(s.last_key)) break;
    if (abandon_on_ctrl_escape(s)) return;
    if (exit_dialog()) {
      s.abort_message = true;
      s.completion = kAbandoned;
      return;
    }
  }
  s.step = 2;
}

void run_steps(InstallState& s) {
  while (s.completion == kRunning) run_step(s);
  end_program(s);
}

// Expects completion to be set already. Only an abandoned run clears the screen, and the abort
// text also needs abort_message.
void end_program(InstallState& s) {
  if (s.completion == kCompleted) {
    lib::busy_box(0, shared().ATTR_NORMAL);
  } else {
    set_colours(7, 0);
    clear_screen();
    if (s.abort_message) {
      lib::print_at("Installation aborted", 1, 1, 7);
      lib::print_at("Exiting...", 2, 1, 7);
    }
  }
  locate(1, 1);
  hide_cursor();
}

}  // namespace ins
