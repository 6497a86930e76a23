// qx_exports: prints the export table as the loaded library has it: every number 0 to 90, its
// name, whether its routine is built, and the kinds of its arguments in order.
//
//   qx_exports [--markdown]
#include <cstdio>
#include <iostream>
#include <string>

#include "qx/call.h"

namespace {

constexpr const char* kUsage =
    "usage: qx_exports [--markdown]\n"
    "Prints the library's export table: number, name, whether the routine is built, and the\n"
    "kinds of its arguments in order. --markdown prints it as a Markdown table instead.\n"
    "Calling a number that is not built is run-time error 5. The reference page with the\n"
    "arguments' names and meanings is docs/EXPORTS.md.\n";

// Keeps two cases apart: a routine that is not built gives an empty text, while a built one
// without arguments gives "none".
std::string kinds_of(const qx::ExportInfo& e) {
  if (!e.built) return "";
  if (e.kinds.empty()) return "none";
  std::string s;
  for (qx::Kind k : e.kinds) {
    if (!s.empty()) s += ", ";
    s += qx::kind_name(k);
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  bool markdown = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--markdown") {
      markdown = true;
    } else if (a == "-h" || a == "--help") {
      std::cout << kUsage;
      return 0;
    } else {
      std::cerr << "qx_exports: unexpected argument '" << a << "'\n" << kUsage;
      return 2;
    }
  }

  if (markdown) {
    std::cout << "| No. | Routine | Arguments |\n|---|---|---|\n";
  } else {
    // The widths 3, 20 and 5 are the same as in the row format below; change them together or the
    // columns no longer line up.
    std::printf("%3s  %-20s %-5s  %s\n", "No.", "Routine", "Built", "Arguments");
  }
  // The loop counter is the export number itself, so the rows come in numeric order and unbuilt
  // numbers keep their row.
  for (int n = 0; n < qx::kExportCount; ++n) {
    const qx::ExportInfo e = qx::export_info(n);
    const std::string kinds = kinds_of(e);
    if (markdown) {
      std::cout << "| " << n << " | `" << e.name << "` | "
                << (e.built ? kinds : "not built yet: calling it is run-time error 5") << " |\n";
    } else {
      std::printf("%3d  %-20s %-5s  %s\n", n, e.name, e.built ? "yes" : "no",
                  e.built ? kinds.c_str() : "-");
    }
  }
  // The plain table goes out through printf and the Markdown one through cout. Flushing first
  // brings a late write error, such as a full disk, into the stream state, and testing both
  // streams turns it into status 1.
  std::cout.flush();
  return std::cout.good() && !std::ferror(stdout) ? 0 : 1;
}
