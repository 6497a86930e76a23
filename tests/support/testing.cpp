#include "support/testing.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace qx::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qx-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  for (auto& e : std::filesystem::recursive_directory_iterator(path_, ec))
    std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::make_dir(const std::string& relative) const {
  auto p = path_ / relative;
  std::filesystem::create_directories(p);
  return p;
}

std::filesystem::path TempDir::write_file(const std::string& relative,
                                          const std::string& bytes) const {
  auto p = path_ / relative;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return p;
}

std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

bool Terminal::available() {
  return std::system("command -v tmux >/dev/null 2>&1") == 0;
}

Terminal::Terminal(const std::filesystem::path& dir, const std::string& name)
    : tmux_("env -u TMUX TMUX_TMPDIR=" + shell_quote(dir.string()) + " tmux -L qx-" + name + "-" +
            std::to_string(::getpid()) + " -f /dev/null"),
      session_(name) {}

Terminal::~Terminal() {
  command_output(tmux_ + " kill-server");
}

void Terminal::start(const std::string& command) {
  command_output(tmux_ + " new-session -d -x 80 -y 26 -s " + session_ + " " + shell_quote(command));
  command_output(tmux_ + " set -s escape-time 10");
}

void Terminal::send(const std::string& keys) {
  command_output(tmux_ + " send-keys -t " + session_ + " " + keys);
}

std::string Terminal::pane() {
  return command_output(tmux_ + " capture-pane -p -t " + session_);
}

bool Terminal::wait_for(const std::string& text) {
  using namespace std::chrono_literals;
  for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;
       std::this_thread::sleep_for(50ms))
    if (pane().find(text) != std::string::npos) return true;
  return false;
}

}  // namespace qx::testing
