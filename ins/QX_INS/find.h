// Finding QX_RUN.EXE on the emulated DOS before anything of the library can be used.
#pragma once

#include <string>
#include <vector>

namespace ins {

// The DOS names tried, in order: QX_RUN.EXE in the current directory, then in each directory
// of the PATH variable (empty entries skipped).
std::vector<std::string> library_candidates(const std::string& dos_path);
// The name of QX_RUN.EXE in a directory typed by the user ("" and "." are the current one).
std::string library_in(const std::string& directory);

// Finds, checks and loads the library; when none is found, asks for its directory on the
// screen through DOS. False, after a clear message on the screen and on the standard error,
// when no library could be loaded.
bool bind_library();

}  // namespace ins
