// Start-up of a program on the emulated PC: the options every program understands, the machine
// settings from the environment, a fresh machine, and the console (the terminal, or a key
// script). Programs call start_program first, before anything else touches the machine.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qx {

struct ProgramInfo {
  std::string name;   // as messages name the program, e.g. "qx_keys"
  std::string usage;  // the start of --help: what the program does, its own arguments
  // Checks the program's own arguments (what start_program hands back) before the terminal is
  // taken, so that a message about them is seen at once: it prints its message and exits
  // (status 2) for arguments it cannot use. Empty: the program looks at them itself later
  // (its messages are still kept until the terminal is given back, see end_console).
  std::function<void(const std::vector<std::string>& arguments)> check_arguments = nullptr;
};

// Reads the common options (--keys FILE, --screen-out FILE, --record FILE, --web[=PORT],
// --help) out of the command line and returns the other arguments in their order; they also
// make the DOS command tail. Then reads the settings (qx::pc::settings_from_environment),
// resets the machine and installs the console: the terminal, with --keys a headless console
// playing the key script, or with --web a page on the loopback address, whose address (with
// its random token) is printed on standard error.
// From then on the terminal is restored however the program ends, with --screen-out the screen
// is saved as a dump when it ends, and with --record the terminal session is recorded.
//
// --help prints the usage and the common options and exits with status 0; an option or setting
// it cannot use, a key script it cannot read, or input and output that are not a terminal (and
// no --keys) print a message naming the program and exit with status 2.
std::vector<std::string> start_program(int argc, char** argv, const ProgramInfo& info);

// A check for ProgramInfo::check_arguments that refuses every argument: for programs that take
// none of their own.
std::function<void(const std::vector<std::string>&)> no_arguments(const std::string& program);

// Ends the console of the run and gives the terminal back as it was found. What the program
// wrote to standard output and standard error while the console showed the PC's screen comes
// out now, in the order it was written; from here on the program prints to the terminal as
// any program does. Keys can no longer be read (a key read throws qx::pc::NoMoreKeys), and
// the screen stays in video memory for --screen-out. Later calls do nothing.
void end_console();

// The folder of the package's data files (QX_ERR.FIL, QX_HLP.hlp): $QX_DATA_DIR when it is set,
// else the installed share/qx beside the library's own folder, else the data folder of the
// build the library comes from. Empty when none of them holds the files. docs/API.md.
std::string data_folder();

}  // namespace qx
