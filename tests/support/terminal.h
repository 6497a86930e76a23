// A real terminal for a program under test: a tmux server of its own (a private socket in the
// given folder, no configuration of the user's) with one 80 x 26 session, the PC's screen and
// the console's status line. Keys go in with send-keys and the pane is read with capture-pane;
// the server goes with the object.
#pragma once

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/shell.h"

namespace qx::testing {

class Terminal {
 public:
  Terminal(const std::filesystem::path& dir, const std::string& name)
      : tmux_("env -u TMUX TMUX_TMPDIR=" + shell_quote(dir.string()) + " tmux -L qx-" + name +
              "-" + std::to_string(::getpid()) + " -f /dev/null"),
        session_(name) {}
  ~Terminal() { shell_output(tmux_ + " kill-server"); }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  void start(const std::string& command) {
    shell_output(tmux_ + " new-session -d -x 80 -y 26 -s " + session_ + " " +
                 shell_quote(command));
    shell_output(tmux_ + " set -s escape-time 10");
  }
  void send(const std::string& keys) {  // as tmux send-keys names them
    shell_output(tmux_ + " send-keys -t " + session_ + " " + keys);
  }
  std::string pane() { return shell_output(tmux_ + " capture-pane -p -t " + session_); }
  // Waits a bounded time for a text in the pane.
  bool wait_for(const std::string& text) {
    using namespace std::chrono_literals;
    for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(50ms))
      if (pane().find(text) != std::string::npos) return true;
    return false;
  }

 private:
  std::string tmux_, session_;
};

}  // namespace qx::testing
