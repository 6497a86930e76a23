// The SQLite file layer the record manager opens its databases through: the system's own,
// with a countdown that can make the n-th write fail, so that tests can show that every
// failure point ends in a status and an intact file.
#pragma once

namespace qx::recman::sqlite {

// The name to pass to sqlite3_open_v2; registers the layer on first use.
const char* vfs_name();

enum class Fault { kIoError, kDiskFull };

// From now on the n-th write, truncate or sync (n >= 1) fails; with kDiskFull every later one
// fails too, as on a disk that stays full. n = 0 switches the countdown off.
void fail_write(int n, Fault fault);
// Writes, truncates and syncs counted since the last fail_write.
int writes_seen();

}  // namespace qx::recman::sqlite
