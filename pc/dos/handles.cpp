// Handles: the job file table in the PSP, the system file table behind it, open and create with
// access and sharing modes, read, write, seek, close, duplicate, and the device ioctl queries.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "pc/dos/dos.h"
#include "pc/machine.h"
#include "pc/memory.h"

namespace qx::pc {

namespace {
constexpr std::uint8_t kFreeHandle = 0xFF;
constexpr std::uint8_t kRawBit = 0x20;  // device information: binary (raw) mode

// Access (bits 0-2) and sharing (bits 4-6) of an open mode byte.
enum Access : std::uint8_t { kRead = 0, kWrite = 1, kReadWrite = 2 };
enum Sharing : std::uint8_t {
  kCompat = 0,
  kDenyAll = 1,
  kDenyWrite = 2,
  kDenyRead = 3,
  kDenyNone = 4
};
std::uint8_t access_of(std::uint8_t mode) {
  return mode & 0x07;
}
std::uint8_t sharing_of(std::uint8_t mode) {
  return (mode >> 4) & 0x07;
}
bool reads(std::uint8_t access) {
  return access == kRead || access == kReadWrite;
}
bool writes(std::uint8_t access) {
  return access == kWrite || access == kReadWrite;
}
// Whether a sharing mode lets another open have this access.
bool permits(std::uint8_t sharing, std::uint8_t access) {
  if (sharing == kDenyRead && reads(access)) return false;
  if (sharing == kDenyWrite && writes(access)) return false;
  return true;
}
}  // namespace

std::uint32_t Dos::jft_linear(std::uint16_t handle) const {
  auto& mem = m_->memory;
  std::uint16_t off = mem.read16(psp_, kPspJftPointer);
  std::uint16_t seg = mem.read16(psp_, std::uint16_t(kPspJftPointer + 2));
  return FarPtr{seg, std::uint16_t(off + handle)}.linear();
}

std::uint16_t Dos::handle_count() const {
  return std::min<std::uint16_t>(m_->memory.read16(psp_, kPspJftSize), 255);
}

Dos::OpenFile* Dos::file_of(std::uint16_t handle) {
  if (handle >= handle_count()) return nullptr;
  std::uint8_t index = m_->memory.read8(jft_linear(handle));
  if (index == kFreeHandle || index >= sft_.size() || !sft_[index]) return nullptr;
  return &*sft_[index];
}

int Dos::free_handle() const {
  for (std::uint16_t h = 0; h < handle_count(); ++h)
    if (m_->memory.read8(jft_linear(h)) == kFreeHandle) return h;
  return -1;
}

// Puts an open file into the system file table and a handle; AX = the handle, or the error.
void Dos::install_host_file(int fd, int drive_number, std::uint8_t mode, bool read_only,
                            Registers& r, std::initializer_list<std::uint16_t> allowed) {
  struct stat st {};
  ::fstat(fd, &st);
  OpenFile f;
  f.fd = fd;
  f.drive = drive_number;
  f.diskette = drive(drive_number)->diskette;
  f.dev = st.st_dev;
  f.ino = st.st_ino;
  f.mode = mode;
  f.read_only = read_only;
  install_file(f, r, allowed);
}

void Dos::install_file(OpenFile f, Registers& r, std::initializer_list<std::uint16_t> allowed) {
  int handle = free_handle();
  auto slot = std::find(sft_.begin(), sft_.end(), std::nullopt);
  if (handle < 0 || slot == sft_.end()) {
    if (f.fd >= 0) ::close(f.fd);
    return fail(r, dos_error::kTooManyOpenFiles, allowed);
  }
  f.refs = 1;
  *slot = f;
  m_->memory.write8(jft_linear(std::uint16_t(handle)), std::uint8_t(slot - sft_.begin()));
  r.ax = std::uint16_t(handle);
  ok(r);
}

Dos::Share Dos::share_check(const OpenFile& first, std::uint8_t mode, bool read_only) const {
  std::uint8_t s1 = sharing_of(first.mode), a1 = access_of(first.mode);
  std::uint8_t s2 = sharing_of(mode), a2 = access_of(mode);
  if (s1 == kCompat && s2 == kCompat) return Share::Allowed;
  if (s1 == kCompat) {
    bool exception = a1 == kRead && a2 == kRead && (s2 == kDenyWrite || s2 == kDenyNone);
    return exception && read_only ? Share::Allowed : Share::Denied;
  }
  if (s2 == kCompat) {
    bool exception = a1 == kRead && a2 == kRead && (s1 == kDenyWrite || s1 == kDenyNone);
    return exception && read_only ? Share::Allowed : Share::Critical;
  }
  if (s1 == kDenyAll || s2 == kDenyAll) return Share::Denied;
  return permits(s1, a2) && permits(s2, a1) ? Share::Allowed : Share::Denied;
}

// Checks a new open of an entry against the opens already in the table: 0, or the internal
// error (a sharing violation, raised through int 24h where DOS raises it).
std::uint16_t Dos::share_entry(int drive_number, const Entry& e, std::uint8_t mode) {
  // The record manager's databases are never DOS's to open while it holds them: a DOS close
  // would drop the SQLite library's locks on the file.
  if (held_by_resident(e)) return dos_error::kSharingViolation;
  if (!sharing_) return 0;
  for (int tries = 0;; ++tries) {
    Share worst = Share::Allowed;
    for (const auto& f : sft_)
      if (f && f->device == DeviceKind::None && f->dev == e.dev && f->ino == e.ino) {
        Share s = share_check(*f, mode, e.attr & kAttrReadOnly);
        if (s == Share::Denied) return dos_error::kSharingViolation;
        if (s == Share::Critical) worst = s;
      }
    if (worst == Share::Allowed) return 0;
    if (tries >= kMaxRetries || !critical(drive_number, 0x0D, false, kAreaData)) {
      pending_fail_ = true;
      return dos_error::kSharingViolation;
    }
  }
}

void Dos::open_device(DeviceKind kind, std::uint8_t mode, Registers& r,
                      std::initializer_list<std::uint16_t> allowed) {
  OpenFile f;
  f.device = kind;
  f.mode = mode;
  install_file(f, r, allowed);
}

void Dos::open(Registers& r) {
  const std::initializer_list<std::uint16_t> allowed = {3, 2, 0x0C, 4, 0x1A, 5};
  std::uint8_t mode = r.al();
  if (major_ < 3) mode &= 0x07;  // no sharing modes before DOS 3
  if (access_of(mode) > kReadWrite || sharing_of(mode) > kDenyNone || (mode & 0x08))
    return fail(r, dos_error::kInvalidAccess, allowed);
  if (!sharing_) mode &= 0x87;
  DosPath p;
  if (std::uint16_t e = parse_path(read_asciiz(r.ds, r.dx), p)) return fail(r, e, allowed);
  if (p.device != DeviceKind::None) return open_device(p.device, mode, r, allowed);
  if (std::uint16_t e = check_drive(p.drive, false, kAreaDirectory)) return fail(r, e, allowed);
  if (resident_has(p)) return fail(r, dos_error::kAccessDenied, allowed);
  Entry e;
  std::string parent;
  if (std::uint16_t err = find_entry(p, e, parent)) return fail(r, err, allowed);
  if (e.attr & kAttrDirectory) return fail(r, dos_error::kAccessDenied, allowed);
  if (writes(access_of(mode)) && (e.attr & kAttrReadOnly))
    return fail(r, dos_error::kAccessDenied, allowed);
  if (std::uint16_t err = share_entry(p.drive, e, mode)) return fail(r, err, allowed);
  static constexpr int kFlags[] = {O_RDONLY, O_WRONLY, O_RDWR};
  int fd = open_inside(p.drive, e.host, kFlags[access_of(mode)]);
  if (fd < 0) return fail(r, dos_error::kAccessDenied, allowed);
  install_host_file(fd, p.drive, mode, e.attr & kAttrReadOnly, r, allowed);
}

void Dos::create(Registers& r) {
  const std::initializer_list<std::uint16_t> allowed = {3, 2, 4, 5};
  std::uint16_t attr = r.cx;
  DosPath p;
  if (std::uint16_t e = parse_path(read_asciiz(r.ds, r.dx), p)) return fail(r, e, allowed);
  if (p.device != DeviceKind::None) return open_device(p.device, kReadWrite, r, allowed);
  if (std::uint16_t e = check_drive(p.drive, false, kAreaDirectory)) return fail(r, e, allowed);
  std::string parent;
  if (!host_dir(p.drive, p.names, p.names.empty() ? 0 : p.names.size() - 1, parent) || !p.named ||
      p.names.empty() || p.last.wild())
    return fail(r, dos_error::kPathNotFound, allowed);
  // The system attribute is refused as 4301h refuses it: the host has nowhere to keep it.
  if (attr & (kAttrVolume | kAttrDirectory | kAttrSystem) || resident_has(p))
    return fail(r, dos_error::kAccessDenied, allowed);
  Entry e;
  bool exists = lookup(p.drive, parent, p.last, e);
  if (exists) {
    std::uint8_t special = e.attr & (kAttrHidden | kAttrSystem);
    if ((e.attr & (kAttrDirectory | kAttrReadOnly)) || (special & ~attr))
      return fail(r, dos_error::kAccessDenied, allowed);
    if (std::uint16_t err = share_entry(p.drive, e, kReadWrite)) return fail(r, err, allowed);
  }
  if (std::uint16_t err = check_drive(p.drive, true, kAreaDirectory)) return fail(r, err, allowed);
  ++dir_generation_;
  int fd;
  if (exists) {
    fd = open_inside(p.drive, e.host, O_RDWR);
    if (fd >= 0 && ::ftruncate(fd, 0) != 0) {
      ::close(fd);
      fd = -1;
    }
    // The attribute becomes the one asked for, as the entry is written anew.
    if (fd >= 0 && (attr & kAttrHidden) && !(e.attr & kAttrHidden))
      set_hidden(p.drive, parent, e.host, true);
    if (fd >= 0 && (attr & kAttrReadOnly)) {
      struct stat st {};
      if (::fstat(fd, &st) == 0) ::fchmod(fd, st.st_mode & 07555);
    }
  } else {
    // The read-only attribute takes effect for later opens; this handle can still write.
    std::string name = (attr & kAttrHidden ? "." : "") + p.last.text();
    HostFd dir(open_dir(p.drive, parent));
    fd = dir.ok() ? ::openat(dir.fd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                             (attr & kAttrReadOnly) ? 0444 : 0666)
                  : -1;
  }
  if (fd < 0) return fail(r, dos_error::kAccessDenied, allowed);
  install_host_file(fd, p.drive, kReadWrite, false, r, allowed);
}

void Dos::close(Registers& r) {
  if (!file_of(r.bx)) return fail(r, dos_error::kInvalidHandle, {6});
  std::uint32_t at = jft_linear(r.bx);
  std::uint8_t index = m_->memory.read8(at);
  m_->memory.write8(at, kFreeHandle);
  OpenFile& f = *sft_[index];
  if (--f.refs <= 0) {
    if (f.fd >= 0 && f.stamp) {  // the date and time given stay over the writes since
      const timespec times[2] = {{0, UTIME_OMIT}, {host_time(f.stamp->first, f.stamp->second), 0}};
      ::futimens(f.fd, times);
    }
    if (f.fd >= 0) ::close(f.fd);
    sft_[index].reset();
  }
  ok(r);
}

void Dos::duplicate(Registers& r) {
  const std::initializer_list<std::uint16_t> allowed = {4, 6};
  if (!file_of(r.bx)) return fail(r, dos_error::kInvalidHandle, allowed);
  int handle = free_handle();
  if (handle < 0) return fail(r, dos_error::kTooManyOpenFiles, allowed);
  std::uint8_t index = m_->memory.read8(jft_linear(r.bx));
  sft_[index]->refs++;
  m_->memory.write8(jft_linear(std::uint16_t(handle)), index);
  r.ax = std::uint16_t(handle);
  ok(r);
}

void Dos::force_duplicate(Registers& r) {
  const std::initializer_list<std::uint16_t> allowed = {4, 6};
  if (!file_of(r.bx) || r.cx >= handle_count()) return fail(r, dos_error::kInvalidHandle, allowed);
  if (r.cx == r.bx) return ok(r);
  if (file_of(r.cx)) {  // what CX names is closed first
    Registers c;
    c.bx = r.cx;
    close(c);
  } else {
    m_->memory.write8(jft_linear(r.cx), kFreeHandle);
  }
  std::uint8_t index = m_->memory.read8(jft_linear(r.bx));
  sft_[index]->refs++;
  m_->memory.write8(jft_linear(r.cx), index);
  ok(r);
}

// A file on a diskette that has left the drive, or a drive that is not ready or (for a write)
// write-protected: the critical errors DOS raises for a transfer. 0, or the internal error.
// Only a diskette leaves its drive while a file is open on it, so a read on a fixed disk goes
// straight to the host file without looking at the drive's folder; a write still looks, since
// a read-only folder write-protects any drive.
std::uint16_t Dos::check_transfer(const OpenFile& f, bool write) {
  for (int tries = 0;; ++tries) {
    Drive* d = drive(f.drive);
    if (d && !d->spec.diskette && !write) return 0;
    if (d && d->diskette == f.diskette) return check_drive(f.drive, write, kAreaData);
    if (tries >= kMaxRetries || !critical(f.drive, 0x0F, write, kAreaData)) {
      pending_fail_ = true;
      return dos_error::kInvalidDiskChange;
    }
  }
}

// A file opened for reading that no other open may write while it is open (sharing in force,
// deny write or deny all), on a fixed disk, is read from the host in pieces of this size and
// each read is served from the piece: its bytes cannot change under the handle, and a program
// reading a text file a small buffer at a time would otherwise cost a host call per read.
// False (nothing done) when the file does not qualify or the host read failed; the caller then
// reads the usual way, with its retries and critical errors.
bool Dos::read_ahead(OpenFile& f, std::uint8_t* dest, std::uint16_t count, ssize_t& got) {
  constexpr std::size_t kAheadBytes = 16384;
  const std::uint8_t sharing = sharing_of(f.mode);
  const Drive* d = drive(f.drive);
  if (!sharing_ || count == 0 || count > kAheadBytes || access_of(f.mode) != kRead ||
      (sharing != kDenyWrite && sharing != kDenyAll) || !d || d->spec.diskette)
    return false;
  const std::uint64_t at = f.position, start = f.ahead_at, end = start + f.ahead.size();
  if (at < start || at > end || (at + count > end && !f.ahead_short)) {
    f.ahead.resize(kAheadBytes);
    ssize_t n;
    do {
      n = ::pread(f.fd, f.ahead.data(), kAheadBytes, off_t(at));
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      f.ahead.clear();
      f.ahead_short = false;
      return false;
    }
    f.ahead.resize(std::size_t(n));
    f.ahead_at = std::uint32_t(at);
    f.ahead_short = std::size_t(n) < kAheadBytes;
  }
  const std::size_t from = std::size_t(at - f.ahead_at);
  got = ssize_t(std::min<std::size_t>(count, f.ahead.size() - from));
  std::memcpy(dest, f.ahead.data() + from, std::size_t(got));
  return true;
}

void Dos::read(Registers& r) {
  const std::initializer_list<std::uint16_t> allowed = {6, 5};
  OpenFile* f = file_of(r.bx);
  if (!f) return fail(r, dos_error::kInvalidHandle, allowed);
  if (access_of(f->mode) == kWrite) return fail(r, dos_error::kAccessDenied, allowed);
  std::uint32_t at = FarPtr{r.ds, r.dx}.linear();
  if (f->device == DeviceKind::Con) {
    r.ax = console_read(*f, at, r.cx);
    return ok(r);
  }
  if (f->device != DeviceKind::None) {
    r.ax = 0;
    return ok(r);
  }
  if (std::uint16_t e = check_transfer(*f, false)) return fail(r, e, allowed);
  // Emulated memory is one array: the host reads straight into it unless the buffer wraps.
  std::vector<std::uint8_t> wrapped;
  std::uint8_t* dest = m_->memory.data() + at;
  if (at + r.cx > Memory::kSize) {
    wrapped.resize(r.cx);
    dest = wrapped.data();
  }
  ssize_t got = 0;
  const bool served = wrapped.empty() && read_ahead(*f, dest, r.cx, got);
  for (int tries = 0; !served; ++tries) {
    f = file_of(r.bx);
    if (!f) return fail(r, dos_error::kInvalidHandle, allowed);
    got = r.cx ? ::pread(f->fd, dest, r.cx, off_t(f->position)) : 0;
    if (got >= 0) break;
    if (errno == EINTR) continue;
    if (tries >= kMaxRetries || !critical(f->drive, 0x0B, false, kAreaData)) {
      pending_fail_ = true;
      return fail(r, dos_error::kGeneralFailure, allowed);
    }
  }
  if (!wrapped.empty()) m_->memory.write(at, wrapped.data(), std::size_t(got));
  f->position += std::uint32_t(got);
  r.ax = std::uint16_t(got);
  ok(r);
}

void Dos::write(Registers& r) {
  const std::initializer_list<std::uint16_t> allowed = {6, 5};
  OpenFile* f = file_of(r.bx);
  if (!f) return fail(r, dos_error::kInvalidHandle, allowed);
  if (access_of(f->mode) == kRead) return fail(r, dos_error::kAccessDenied, allowed);
  std::uint32_t at = FarPtr{r.ds, r.dx}.linear();
  if (f->device == DeviceKind::Con) {
    // From a copy: scrolling may move the bytes.
    std::vector<std::uint8_t> text(r.cx);
    m_->memory.read(at, text.data(), text.size());
    console_output(text.data(), text.size(), f->raw);
  }
  if (f->device != DeviceKind::None) {
    r.ax = r.cx;
    return ok(r);
  }
  if (std::uint16_t e = check_transfer(*f, true)) return fail(r, e, allowed);
  f = file_of(r.bx);
  f->written = true;
  // No DOS disk holds 2 GB, so a file ends below that. What does not fit is a short write, as on
  // a full disk, and a position past it (where a seek before the start leads) takes nothing.
  constexpr std::uint64_t kFileEndMax = 0x7FFFFFFF;
  const std::uint64_t fits = f->position < kFileEndMax ? kFileEndMax - f->position : 0;
  if (r.cx == 0) {  // a write of nothing sets the file's end at the position
    if (f->position <= kFileEndMax && ::ftruncate(f->fd, off_t(f->position)) != 0)
      return fail(r, dos_error::kAccessDenied, allowed);
    r.ax = 0;
    return ok(r);
  }
  std::vector<std::uint8_t> wrapped;
  const std::uint8_t* src = m_->memory.data() + at;
  if (at + r.cx > Memory::kSize) {
    wrapped.resize(r.cx);
    m_->memory.read(at, wrapped.data(), wrapped.size());
    src = wrapped.data();
  }
  std::size_t room = std::size_t(std::min<std::uint64_t>(r.cx, fits));
  if (std::uint64_t limit = size_limit(f->drive)) {
    // Only bytes past the file's end take room on the disk.
    struct stat st {};
    std::uint64_t size = ::fstat(f->fd, &st) == 0 ? std::uint64_t(st.st_size) : 0;
    std::uint64_t used = bytes_on_drive(f->drive);
    std::uint64_t end = size + (used < limit ? limit - used : 0);
    room = end > f->position ? std::size_t(std::min<std::uint64_t>(room, end - f->position)) : 0;
  }
  std::size_t done = 0;
  for (int tries = 0; done < room;) {
    ssize_t put = ::pwrite(f->fd, src + done, room - done, off_t(f->position + done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put < 0 && errno != ENOSPC && errno != EFBIG && errno != EDQUOT) {
        if (tries++ < kMaxRetries && critical(f->drive, 0x0A, true, kAreaData)) {
          f = file_of(r.bx);
          if (!f) return fail(r, dos_error::kInvalidHandle, allowed);
          continue;
        }
        pending_fail_ = true;
        return fail(r, dos_error::kGeneralFailure, allowed);
      }
      break;
    }
    done += std::size_t(put);
  }
  f->position += std::uint32_t(done);
  r.ax = std::uint16_t(done);
  ok(r);
}

void Dos::seek(Registers& r) {
  const std::initializer_list<std::uint16_t> allowed = {6, 1};
  OpenFile* f = file_of(r.bx);
  if (!f) return fail(r, dos_error::kInvalidHandle, allowed);
  if (r.al() > 2) return fail(r, dos_error::kInvalidFunction, allowed);
  auto offset = std::int32_t(std::uint32_t(r.cx) << 16 | r.dx);
  std::uint32_t base = 0;
  if (f->device == DeviceKind::None) {
    if (r.al() == 1) base = f->position;
    if (r.al() == 2) {
      struct stat st {};
      if (::fstat(f->fd, &st) == 0) base = std::uint32_t(std::min<off_t>(st.st_size, 0xFFFFFFFF));
    }
    // Before the start is allowed: the position wraps, and later transfers find nothing there.
    f->position = base + std::uint32_t(offset);
  }
  std::uint32_t pos = f->device == DeviceKind::None ? f->position : 0;
  r.ax = std::uint16_t(pos);
  r.dx = std::uint16_t(pos >> 16);
  ok(r);
}

std::uint16_t Dos::device_info(const OpenFile& f) const {
  switch (f.device) {
    case DeviceKind::Con:
      return 0x80D3 | (f.raw ? kRawBit : 0);
    case DeviceKind::Nul:
      return 0x8084;
    case DeviceKind::Clock:
      return 0x8088;
    case DeviceKind::Emm:
      return 0xC080;
    case DeviceKind::Aux:
      return 0x80C0;
    case DeviceKind::Prn:
      return 0xA0C0;
    case DeviceKind::None:
      break;
  }
  return std::uint16_t(f.drive | (f.written ? 0 : 0x40));
}

void Dos::ioctl(Registers& r) {
  const std::initializer_list<std::uint16_t> allowed = {0x0F, 0x0D, 1, 6, 5};
  if (r.al() == 0x08) {  // removable media?
    int number = r.bl() == 0 ? default_drive_ : r.bl() - 1;
    Drive* d = drive(number);
    if (!d) return fail(r, dos_error::kInvalidDrive, allowed);
    r.ax = d->spec.diskette ? 0 : 1;
    return ok(r);
  }
  if (r.al() != 0x00 && r.al() != 0x01 && r.al() != 0x06 && r.al() != 0x07)
    return fail(r, dos_error::kInvalidFunction, allowed);
  OpenFile* f = file_of(r.bx);
  if (!f) return fail(r, dos_error::kInvalidHandle, allowed);
  switch (r.al()) {
    case 0x00:
      r.dx = device_info(*f);
      break;
    case 0x01:
      if (f->device == DeviceKind::None || r.dh() != 0)
        return fail(r, dos_error::kInvalidFunction, allowed);
      f->raw = r.dl() & kRawBit;
      break;
    case 0x06: {  // input status: FFh while there is something to read
      bool more = true;
      if (f->device == DeviceKind::None) {
        struct stat st {};
        more = ::fstat(f->fd, &st) == 0 && off_t(f->position) < st.st_size;
      } else if (f->device == DeviceKind::Nul) {
        more = false;
      } else if (f->device == DeviceKind::Con) {  // a key waiting in the BIOS buffer
        Registers k;
        k.set_ah(0x01);
        m_->interrupt(0x16, k);
        more = !k.zf;
      }
      r.set_al(more ? 0xFF : 0x00);
      break;
    }
    case 0x07:
      r.set_al(0xFF);
      break;
  }
  ok(r);
}

}  // namespace qx::pc
