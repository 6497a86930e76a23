#include "ins/QX_INS/find.h"

#include <cstdio>

#include "ins/QX_INS/dos_env.h"
#include "ins/QX_INS/library.h"

namespace ins {

namespace {

constexpr const char* kFileName = "QX_RUN.EXE";

// A message the program ends with: on the standard error, which the terminal shows once the
// program's screen is gone.
void fail(const std::string& message) {
  std::fprintf(stderr, "qx_ins: %s\n", message.c_str());
}

}  // namespace

std::string library_in(const std::string& directory) {
  if (directory.empty() || directory == ".") return kFileName;
  const char last = directory.back();
  return directory + (last == '\\' || last == ':' ? "" : "\\") + kFileName;
}

std::vector<std::string> library_candidates(const std::string& dos_path) {
  std::vector<std::string> names{kFileName};
  std::size_t start = 0;
  while (start <= dos_path.size()) {
    std::size_t end = dos_path.find(';', start);
    if (end == std::string::npos) end = dos_path.size();
    std::string dir = dos_path.substr(start, end - start);
    while (!dir.empty() && dir.front() == ' ') dir.erase(dir.begin());
    while (!dir.empty() && dir.back() == ' ') dir.pop_back();
    if (!dir.empty()) names.push_back(library_in(dir));
    start = end + 1;
  }
  return names;
}

bool bind_library() {
  for (const std::string& name : library_candidates(dos_variable("PATH").value_or(""))) {
    LoadResult r = try_library(name);
    if (r.outcome == LoadResult::Loaded) return true;
    if (r.outcome == LoadResult::Refused) {
      fail(r.message);
      return false;
    }
  }
  fail("QX_RUN.EXE was not found in the current directory or on the PATH");
  return false;
}

}  // namespace ins
