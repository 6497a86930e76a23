// Open-file-description locks on the side file.
#include "recman/sqlite/side_locks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace qx::recman::sqlite {

std::string side_file_of(const std::string& database) {
  return database + "+lock";
}

SideLocks::~SideLocks() {
  if (fd_ >= 0) ::close(fd_);
}

bool SideLocks::open(const std::string& database, bool create) {
  if (fd_ >= 0) return true;
  fd_ = ::open(side_file_of(database).c_str(),
               O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0666);
  return fd_ >= 0;
}

namespace {
// A description lock of one byte of the side file.
struct flock one_byte(short type, std::uint64_t byte) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(byte);
  fl.l_len = 1;
  fl.l_pid = 0;  // must be 0 for description locks
  return fl;
}

// Whether a description other than fd's holds the byte: a lock of fd's own description never
// conflicts with itself, so only other holders show.
bool held_by_another(int fd, std::uint64_t byte) {
  struct flock fl = one_byte(F_WRLCK, byte);
  return ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

bool set(int fd, short type, std::uint64_t byte) {
  struct flock fl = one_byte(type, byte);
  for (;;) {
    if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
    if (errno != EINTR) return false;
  }
}
}  // namespace

bool SideLocks::lock(std::uint64_t byte, bool exclusive, int wait_ms) {
  if (fd_ < 0) return true;
  short type = exclusive ? F_WRLCK : F_RDLCK;
  if (set(fd_, type, byte)) return true;
  if (wait_ms <= 0) return false;
  // The holder is another process: sleep between tries (the kernel's own waiting form cannot
  // be given a time limit, and two stations waiting for each other must not hang for ever).
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  auto pause = std::chrono::milliseconds(1);
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(pause);
    if (set(fd_, type, byte)) return true;
    if (pause < std::chrono::milliseconds(20)) pause *= 2;
  }
  return false;
}

bool SideLocks::held_elsewhere(std::uint64_t byte) const {
  return fd_ >= 0 && held_by_another(fd_, byte);
}

bool SideLocks::in_use(const std::string& database) {
  int fd = ::open(side_file_of(database).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  bool held = held_by_another(fd, kFileByte);
  ::close(fd);
  return held;
}

void SideLocks::forget() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void SideLocks::unlock(std::uint64_t byte) {
  if (fd_ >= 0) set(fd_, F_UNLCK, byte);
}

}  // namespace qx::recman::sqlite
