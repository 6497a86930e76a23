// Test support: a fresh machine per test and a temporary folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "qx/pc.h"

namespace qx::testing {

// A temporary folder removed when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Makes a subfolder (and its parents) and returns its path.
  std::filesystem::path make_dir(const std::string& relative) const;
  // Writes a file below the folder and returns its path.
  std::filesystem::path write_file(const std::string& relative, const std::string& bytes) const;

 private:
  std::filesystem::path path_;
};

// A shell command's exit status (-1 when it did not exit) and what it printed on standard
// output; the command says itself where standard error and input go (2>&1, </dev/null).
struct CommandResult {
  int status = -1;
  std::string out;
};
CommandResult run_command(const std::string& command);

// Each test starts on a fresh machine with the settings that settings() gives.
class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override { qx::pc::reset(machine_settings()); }
  virtual qx::pc::Settings machine_settings() { return qx::pc::Settings{}; }
};

// A fresh machine with the record manager resident and drive C, the current drive, on a
// temporary folder of the test's own.
class RecordManagerTest : public MachineTest {
 protected:
  qx::pc::Settings machine_settings() override {
    qx::pc::Settings s;
    s.drives['C'] = {{disk.path().string()}, false};
    s.record_manager = true;
    return s;
  }
  TempDir disk;
};

}  // namespace qx::testing
