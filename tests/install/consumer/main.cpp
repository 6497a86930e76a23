// Calls the library the way a program of the package does: by export number, with its own
// variables, catching run-time errors. Prints the value of the ":EM(" option of a line.
#include <cstdio>
#include <filesystem>

#include "qx/program.h"
#include "qx/run.h"

int main() {
  qx::shared().QTN_MAX = 500;
  qx::Text line = ":EM(y)";
  qx::Text result;
  try {
    qx::call(38, line, result);
  } catch (const qx::RuntimeError& e) {
    std::fprintf(stderr, "export 38: %s\n", e.what());
    return 1;
  }
  // The same routine by its name; and a wrong call is run-time error 5.
  qx::Text by_name;
  qx::GET_EM(line, by_name);
  qx::Int start = 0;
  try {
    qx::call(44, line, start, by_name);
    return 2;
  } catch (const qx::RuntimeError& e) {
    if (e.number() != 5) return 3;
  }
  // The installed data files are found from the installed library, wherever the prefix is.
  std::error_code ec;
  if (!std::filesystem::equivalent(qx::data_folder(), QX_EXPECTED_DATA, ec)) {
    std::fprintf(stderr, "data folder '%s', expected '%s'\n", qx::data_folder().c_str(),
                 QX_EXPECTED_DATA);
    return 5;
  }
  std::printf("%s\n", result.c_str());
  return by_name == "y" ? 0 : 4;
}
