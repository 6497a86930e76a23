// Running shell command lines from a test: quoting a word for the shell, and what a command
// wrote to its standard output.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace qx::testing {

// The text as one shell word, in single quotes.
inline std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a command line and returns what it wrote to standard output (standard error dropped).
inline std::string shell_output(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

inline bool have_tmux() {
  return std::system("command -v tmux >/dev/null 2>&1") == 0;
}

}  // namespace qx::testing
