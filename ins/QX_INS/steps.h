// The installer's start-up and step machine, and the steps it owns itself.
#pragma once

#include "ins/QX_INS/state.h"

namespace ins {

// Start-up after the library is loaded: shared variables, the edition switch, the window
// store, the display, the source drive and the distribution type. `command_tail` is the DOS
// command tail of the program.
void start_up(InstallState& s);
// Runs the steps until the run completes or is abandoned, then the end of the program.
void run_steps(InstallState& s);
// The end of the program in its two ways (busy box, or the cleared screen with the abort text).
void end_program(InstallState& s);

// Step 1.
void reset_settings(InstallState& s);
void run_introduction(InstallState& s);

// The display (display.cpp): start-up set-up and step 2.
void set_up_display(InstallState& s);
void run_display_type(InstallState& s);
// Loads one of the two colour lists into COLOUR_TABLE and applies it (slots, text colours).
void apply_colour_list(InstallState& s, bool colour);

// The directory plan (plan.cpp): steps 5, 6 and 7.
void make_default_plan(InstallState& s);
void run_edit_question(InstallState& s);
void run_directory_editor(InstallState& s);
// Creates the plan's directories and writes QX_SET.FIL; sets s.error_flag on a failure.
void create_directories(InstallState& s);
// The bytes of QX_SET.FIL for the settings now in SETTINGS.
Text settings_file_bytes();
// A directory without its trailing backslashes ("." when nothing is left).
Text without_trailing_backslashes(Text directory);

}  // namespace ins
