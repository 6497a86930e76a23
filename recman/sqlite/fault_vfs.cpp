// The record manager's SQLite file layer: every call goes to the system's default layer; writes,
// truncates and syncs are counted, and the countdown of fail_write turns one of them (or all
// from one on) into the error a full or failing disk gives.
#include "recman/sqlite/fault_vfs.h"

#include <sqlite3.h>

#include <cerrno>
#include <mutex>

namespace qx::recman::sqlite {

namespace {

struct Countdown {
  int seen = 0;
  int fail_at = 0;  // 0: off
  Fault fault = Fault::kIoError;
};
Countdown countdown;

// The error for this write, or SQLITE_OK.
int next_write(int io_error) {
  ++countdown.seen;
  if (countdown.fail_at == 0 || countdown.seen < countdown.fail_at) return SQLITE_OK;
  if (countdown.fault == Fault::kDiskFull) return SQLITE_FULL;
  if (countdown.seen == countdown.fail_at) return io_error;
  return SQLITE_OK;
}

struct File {
  sqlite3_file base;
  sqlite3_file* real;  // the default layer's file, in the bytes after this struct
};

sqlite3_vfs* real_vfs = nullptr;
sqlite3_vfs shim_vfs;
sqlite3_io_methods shim_methods;

sqlite3_file* real(sqlite3_file* f) {
  return reinterpret_cast<File*>(f)->real;
}

int x_close(sqlite3_file* f) {
  return real(f)->pMethods->xClose(real(f));
}
int x_read(sqlite3_file* f, void* buf, int n, sqlite3_int64 at) {
  return real(f)->pMethods->xRead(real(f), buf, n, at);
}
int x_write(sqlite3_file* f, const void* buf, int n, sqlite3_int64 at) {
  if (int rc = next_write(SQLITE_IOERR_WRITE)) return rc;
  errno = 0;
  int rc = real(f)->pMethods->xWrite(real(f), buf, n, at);
  // A write refused past the file size limit or the user's quota is a full disk too (the
  // default layer calls only "no space" that).
  if (rc == SQLITE_IOERR_WRITE && (errno == EFBIG || errno == EDQUOT)) return SQLITE_FULL;
  return rc;
}
int x_truncate(sqlite3_file* f, sqlite3_int64 size) {
  if (int rc = next_write(SQLITE_IOERR_TRUNCATE))
    return rc == SQLITE_FULL ? SQLITE_IOERR_TRUNCATE : rc;
  return real(f)->pMethods->xTruncate(real(f), size);
}
int x_sync(sqlite3_file* f, int flags) {
  if (int rc = next_write(SQLITE_IOERR_FSYNC)) return rc == SQLITE_FULL ? SQLITE_IOERR_FSYNC : rc;
  return real(f)->pMethods->xSync(real(f), flags);
}
int x_file_size(sqlite3_file* f, sqlite3_int64* size) {
  return real(f)->pMethods->xFileSize(real(f), size);
}
int x_lock(sqlite3_file* f, int level) {
  return real(f)->pMethods->xLock(real(f), level);
}
int x_unlock(sqlite3_file* f, int level) {
  return real(f)->pMethods->xUnlock(real(f), level);
}
int x_check_reserved(sqlite3_file* f, int* out) {
  return real(f)->pMethods->xCheckReservedLock(real(f), out);
}
int x_file_control(sqlite3_file* f, int op, void* arg) {
  return real(f)->pMethods->xFileControl(real(f), op, arg);
}
int x_sector_size(sqlite3_file* f) {
  return real(f)->pMethods->xSectorSize(real(f));
}
int x_device(sqlite3_file* f) {
  return real(f)->pMethods->xDeviceCharacteristics(real(f));
}
int x_shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
}
int x_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
  return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}
void x_shm_barrier(sqlite3_file* f) {
  real(f)->pMethods->xShmBarrier(real(f));
}
int x_shm_unmap(sqlite3_file* f, int del) {
  return real(f)->pMethods->xShmUnmap(real(f), del);
}
int x_fetch(sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
  return real(f)->pMethods->xFetch(real(f), at, n, out);
}
int x_unfetch(sqlite3_file* f, sqlite3_int64 at, void* p) {
  return real(f)->pMethods->xUnfetch(real(f), at, p);
}

int x_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  auto* file = reinterpret_cast<File*>(f);
  file->real = reinterpret_cast<sqlite3_file*>(file + 1);
  int rc = real_vfs->xOpen(real_vfs, name, file->real, flags, out_flags);
  // The default layer leaves pMethods null when the open failed; then SQLite does not close.
  file->base.pMethods = file->real->pMethods ? &shim_methods : nullptr;
  return rc;
}

void install() {
  real_vfs = sqlite3_vfs_find(nullptr);
  shim_vfs = *real_vfs;
  shim_vfs.szOsFile = int(sizeof(File)) + real_vfs->szOsFile;
  shim_vfs.zName = "qx-recman";
  shim_vfs.pNext = nullptr;
  shim_vfs.xOpen = x_open;
  shim_methods = sqlite3_io_methods{3,           x_close,          x_read,         x_write,
                                    x_truncate,  x_sync,           x_file_size,    x_lock,
                                    x_unlock,    x_check_reserved, x_file_control, x_sector_size,
                                    x_device,    x_shm_map,        x_shm_lock,     x_shm_barrier,
                                    x_shm_unmap, x_fetch,          x_unfetch};
  sqlite3_vfs_register(&shim_vfs, 0);
}

}  // namespace

const char* vfs_name() {
  static std::once_flag once;
  std::call_once(once, install);
  return shim_vfs.zName;
}

void fail_write(int n, Fault fault) {
  countdown = Countdown{0, n, fault};
}

int writes_seen() {
  return countdown.seen;
}

}  // namespace qx::recman::sqlite
