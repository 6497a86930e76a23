// Program start-up: common options, settings, the machine and its console, and the guarantees
// about the end of the run (terminal restored, screen saved, a clear message for an uncaught
// error).
#include "pc/startup.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "pc/bios/keyboard.h"
#include "pc/console/terminal.h"
#include "pc/console/web/web_console.h"
#include "pc/machine.h"
#include "qx/pc.h"
#include "qx/program.h"

namespace qx::pc {

namespace {

std::uint16_t parse_port(const std::string& text) {
  unsigned long port = 0;
  // Five digits at most keep std::stoul within its range; the test after it still refuses 0 and
  // 65536 to 99999.
  bool digits = !text.empty() && text.size() <= 5 &&
                text.find_first_not_of("0123456789") == std::string::npos;
  if (digits) port = std::stoul(text);
  if (!digits || port == 0 || port > 65535)
    throw std::invalid_argument("--web needs a port from 1 to 65535 (or none: --web)");
  return std::uint16_t(port);
}

}  // namespace

CommonOptions parse_common_options(const std::vector<std::string>& args) {
  CommonOptions o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // What follows -- is passed on unexamined, so a program can be given an argument that looks
    // like a common option.
    if (a == "--") {
      o.rest.insert(o.rest.end(), args.begin() + std::ptrdiff_t(i) + 1, args.end());
      break;
    }
    if (a == "--help" || a == "-h") {
      o.help = true;
      continue;
    }
    if (a == "--web" || a.rfind("--web=", 0) == 0) {
      if (o.web) throw std::invalid_argument("--web given twice");
      o.web = true;
      // A bare --web is 5 characters long and leaves web_port at its default. --web= hands an
      // empty text to parse_port, which refuses it.
      if (a.size() > 5) o.web_port = parse_port(a.substr(6));
      continue;
    }
    std::string* target = nullptr;
    std::string name;
    // Only the field's address differs between these three options, so target carries it to the
    // shared code below.
    for (auto [option, field] :
         {std::pair{"--keys", &o.keys_file}, std::pair{"--screen-out", &o.screen_out},
          std::pair{"--record", &o.record}}) {
      std::string opt = option;
      if (a == opt || a.rfind(opt + "=", 0) == 0) {
        target = field;
        name = opt;
      }
    }
    // An unknown option is no error here: it stays in rest, in its place, for the program's own
    // check_arguments to judge.
    if (!target) {
      o.rest.push_back(a);
      continue;
    }
    std::string value;
    // An argument longer than the bare name has the form --keys=FILE. Otherwise the next argument
    // is the value, even if it starts with --, and ++i keeps the loop from reading it a second
    // time.
    if (a.size() > name.size()) {
      value = a.substr(name.size() + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    }
    // Both --keys= and --keys as the last argument end up here. An empty field stands for an
    // option not given, so an empty name could not be told from none.
    if (value.empty()) throw std::invalid_argument(name + " needs a file name");
    if (!target->empty()) throw std::invalid_argument(name + " given twice");
    *target = value;
  }
  return o;
}

// This text is written by hand, so a change to the options in parse_common_options has to be made
// here as well.
std::string common_options_help() {
  return "Options every program takes:\n"
         "  --keys FILE        play the key script FILE instead of reading keys from the\n"
         "                     terminal (no terminal needed; the clock is virtual\n"
         "                     unless QX_CLOCK says otherwise)\n"
         "  --screen-out FILE  write the screen as a dump to FILE when the program ends\n"
         "  --record FILE      record the session in the terminal to FILE (asciicast v2)\n"
         "  --web[=PORT]       show the screen in a browser page on this machine instead of\n"
         "                     the terminal; prints the address to open (with its key)\n"
         "  --help             show this text\n"
         "The machine's settings come from QX_* environment variables (docs/SETTINGS.md);\n"
         "the consoles, their keys and chords are in docs/CONSOLE.md.\n";
}

// A space goes before each argument, so a and b give " a b" and no arguments give an empty tail.
// Nothing is quoted: an argument that contains a space looks like two.
std::string dos_command_tail(const std::vector<std::string>& rest) {
  std::string tail;
  for (const auto& a : rest) tail += " " + a;
  return tail;
}

namespace {

// What the exit and terminate handlers need to know; they take no parameters, so they reach it
// through run_state.
struct RunState {
  std::string program;
  std::string screen_out;
  bool screen_saved = false;
};
RunState& run_state() {
  static RunState s;
  return s;
}

// False, after a message, when the screen could not be written.
bool save_screen() {
  RunState& s = run_state();
  if (s.screen_out.empty() || s.screen_saved) return true;
  // Set before the write, so that it is tried once. If screen_dump throws inside at_exit,
  // std::terminate leads to on_terminate, whose own call then returns at once and lets it restore
  // the terminal.
  s.screen_saved = true;
  // The old contents of the file go here; the earlier test in start_program opens it for appending
  // and leaves them alone.
  std::ofstream out(s.screen_out, std::ios::binary | std::ios::trunc);
  out << screen_dump();
  // A failed open, write or flush each leaves the stream in a failed state, so this one test
  // covers them.
  if (out.flush()) return true;
  std::fprintf(stderr, "%s: cannot write the screen to %s\n", s.program.c_str(),
               s.screen_out.c_str());
  return false;
}

// A run whose screen could not be saved has not done what it was asked: it ends with status 1,
// the terminal given back first so that the message is seen.
void at_exit() {
  if (save_screen()) return;
  TerminalConsole::restore_terminal();
  std::fflush(stdout);
  std::fflush(stderr);
  // Calling std::exit again from an exit handler is undefined, and returning would keep the old
  // status. std::_Exit need not flush the C streams, hence the two calls before it.
  std::_Exit(1);
}

// An exception that no one caught ends the run here: the screen is saved and the terminal
// restored before the message, so that the message stays readable.
[[noreturn]] void on_terminate() {
  save_screen();
  TerminalConsole::restore_terminal();
  const std::string& name = run_state().program;
  int status = 1;
  try {
    // Rethrowing lets the catch clauses sort the exception by type. There is none when
    // std::terminate was called directly, and then the next line reports the end with status 1.
    if (auto e = std::current_exception()) std::rethrow_exception(e);
    std::fprintf(stderr, "%s: ended abnormally\n", name.c_str());
  } catch (const NoMoreKeys&) {
    status = 0;  // the normal end of a run from a key script
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), e.what());
  } catch (...) {
    std::fprintf(stderr, "%s: ended by an unknown error\n", name.c_str());
  }
  std::fflush(stderr);
  // std::_Exit does not run at_exit, so the end of the run is not handled twice.
  std::_Exit(status);
}

