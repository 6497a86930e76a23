// The installer's one working record, kept for the whole run.
#pragma once

#include "qx/values.h"

namespace ins {

using qx::Int;
using qx::Text;

// How the run ends (InstallState::completion).
inline constexpr Int kRunning = 0;
inline constexpr Int kCompleted = -1;  // the batch file is written
inline constexpr Int kAbandoned = 1;   // the exit dialog, CTRL+ESC or a fatal copy failure

// Distribution types: one 3.5-inch diskette, or the 5.25-inch set.
inline constexpr Int kDistribution35 = 35;
inline constexpr Int kDistribution525 = 525;

// Results of the word-processor list.
inline constexpr Int kWpListShown = 0, kWpEscape = 1, kWpChosen = 2;

struct InstallState {
  Int step = 1;  // current step, 1 to 9
  Int completion = kRunning;
  bool abort_message = false;  // at the end: "Installation aborted", "Exiting..."
  Text source_drive;           // "A:": the drive of the current directory at start-up
  Text display_switch;         // "/B" or "/C", handed on to the batch file
  bool colour_list = false;    // which colour list is applied now
  Int distribution_type = kDistribution35;
  Int disk_count = 2;  // diskettes of the 5.25-inch set: 3 with the add-on
  Text hard_drive;     // one letter; empty until the word-processor drive is entered
  Text wp_directory;   // empty when no word processor is chosen
  Text program_dir, questionnaire_dir, answer_dir, forms_dir;  // the directory plan
  Int first_disk = 1, current_disk = 1;
  Int files_copied = 0;  // in the current copy pass
  Int wp_result = kWpListShown;
  Text last_key;            // introduction, word-processor list and diskette prompt
  bool error_flag = false;  // set when creating the directories or QX_SET.FIL failed
  // The nineteen settings written to QX_SET.FIL are the shared variable SETTINGS, which the
  // library reads too: ins::shared().SETTINGS, 1 to 19.
};

// The hard drive letter, "C" whenever none has been entered.
inline Text hard_drive_or_c(const InstallState& s) {
  return s.hard_drive.empty() ? "C" : s.hard_drive;
}

}  // namespace ins
