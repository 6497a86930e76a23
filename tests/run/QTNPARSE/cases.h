// What the option tests share: the line as gtest prints it, and the run-time error a call raised.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "qx/run.h"

namespace qtnparse_test {

inline std::string show(const std::string& s) {
  return ::testing::PrintToString(s);
}

// Runs `f` and returns the run-time error number it raised, or 0.
template <class F>
int error_of(F f) {
  try {
    f();
  } catch (const qx::RuntimeError& e) {
    return e.number();
  }
  return 0;
}

}  // namespace qtnparse_test