// Status 2 tells a run that could not start from one that failed later with 1. On the first start
// at_exit is not yet registered when this is called, so no screen is dumped.
[[noreturn]] void fail(const std::string& name, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", name.c_str(), message.c_str());
  std::exit(2);
}

}  // namespace

}  // namespace qx::pc

namespace qx {

// Returns the program's own arguments once the machine has its console. Otherwise it ends the
// process: with 0 after the help text, with 2 through fail.
std::vector<std::string> start_program(int argc, char** argv, const ProgramInfo& info) {
  using namespace qx::pc;
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + std::max(argc, 1));
  CommonOptions options;
  try {
    options = parse_common_options(args);
  } catch (const std::invalid_argument& e) {
    fail(info.name, std::string(e.what()) + " (see --help)");
  }
  // Help comes before the settings are read, so it is shown even when a QX_ variable is wrong.
  if (options.help) {
    std::cout << info.usage << (info.usage.empty() || info.usage.back() == '\n' ? "" : "\n") << "\n"
              << common_options_help();
    std::exit(0);
  }
  if (info.check_arguments) info.check_arguments(options.rest);

  Settings defaults;
  // Set before the environment is read, so that a key script gets the virtual clock by default and
  // QX_CLOCK can still override it.
  defaults.virtual_clock = !options.keys_file.empty();
  defaults.command_tail = dos_command_tail(options.rest);
  Settings settings;
  try {
    settings = settings_from_environment(defaults);
  } catch (const std::invalid_argument& e) {
    fail(info.name, e.what());
  }
  for (const std::string& warning : settings_warnings())
    std::fprintf(stderr, "%s: warning: %s\n", info.name.c_str(), warning.c_str());

