// Program start-up (qx/program.h): the parts that tests reach directly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qx::pc {

struct CommonOptions {
  std::string keys_file;   // --keys: play this key script instead of reading the terminal
  std::string screen_out;  // --screen-out: write the screen dump here when the program ends
  std::string record;      // --record: record the terminal session here (asciicast v2)
  bool web = false;        // --web[=PORT]: show the screen in a browser page instead
  std::uint16_t web_port = 0;  // 0: a port the system chooses
  bool help = false;
  std::vector<std::string> rest;  // everything else, in order
};

// Takes the common options out of a command line (without the program name). "--keys FILE" and
// "--keys=FILE" both work; "--" ends the options. "--web" takes its port only as "--web=PORT".
// Throws std::invalid_argument for an option without its value, given twice, or a bad port.
CommonOptions parse_common_options(const std::vector<std::string>& args);

// The part of --help that every program shares.
std::string common_options_help();

// The DOS command tail for the program's own arguments: as typed after the program's name, with
// the blank that DOS keeps in front.
std::string dos_command_tail(const std::vector<std::string>& rest);

}  // namespace qx::pc
