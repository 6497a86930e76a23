// A host folder for drive C of programs outside the test fixtures (the fuzz target and the
// benchmark): DOS opens the expanded-memory device only on a drive that exists. Made once per
// process and removed when it ends.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace blockstore_test {

inline const std::string& scratch_folder() {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "qx-store-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    return pattern;
  }();
  static const bool removed_at_exit = [] {
    return std::atexit([] {
             std::error_code ec;
             std::filesystem::remove_all(scratch_folder(), ec);
           }) == 0;
  }();
  (void)removed_at_exit;
  return folder;
}

}  // namespace blockstore_test
