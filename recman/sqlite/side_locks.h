// Locks between processes on one host: open-file-description byte-range locks (F_OFD_SETLK)
// on a side file next to the database. The kernel drops them when the description is closed,
// which happens when the process ends in any way, so a dead holder leaves nothing behind.
//
// Never on the database itself: the SQLite library takes classic record locks there, which a
// close of any descriptor of the file in the process would drop. Byte n of the side file
// stands for record position n; the byte at 2^32 for the whole file (shared by normal opens,
// exclusive by an exclusive one).
#pragma once

#include <cstdint>
#include <string>

namespace qx::recman::sqlite {

// The side file's host name for a database: the database's name and "+lock"; a '+' is never
// in a DOS name, so no drive shows it.
std::string side_file_of(const std::string& database);

class SideLocks {
 public:
  SideLocks() = default;
  ~SideLocks();
  SideLocks(const SideLocks&) = delete;
  SideLocks& operator=(const SideLocks&) = delete;

  // Opens the side file, creating it when create is set; false when it cannot be had (a
  // write-protected folder). Without it every lock is granted: nobody can change such a file.
  bool open(const std::string& database, bool create);
  bool usable() const { return fd_ >= 0; }

  static constexpr std::uint64_t kFileByte = std::uint64_t(1) << 32;

  // Whether any process holds the file lock of a database (has it open through the record
  // manager); looks without taking anything.
  static bool in_use(const std::string& database);

  // true when had. wait_ms > 0: tries again, sleeping between tries, until then.
  bool lock(std::uint64_t byte, bool exclusive, int wait_ms);
  void unlock(std::uint64_t byte);
  // Whether another open description holds a lock on the byte (one F_OFD_GETLK, nothing taken).
  bool held_elsewhere(std::uint64_t byte) const;
  // Closes this process's descriptor without unlocking: after a fork the open description,
  // and its locks, stay with the parent.
  void forget();

 private:
  int fd_ = -1;
};

}  // namespace qx::recman::sqlite
