// The plainest forms of the steps that copy the set and know the word processors: enough for
// the step machine to run from the introduction to the end.
#include "ins/QX_INS/part_two.h"

#include "ins/QX_INS/routines.h"
#include "ins/QX_INS/screen.h"

namespace ins {

void probe_distribution_type(InstallState& s) {
  s.distribution_type = lib::file_exists(s.source_drive + "\\QX_TYP.DAT") ? kDistribution525
                                                                          : kDistribution35;
}

void run_word_processor_list(InstallState& s) {
  clear_screen();
  hide_cursor();
  lib::print_at("Word processor: * No word processor *", 10, 7, shared().ATTR_NORMAL);
  lib::print_at("Press any key...", 12, 7, shared().ATTR_NORMAL);
  screen_footer(23);
  for (;;) {
    s.last_key = lib::wait_key();
    if (is_escape(s.last_key)) {
      if (abandon_on_ctrl_escape(s)) return;
      s.wp_result = kWpEscape;
      s.step = shared().COLOUR_DISPLAY == 1 ? 2 : 1;
      return;
    }
    s.wp_result = kWpChosen;
    s.wp_directory.clear();
    shared().SETTINGS[5] = "0";
    s.step = 5;
    return;
  }
}

void run_word_processor_directory(InstallState& s) { s.step = 5; }

void run_copy(InstallState& s) {
  shaded_background();
  header_band();
  s.files_copied = 0;
  s.step = 9;
}

void run_finish(InstallState& s) {
  s.hard_drive = s.program_dir.empty() ? "C" : s.program_dir.substr(0, 1);
  lib::dir_function(2, s.hard_drive[0] - 64, "");
  s.completion = kCompleted;
}

}  // namespace ins