  std::string script;
  if (!options.keys_file.empty() && !options.record.empty())
    fail(info.name, "--record records a terminal session; it cannot go with --keys");
  // --keys together with --record has been refused above, so an empty record here means that
  // --keys is the option in conflict.
  if (options.web && (!options.keys_file.empty() || !options.record.empty()))
    fail(info.name, std::string("--web takes the keys from the browser; it cannot go with ") +
                        (options.record.empty() ? "--keys" : "--record"));
  if (!options.keys_file.empty()) {
    // A key script is a small text; a larger file (or an endless one such as a device) is
    // refused rather than read without end.
    constexpr std::size_t kMaxScriptBytes = 1 << 20;
    std::ifstream in(options.keys_file, std::ios::binary);
    if (!in) fail(info.name, "cannot read the key script " + options.keys_file);
    // One byte over the limit is asked for: a script of exactly 1048576 bytes passes, and one more
    // byte read shows that the file is too large.
    script.resize(kMaxScriptBytes + 1);
    in.read(script.data(), static_cast<std::streamsize>(script.size()));
    // A script shorter than the buffer sets eof and fail in the normal course, so only bad tells a
    // read error.
    if (in.bad()) fail(info.name, "cannot read the key script " + options.keys_file);
    script.resize(static_cast<std::size_t>(in.gcount()));
    if (script.size() > kMaxScriptBytes)
      fail(info.name, "the key script " + options.keys_file + " is larger than 1 MiB");
  } else if (!options.web && (!::isatty(0) || !::isatty(1))) {
    const char* which = ::isatty(0)   ? "standard output is"
                        : ::isatty(1) ? "standard input is"
                                      : "standard input and output are";
    fail(info.name, std::string(which) +
                        " not a terminal; run it in a terminal, or give --keys FILE to play a "
                        "key script");
  }
  // The screen's file is made now, so that a name that cannot be written is said at once.
  if (!options.screen_out.empty() &&
      !std::ofstream(options.screen_out, std::ios::binary | std::ios::app))
    fail(info.name, "cannot write the screen to " + options.screen_out);

  // This first call creates the static state before at_exit is registered. Exit undoes things in
  // reverse order, so the handler runs while the state still exists.
  RunState& state = run_state();
  state.program = info.name;
  state.screen_out = options.screen_out;
  try {
    reset(settings);
    if (!options.keys_file.empty()) {
      use_key_script(script);
    } else if (options.web) {
      auto console = std::make_unique<web::WebConsole>(machine(), options.web_port);
      // The address is printed before the move below, after which console is null.
      std::fprintf(stderr, "%s: the screen is at %s (open it in a browser on this machine)\n",
                   info.name.c_str(), console->url().c_str());
      std::fflush(stderr);
      machine().set_console(std::move(console));
    } else {
      auto console = std::make_unique<TerminalConsole>();
      if (!options.record.empty()) console->record_to(options.record);
      machine().set_console(std::move(console));
    }
  } catch (const std::exception& e) {
    fail(info.name, e.what());
  }
  static bool hooks = false;
  // A handler registered twice would run twice, so a second call of start_program skips this.
  // std::set_terminate just replaces the handler and needs no guard.
  if (!hooks) {
    std::atexit(at_exit);
    hooks = true;
  }
  std::set_terminate(on_terminate);
  return options.rest;
}

std::function<void(const std::vector<std::string>&)> no_arguments(const std::string& program) {
  // The name is captured by copy, because the returned function can outlive the string passed in.
  return [program](const std::vector<std::string>& args) {
    if (args.empty()) return;
    std::fprintf(stderr, "%s: no arguments expected, not '%s' (see --help)\n", program.c_str(),
                 args.front().c_str());
    std::exit(2);
  };
}

void end_console() {
  pc::machine().set_console(nullptr);
}

}  // namespace qx
