// The steps of the installer that copy the distribution set and know the word processors:
// the distribution type probe, the word-processor list and directory, the copy and the finish.
#pragma once

#include "ins/QX_INS/state.h"

namespace ins {

// Start-up: the distribution type from QX_TYP.DAT on the source drive.
void probe_distribution_type(InstallState& s);
// Step 3: the word-processor list.
void run_word_processor_list(InstallState& s);
// Step 4: the word processor's drive and directory.
void run_word_processor_directory(InstallState& s);
// Step 8: copy every diskette of the set, then check the program directory.
void run_copy(InstallState& s);
// Step 9: the hard drive made current and CHANGE.BAT written.
void run_finish(InstallState& s);

}  // namespace ins
