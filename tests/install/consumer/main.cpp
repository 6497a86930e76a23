// Calls the library the way a program of the package does: by export number, with its own
// variables, catching run-time errors. Prints the value of the ":EM(" option of a line.
#include <cstdio>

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
  std::printf("%s\n", result.c_str());
  return by_name == "y" ? 0 : 4;
}
