// qx_ins: the AutoInstall program. Run from distribution diskette 1, it finds and loads
// QX_RUN.EXE, then leads the user through its steps (docs/INSTALLER.md).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "ins/QX_INS/find.h"
#include "ins/QX_INS/library.h"
#include "ins/QX_INS/routines.h"
#include "ins/QX_INS/screen.h"
#include "ins/QX_INS/steps.h"
#include "pc/machine.h"
#include "pc/startup.h"
#include "qx/pc.h"
#include "qx/program.h"

namespace {

const char kUsage[] =
    "usage: qx_ins [/B | /C]\n"
    "Installs the package from the diskette in the current drive onto the hard disk: the\n"
    "display type, the word processor, the plan of directories, the settings file, the copy\n"
    "of the diskettes and the batch file that unpacks the program files. QX_RUN.EXE is\n"
    "looked for in the DOS current directory, then in each directory of the DOS PATH.\n"
    "  /B   monochrome colours          /C   colour (wins when both are given)\n"
    "The DOS variable QX_INS may hold the same switches (it is taken from the host\n"
    "environment). The drives are QX_DRIVE_A ... (docs/SETTINGS.md); the usual start is\n"
    "  QX_DRIVE_A=disk1 QX_DRIVE_C=harddisk QX_DEFAULT_DRIVE=A qx_ins\n";

// What the terminal shows once the program's screen is gone: how the run ended. Registered
// before the console is set up, so that it runs after the terminal is restored.
std::string& closing_line() {
  static std::string line;
  return line;
}
void print_closing_line() {
  if (!closing_line().empty()) std::printf("%s\n", closing_line().c_str());
}

std::string summary(const ins::InstallState& s) {
  if (s.completion != ins::kCompleted) return "qx_ins: installation aborted";
  const char drive = s.program_dir.empty() ? 'C' : s.program_dir[0];
  return "qx_ins: installation done; the program directory is " + s.program_dir + " (drive " +
         drive + ": is the host folder " + qx::pc::machine().dos.drive_folder(drive) + ")";
}

bool is_switch(const std::string& a) {
  return a.size() == 2 && a[0] == '/' &&
         (std::toupper(static_cast<unsigned char>(a[1])) == 'B' ||
          std::toupper(static_cast<unsigned char>(a[1])) == 'C');
}

}  // namespace

int main(int argc, char** argv) {
  closing_line().clear();  // made before the handler is registered, so it outlives the handler
  std::atexit(print_closing_line);
  // The arguments are checked before the terminal is taken over, so that a mistyped one is
  // reported as such wherever the program runs.
  try {
    const std::vector<std::string> all(argv + (argc > 0 ? 1 : 0), argv + std::max(argc, 1));
    const qx::pc::CommonOptions options = qx::pc::parse_common_options(all);
    for (const std::string& a : options.rest) {
      if (!options.help && !is_switch(a)) {
        std::fprintf(stderr,
                     "qx_ins: unexpected argument '%s'; it takes only /B or /C (see --help)\n",
                     a.c_str());
        return 2;
      }
    }
  } catch (const std::invalid_argument&) {
    // start_program reports a common option it cannot use
  }
  qx::start_program(argc, argv, qx::ProgramInfo{"qx_ins", kUsage});
  if (!ins::bind_library()) return 1;

  ins::InstallState state;
  try {
    ins::start_up(state);
    ins::run_steps(state);
    closing_line() = summary(state);
  } catch (const qx::RuntimeError& e) {
    // The program's error handler: the message for the error, then the end as abandoned.
    try {
      ins::report_error(e.number(), "");
      state.abort_message = true;
      state.completion = ins::kAbandoned;
      ins::end_program(state);
    } catch (const qx::RuntimeError&) {
    }
    std::fprintf(stderr, "qx_ins: stopped by run-time error %d (%s)\n", e.number(),
                 qx::runtime_error_text(e.number()));
    return 1;
  } catch (const qx::pc::ProgramExit& e) {  // DOS ended the program (Ctrl+C, a critical abort)
    closing_line() = "qx_ins: installation aborted";
    return e.return_code;
  }
  return 0;
}
