// A second station for the record manager's tests: a forked process with its own machine,
// driven over a pipe. Its body resets the machine first, which lets go of whatever files it
// inherited; it ends with _exit, and a test may kill it with SIGKILL at any moment.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>

namespace qx::testing {

class Station {
 public:
  // body runs in the child; it talks with the test through receive() and send().
  explicit Station(std::function<void(Station&)> body);
  ~Station();
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  // Both sides: a 16-bit word each way; receive gives 0xFFFF when the other side is gone.
  void send(std::uint16_t word);
  std::uint16_t receive();

  void kill9();
  // Waits for the child; its exit code, or -signal.
  int wait();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int to_child_[2] = {-1, -1}, to_parent_[2] = {-1, -1};
  bool child_ = false;
  bool waited_ = false;
};

}  // namespace qx::testing
