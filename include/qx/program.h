// Start-up of a program on the emulated PC: the options every program understands, the machine
// settings from the environment, a fresh machine, and the console (the terminal, or a key
// script). Programs call start_program first, before anything else touches the machine.
#pragma once

#include <string>
#include <vector>

namespace qx {

struct ProgramInfo {
  std::string name;   // as messages name the program, e.g. "qx_keys"
  std::string usage;  // the start of --help: what the program does, its own arguments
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

}  // namespace qx
