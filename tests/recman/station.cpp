#include "station.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace qx::testing {

Station::Station(std::function<void(Station&)> body) {
  if (::pipe(to_child_) != 0 || ::pipe(to_parent_) != 0) return;
  std::fflush(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    child_ = true;
    ::close(to_child_[1]);
    ::close(to_parent_[0]);
    body(*this);
    ::_exit(0);
  }
  ::close(to_child_[0]);
  ::close(to_parent_[1]);
}

Station::~Station() {
  if (child_) return;
  if (pid_ > 0 && !waited_) {
    kill9();
    wait();
  }
  ::close(to_child_[1]);
  ::close(to_parent_[0]);
}

void Station::send(std::uint16_t word) {
  int fd = child_ ? to_parent_[1] : to_child_[1];
  ssize_t n = ::write(fd, &word, sizeof word);
  (void)n;
}

std::uint16_t Station::receive() {
  int fd = child_ ? to_child_[0] : to_parent_[0];
  std::uint16_t word = 0;
  return ::read(fd, &word, sizeof word) == sizeof word ? word : 0xFFFF;
}

void Station::kill9() {
  if (pid_ > 0 && !waited_) ::kill(pid_, SIGKILL);
}

int Station::wait() {
  if (pid_ <= 0 || waited_) return -1;
  int status = 0;
  ::waitpid(pid_, &status, 0);
  waited_ = true;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

}  // namespace qx::testing
