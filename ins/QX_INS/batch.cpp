// The finish (step 9): the hard drive made current and CHANGE.BAT written into the program
// directory, the batch file that unpacks the packed program files after the installer ends.
#include "ins/QX_INS/distribution.h"
#include "ins/QX_INS/part_two.h"
#include "ins/QX_INS/routines.h"
#include "ins/QX_INS/steps.h"
#include "qx/files.h"

namespace ins {

Text change_bat_bytes(const Text& display_switch, const Text& program_dir) {
  const Text lines[] = {
      "ECHO OFF",
      program_dir.substr(0, 1) + ":",
      "cd " + program_dir,
      "IF NOT EXIST QX_PAK1.EXE GOTO LEAVE",
      "IF NOT EXIST QX_PAK2.EXE GOTO LEAVE",
      "UNPACK " + display_switch + "/P=QX_PAK1.EXE",
      "QX_PAK1 -o > NUL",
      "DEL QX_PAK1.EXE",
      "UNPACK /RS " + display_switch + "/P=QX_PAK2.EXE",
      "QX_PAK2 -o > NUL",
      "QX_SHL " + display_switch,
      ":LEAVE",
      "DEL CHANGE.BAT",
  };
  Text bytes;
  for (const Text& line : lines) bytes += line + "\r\n";
  return bytes;
}

void run_finish(InstallState& s) {
  s.hard_drive = s.program_dir.substr(0, 1);
  lib::dir_function(2, drive_number_of(s.hard_drive), "");
  // A failure here stops the writing without a word: the installation itself is complete.
  Int number = 0;
  try {
    number = qx::files::free_file_number();
    qx::files::OpenSpec spec;
    spec.mode = qx::files::Mode::Output;
    // Beside QX_SET.FIL: a directory typed with a trailing backslash would give a doubled one,
    // which DOS refuses, and the batch file would silently be missing.
    qx::files::open(number, without_trailing_backslashes(s.program_dir) + "\\CHANGE.BAT", spec);
    qx::files::print(number, change_bat_bytes(s.display_switch, s.program_dir));
    qx::files::close(number);
  } catch (const qx::RuntimeError&) {
    try {
      if (number != 0 && qx::files::is_open(number)) qx::files::close(number);
    } catch (const qx::RuntimeError&) {
      // nothing more can be done for the file
    }
  }
  s.completion = kCompleted;
}

}  // namespace ins
