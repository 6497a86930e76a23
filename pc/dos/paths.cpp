// Drives over host folders, DOS paths made canonical and looked up on the host, the critical
// errors of missing and write-protected diskettes, and the directory services.
//
// Host names a drive shows: those that are valid 8.3 names in any letter case; a name that
// starts with a dot followed by such a name is that name with the hidden attribute. A file
// without the owner's write permission is read-only. Links are seen only when their target lies
// inside the drive's folder; other entries (devices, sockets, pipes) are not seen.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>

#include "pc/dos/dos.h"
#include "pc/machine.h"

namespace qx::pc {

namespace {
constexpr std::size_t kMaxDirPath = 63;  // what 47h can hand back
constexpr std::size_t kMaxPath = 127;

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += '\\';
    out += p;
  }
  return out;
}

bool writable_mode(const struct stat& st) {
  return (st.st_mode & S_IWUSR) != 0;
}

std::string base_of(const std::string& host) {
  return host.substr(host.rfind('/') + 1);
}
}  // namespace

// --- drives --------------------------------------------------------------------------------
void Dos::map_drive(char letter, const DriveSpec& spec) {
  int n = std::toupper(std::uint8_t(letter)) - 'A';
  if (n < 0 || n >= 26) return;
  if (spec.folders.empty()) {
    drives_.erase(n);
    return;
  }
  drives_[n] = Drive{spec, 0, {}};
  ++dir_generation_;
}

void Dos::swap_diskette(char letter) {
  Drive* d = drive(std::toupper(std::uint8_t(letter)) - 'A');
  if (!d || d->spec.folders.size() < 2) return;
  d->diskette = (d->diskette + 1) % d->spec.folders.size();
  d->cwd.clear();  // a new diskette: its root is the current directory
  ++dir_generation_;
}

std::string Dos::drive_folder(char letter) const {
  auto it = drives_.find(std::toupper(std::uint8_t(letter)) - 'A');
  return it == drives_.end() ? "" : it->second.spec.folders[it->second.diskette];
}

bool Dos::diskette_drive(char letter) const {
  auto it = drives_.find(std::toupper(std::uint8_t(letter)) - 'A');
  return it != drives_.end() && it->second.spec.diskette;
}

Dos::Drive* Dos::drive(int number) {
  auto it = drives_.find(number);
  return it == drives_.end() ? nullptr : &it->second;
}

std::string Dos::root(int number) const {
  auto it = drives_.find(number);
  return it == drives_.end() ? "" : it->second.spec.folders[it->second.diskette];
}

std::uint64_t Dos::size_limit(int number) const {
  auto it = drives_.find(number);
  return it == drives_.end() ? 0 : it->second.spec.size_limit_bytes;
}

std::uint64_t Dos::bytes_on_drive(int number) const {
  std::uint64_t total = 0;
  std::error_code ec;
  namespace fs = std::filesystem;
  // Links are not followed: what they point at is not on this disk.
  for (fs::recursive_directory_iterator it(root(number), ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code e;
    if (it->is_regular_file(e) && !it->is_symlink(e)) total += it->file_size(e);
  }
  return total;
}

Dos::Ready Dos::ready(int number, bool write) const {
  auto it = drives_.find(number);
  if (it == drives_.end()) return Ready::NotReady;
  const std::string& folder = it->second.spec.folders[it->second.diskette];
  struct stat st {};
  if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return Ready::NotReady;
  // access() says yes to root for every folder, so the permission bits count too.
  if (write && (::access(folder.c_str(), W_OK) != 0 || !writable_mode(st)))
    return Ready::WriteProtected;
  return Ready::Yes;
}

bool Dos::critical(int drive_number, std::uint8_t code, bool write, std::uint8_t area) {
  if (in_int24_) {  // a critical error inside the handler is failed at once
    pending_fail_ = true;
    return false;
  }
  Registers e;
  // Retry and fail are offered; ignore is not, since no transfer can be pretended.
  e.set_ah(std::uint8_t(0x18 | (area << 1) | (write ? 1 : 0)));
  e.set_al(std::uint8_t(drive_number));
  e.di = code;
  e.bp = kDosDataSegment;
  e.si = 0;
  last_error_ = std::uint16_t(0x13 + code);  // what 59h tells the handler
  in_int24_ = true;
  try {
    m_->interrupt(0x24, e);
  } catch (...) {
    in_int24_ = false;
    throw;
  }
  in_int24_ = false;
  switch (e.al()) {
    case 1:
      return true;
    case 2:
      throw ProgramExit(0, true);
    default:  // fail, and ignore, which was not offered
      pending_fail_ = true;
      return false;
  }
}

std::uint16_t Dos::check_drive(int number, bool write, std::uint8_t area) {
  for (int tries = 0;; ++tries) {
    Ready state = ready(number, write);
    std::uint8_t code;
    std::uint16_t error;
    if (state == Ready::NotReady) {
      code = 0x02;
      error = dos_error::kNotReady;
    } else if (write && state == Ready::WriteProtected) {
      code = 0x00;
      error = dos_error::kWriteProtect;
    } else {
      return 0;
    }
    if (tries >= kMaxRetries || !critical(number, code, write, area)) {
      pending_fail_ = true;
      return error;
    }
  }
}

// --- paths ---------------------------------------------------------------------------------
std::uint16_t Dos::parse_path(const std::string& text, DosPath& out) const {
  out = DosPath{};
  if (text.empty()) return dos_error::kFileNotFound;  // DOS names nothing by an empty string
  std::string_view s = text;
  out.drive = default_drive_;
  if (s.size() >= 2 && s[1] == ':') {
    int letter = std::toupper(std::uint8_t(s[0]));
    if (letter < 'A' || letter > 'Z') return dos_error::kPathNotFound;
    out.drive = letter - 'A';
    s.remove_prefix(2);
  }
  auto it = drives_.find(out.drive);
  if (it == drives_.end()) {
    // Device names are found on any drive, so a machine without the drive still opens
    // NUL or EMMXXXX0 by its bare name.
    FcbName n;
    if (s.find_first_of("\\/") != std::string_view::npos || !parse_component(s, n) || n.wild())
      return dos_error::kPathNotFound;
    DeviceKind d = device_of(n);
    if (d == DeviceKind::Emm && ems_pages_ == 0) d = DeviceKind::None;
    if (d == DeviceKind::None) return dos_error::kPathNotFound;
    out.named = true;
    out.last = n;
    out.device = d;
    out.names = {n.text()};
    return 0;
  }
  std::vector<std::string> names;
  bool absolute = !s.empty() && (s[0] == '\\' || s[0] == '/');
  if (!absolute) names = it->second.cwd;
  if (absolute) s.remove_prefix(1);
  std::vector<std::string_view> comps;
  while (!s.empty()) {
    std::size_t sep = s.find_first_of("\\/");
    comps.push_back(s.substr(0, sep));
    if (sep == std::string_view::npos) break;
    s.remove_prefix(sep + 1);
    if (s.empty()) comps.push_back({});  // a trailing separator
  }
  out.named = false;
  auto name_last = [&](const FcbName& n) {
    out.named = true;
    out.last = n;
    DeviceKind d = n.wild() ? DeviceKind::None : device_of(n);
    if (d == DeviceKind::Emm && ems_pages_ == 0) d = DeviceKind::None;
    out.device = d;
  };
  for (std::size_t i = 0; i < comps.size(); ++i) {
    bool last = i + 1 == comps.size();
    std::string_view c = comps[i];
    if (c.empty()) {
      if (!last) return dos_error::kPathNotFound;
      continue;
    }
    if (c == ".") continue;
    if (c == "..") {
      if (names.empty()) return dos_error::kPathNotFound;  // above the root
      names.pop_back();
      continue;
    }
    FcbName n;
    if (!parse_component(c, n)) return dos_error::kPathNotFound;
    if (n.wild() && !last) return dos_error::kPathNotFound;
    names.push_back(n.text());
    if (last) name_last(n);
  }
  // "DIR\." and "DIR\SUB\.." name DIR itself, as if written "DIR": find first gives its entry.
  FcbName up;
  if (!out.named && !names.empty() && (comps.back() == "." || comps.back() == "..") &&
      parse_component(names.back(), up))
    name_last(up);
  out.names = names;
  if (join(names).size() > kMaxPath) return dos_error::kPathNotFound;
  // A device is in every directory that exists: "DIR\NUL" tells whether DIR is there.
  std::string dir;
  if (out.device != DeviceKind::None && comps.size() + absolute > 1 &&
      !host_dir(out.drive, names, names.size() - 1, dir))
    return dos_error::kPathNotFound;
  return 0;
}

// Whether a resolved path is the drive's resolved root or lies below it.
static bool below_root(std::string_view r, std::string_view b) {
  if (b == "/") return true;
  return r == b || (r.size() > b.size() && r.substr(0, b.size()) == b && r[b.size()] == '/');
}

bool Dos::inside(int number, const std::string& host) const {
  char resolved[PATH_MAX], base[PATH_MAX];
  if (!::realpath(host.c_str(), resolved) || !::realpath(root(number).c_str(), base)) return false;
  return below_root(resolved, base);
}

bool Dos::fd_inside(int number, int fd) const {
  if (fd < 0) return false;
  // The kernel keeps the descriptor's path with no link in it: one read of that, where a walk
  // of "/proc/self/fd/N" costs a call for every part of the path. A file since removed from
  // its folder takes the walk, which refuses it.
  constexpr std::string_view kRemoved = " (deleted)";
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  char resolved[PATH_MAX], base[PATH_MAX];
  ssize_t n = ::readlink(link.c_str(), resolved, sizeof resolved - 1);
  std::string_view r(resolved, n > 0 ? std::size_t(n) : 0);
  if (r.empty() || r[0] != '/' || r.ends_with(kRemoved)) return inside(number, link);
  return ::realpath(root(number).c_str(), base) && below_root(r, base);
}

int Dos::open_dir(int number, const std::string& dir) const {
  int fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0 && !fd_inside(number, fd)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int Dos::open_inside(int number, const std::string& host, int access) const {
  // A path descriptor opens nothing (no device, no pipe), so what it names is checked first;
  // the file is then opened through it, which is that same file whatever the path is now.
  HostFd path(::open(host.c_str(), O_PATH | O_CLOEXEC));
  struct stat st {};
  if (!path.ok() || ::fstat(path.fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      !fd_inside(number, path.fd))
    return -1;
  return ::open(("/proc/self/fd/" + std::to_string(path.fd)).c_str(),
                access | O_NOCTTY | O_CLOEXEC);
}

bool Dos::set_hidden(int number, const std::string& parent, const std::string& host, bool hide) {
  std::string base = base_of(host);
  std::string renamed = hide ? "." + base : base.substr(1);
  HostFd dir(open_dir(number, parent));
  struct stat st {};
  return dir.ok() && ::fstatat(dir.fd, renamed.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
         ::renameat(dir.fd, base.c_str(), dir.fd, renamed.c_str()) == 0;
}

// SQLite keeps its log, shared-memory index and journal next to a database under the
// database's name and "-wal", "-shm" or "-journal"; beside a file of that name they belong to
// it (the record manager's databases) and are no DOS files.
static bool database_companion(const std::string& dir, const std::string& host_name) {
  for (std::string_view suffix : {"-wal", "-shm", "-journal"}) {
    if (host_name.size() <= suffix.size() ||
        host_name.compare(host_name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    struct stat st {};
    std::string stem = dir + "/" + host_name.substr(0, host_name.size() - suffix.size());
    return ::stat(stem.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }
  return false;
}

bool Dos::entry_of(int number, const std::string& dir, const std::string& host_name,
                   Entry& out, int dir_fd) const {
  if (database_companion(dir, host_name)) return false;
  std::string_view visible = host_name;
  bool hidden = false;
  if (visible.size() > 1 && visible[0] == '.') {
    hidden = true;
    visible.remove_prefix(1);
  }
  if (!host_name_to_fcb(visible, out.name)) return false;
  out.host = dir + "/" + host_name;
  struct stat st {};
  // Beside an open directory the name is looked up from it, without walking the whole path.
  if ((dir_fd >= 0 ? ::fstatat(dir_fd, host_name.c_str(), &st, AT_SYMLINK_NOFOLLOW)
                   : ::lstat(out.host.c_str(), &st)) != 0)
    return false;
  if (S_ISLNK(st.st_mode)) {
    if (!inside(number, out.host) || ::stat(out.host.c_str(), &st) != 0) return false;
  }
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return false;
  out.attr = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
  if (hidden) out.attr |= kAttrHidden;
  if (!S_ISDIR(st.st_mode) && !writable_mode(st)) out.attr |= kAttrReadOnly;
  out.size = S_ISDIR(st.st_mode) ? 0 : std::uint32_t(std::min<off_t>(st.st_size, 0xFFFFFFFF));
  dos_time(st.st_mtime, out.time, out.date);
  out.dev = st.st_dev;
  out.ino = st.st_ino;
  return true;
}

// Of two host entries with one DOS name, the visible one wins, then the one already in upper
// case, then the smaller host name, so that every call sees the same one.
static bool better(const std::string& a_host, std::uint8_t a_attr, const std::string& b_host,
                   std::uint8_t b_attr) {
  bool a_hidden = a_attr & kAttrHidden, b_hidden = b_attr & kAttrHidden;
  if (a_hidden != b_hidden) return !a_hidden;
  auto is_upper = [](const std::string& h) {
    std::string base = h.substr(h.rfind('/') + 1);
    return std::none_of(base.begin(), base.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  };
  if (is_upper(a_host) != is_upper(b_host)) return is_upper(a_host);
  return a_host < b_host;
}

const std::vector<Dos::Entry>& Dos::list(int number, const std::string& dir) const {
  // The listing holds while no call of ours has changed a folder (the generation), and the
  // folder, still linked, shows the time it had when it was read. A folder removed from outside
  // has no links left; one that is gone lists as empty.
  struct stat st {};
  if (cache_.valid && cache_.host == dir && cache_.generation == dir_generation_ &&
      cache_.folder && ::fstat(cache_.folder->fd, &st) == 0 && st.st_nlink > 0 &&
      cache_.mtime_sec == st.st_mtim.tv_sec && cache_.mtime_nsec == st.st_mtim.tv_nsec)
    return cache_.entries;
  st = {};
  std::vector<Entry> out;
  std::shared_ptr<HostFd> folder;
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0 && !fd_inside(number, fd)) {
    ::close(fd);
    fd = -1;
  }
  // The time is taken before the entries are read, so that a change while they are read shows.
  if (fd >= 0 && ::fstat(fd, &st) == 0)
    folder = std::make_shared<HostFd>(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (DIR* d = fd >= 0 ? ::fdopendir(fd) : nullptr) {
    std::map<std::string, Entry> by_name;
    while (struct dirent* e = ::readdir(d)) {
      std::string h = e->d_name;
      if (h == "." || h == "..") continue;
      Entry entry;
      if (!entry_of(number, dir, h, entry, ::dirfd(d))) continue;
      std::string key(entry.name.bytes.begin(), entry.name.bytes.end());
      auto [it, added] = by_name.try_emplace(std::move(key), std::move(entry));  // moves if added
      if (!added && better(entry.host, entry.attr, it->second.host, it->second.attr))
        it->second = std::move(entry);
    }
    ::closedir(d);
    out.reserve(by_name.size());
    for (auto& [key, entry] : by_name) out.push_back(std::move(entry));
  } else if (fd >= 0) {
    ::close(fd);
  }
  cache_ = Cache{true,           dir, dir_generation_, st.st_mtim.tv_sec, st.st_mtim.tv_nsec,
                 std::move(out), folder && folder->ok() ? std::move(folder) : nullptr};
  return cache_.entries;
}

bool Dos::lookup(int number, const std::string& dir, const FcbName& name, Entry& out) const {
  // A visible upper-case host name wins over every other spelling, so when it is there the
  // folder need not be listed (the usual case: programs create upper-case names).
  if (entry_of(number, dir, name.text(), out) && out.name == name) return true;
  for (const Entry& e : list(number, dir))
    if (e.name == name) {
      out = e;
      return true;
    }
  return false;
}

bool Dos::host_dir(int number, const std::vector<std::string>& names, std::size_t count,
                   std::string& out) const {
  out = root(number);
  for (std::size_t i = 0; i < count; ++i) {
    FcbName n;
    if (!parse_component(names[i], n)) return false;
    Entry e;
    if (!lookup(number, out, n, e) || !(e.attr & kAttrDirectory)) return false;
    out = e.host;
  }
  return true;
}

// --- drive and directory services ----------------------------------------------------------
void Dos::set_default_drive(Registers& r) {
  if (drives_.count(r.dl())) default_drive_ = r.dl();
  int last = 5;
  if (!drives_.empty()) last = std::max(last, drives_.rbegin()->first + 1);
  r.set_al(std::uint8_t(last));
}

void Dos::get_free_space(Registers& r) {
  int number = r.dl() == 0 ? default_drive_ : r.dl() - 1;
  struct statvfs vfs {};
  if (!drives_.count(number) || check_drive(number, false, kAreaDirectory) != 0 ||
      ::statvfs(root(number).c_str(), &vfs) != 0) {
    last_error_ = pending_fail_ ? dos_error::kFailOnInt24 : dos_error::kInvalidDrive;
    r.ax = 0xFFFF;
    return;
  }
  // 512-byte sectors, clusters grown until the disk has at most 65535 of them; at most 32
  // sectors per cluster, so that sectors times bytes stays a positive 16-bit number.
  constexpr std::uint64_t kSector = 512, kMaxClusters = 65535;
  std::uint64_t total_bytes = std::uint64_t(vfs.f_blocks) * vfs.f_frsize;
  std::uint64_t free_bytes = std::uint64_t(vfs.f_bavail) * vfs.f_frsize;
  if (std::uint64_t limit = size_limit(number)) {
    std::uint64_t used = bytes_on_drive(number);
    total_bytes = limit;
    free_bytes = std::min(free_bytes, used < limit ? limit - used : 0);
  }
  std::uint64_t per_cluster = 1;
  while (per_cluster < 32 && total_bytes / (kSector * per_cluster) > kMaxClusters) per_cluster *= 2;
  std::uint64_t cluster = kSector * per_cluster;
  std::uint64_t total = std::min(total_bytes / cluster, kMaxClusters);
  std::uint64_t avail = std::min(free_bytes / cluster, total);
  r.ax = std::uint16_t(per_cluster);
  r.bx = std::uint16_t(avail);
  r.cx = std::uint16_t(kSector);
  r.dx = std::uint16_t(total);
}

void Dos::current_dir(Registers& r) {
  int number = r.dl() == 0 ? default_drive_ : r.dl() - 1;
  Drive* d = drive(number);
  if (!d) return fail(r, dos_error::kInvalidDrive, {0x1A, 0x0F});
  std::string path = join(d->cwd);
  m_->memory.write(FarPtr{r.ds, r.si}.linear(), path.c_str(), path.size() + 1);
  r.ax = 0x0100;
  ok(r);
}

void Dos::change_dir(Registers& r) {
  const std::initializer_list<std::uint16_t> allowed = {2, 3};
  DosPath p;
  if (std::uint16_t e = parse_path(read_asciiz(r.ds, r.dx), p)) return fail(r, e, allowed);
  if (p.last.wild() && p.named) return fail(r, dos_error::kPathNotFound, allowed);
  if (std::uint16_t e = check_drive(p.drive, false, kAreaDirectory)) return fail(r, e, allowed);
  std::string host;
  if (join(p.names).size() > kMaxDirPath || !host_dir(p.drive, p.names, p.names.size(), host))
    return fail(r, dos_error::kPathNotFound, allowed);
  drive(p.drive)->cwd = p.names;
  ok(r);
}

void Dos::make_dir(Registers& r) {
  const std::initializer_list<std::uint16_t> allowed = {3, 2, 5};
  DosPath p;
  if (std::uint16_t e = parse_path(read_asciiz(r.ds, r.dx), p)) return fail(r, e, allowed);
  if (std::uint16_t e = check_drive(p.drive, false, kAreaDirectory)) return fail(r, e, allowed);
  std::string parent;
  if (!host_dir(p.drive, p.names, p.names.empty() ? 0 : p.names.size() - 1, parent))
    return fail(r, dos_error::kPathNotFound, allowed);
  // "NEW\" goes through NEW: while NEW is missing, that path is not found.
  std::string through;
  if (!p.named && !p.names.empty() && !host_dir(p.drive, p.names, p.names.size(), through))
    return fail(r, dos_error::kPathNotFound, allowed);
  if (!p.named || p.names.empty() || p.device != DeviceKind::None)
    return fail(r, dos_error::kAccessDenied, allowed);
  if (p.last.wild() || join(p.names).size() > kMaxDirPath)
    return fail(r, dos_error::kPathNotFound, allowed);
  Entry existing;
  if (lookup(p.drive, parent, p.last, existing)) return fail(r, dos_error::kAccessDenied, allowed);
  if (std::uint16_t e = check_drive(p.drive, true, kAreaDirectory)) return fail(r, e, allowed);
  ++dir_generation_;
  HostFd dir(open_dir(p.drive, parent));
  if (!dir.ok() || ::mkdirat(dir.fd, p.last.text().c_str(), 0777) != 0)
    return fail(r, dos_error::kAccessDenied, allowed);
  ok(r);
}

void Dos::remove_dir(Registers& r) {
  const std::initializer_list<std::uint16_t> allowed = {0x10, 3, 2, 5};
  DosPath p;
  if (std::uint16_t e = parse_path(read_asciiz(r.ds, r.dx), p)) return fail(r, e, allowed);
  if (p.named && p.last.wild()) return fail(r, dos_error::kPathNotFound, allowed);
  if (std::uint16_t e = check_drive(p.drive, false, kAreaDirectory)) return fail(r, e, allowed);
  std::string host;
  if (!host_dir(p.drive, p.names, p.names.size(), host))
    return fail(r, dos_error::kPathNotFound, allowed);
  if (p.names.empty()) return fail(r, dos_error::kAccessDenied, allowed);  // the root
  if (drive(p.drive)->cwd == p.names) return fail(r, dos_error::kRemoveCurrentDir, allowed);
  std::string parent;
  Entry e;
  FcbName n;
  parse_component(p.names.back(), n);
  if (!host_dir(p.drive, p.names, p.names.size() - 1, parent))
    return fail(r, dos_error::kPathNotFound, allowed);
  if (lookup(p.drive, parent, n, e) && (e.attr & (kAttrHidden | kAttrSystem)))
    return fail(r, dos_error::kAccessDenied, allowed);
  if (std::uint16_t err = check_drive(p.drive, true, kAreaDirectory)) return fail(r, err, allowed);
  ++dir_generation_;
  HostFd dir(open_dir(p.drive, parent));
  if (!dir.ok() || ::unlinkat(dir.fd, base_of(host).c_str(), AT_REMOVEDIR) != 0)
    return fail(r, dos_error::kAccessDenied, allowed);
  ok(r);
}

void Dos::true_name(Registers& r) {
  const std::initializer_list<std::uint16_t> allowed = {2, 3};
  DosPath p;
  if (std::uint16_t e = parse_path(read_asciiz(r.ds, r.si), p)) return fail(r, e, allowed);
  std::string out = std::string(1, char('A' + p.drive)) + ":";
  if (p.device != DeviceKind::None)
    out += "/" + p.last.text().substr(0, p.last.text().find('.'));
  else
    out += "\\" + join(p.names);
  m_->memory.write(FarPtr{r.es, r.di}.linear(), out.c_str(), out.size() + 1);
  ok(r);
}

std::uint16_t Dos::resident_file(const std::string& dos_name, HostFile& out) const {
  out = HostFile{};
  DosPath p;
  if (std::uint16_t e = parse_path(dos_name, p)) return e;
  if (p.device != DeviceKind::None || (p.named && p.last.wild())) return dos_error::kAccessDenied;
  if (!drives_.count(p.drive)) return dos_error::kInvalidDrive;
  Ready state = ready(p.drive, true);
  if (state == Ready::NotReady) return dos_error::kNotReady;
  out.drive = char('A' + p.drive);
  out.dos_path = "\\" + join(p.names);
  out.write_protected = state == Ready::WriteProtected;
  std::string parent;
  Entry e;
  std::uint16_t err = find_entry(p, e, parent);
  if (err == dos_error::kFileNotFound && p.named && !p.names.empty()) {
    out.host = parent + "/" + p.last.text();
    return 0;
  }
  if (err) return err;
  if (e.attr & kAttrDirectory) return dos_error::kAccessDenied;
  out.host = e.host;
  out.exists = true;
  out.read_only = e.attr & kAttrReadOnly;
  return 0;
}

// Finds the directory entry a canonical file path names: 0, or the internal error (2, 3).
std::uint16_t Dos::find_entry(const DosPath& p, Entry& e, std::string& parent) const {
  if (!host_dir(p.drive, p.names, p.names.empty() ? 0 : p.names.size() - 1, parent))
    return dos_error::kPathNotFound;
  if (!p.named || p.names.empty()) return dos_error::kFileNotFound;
  if (p.last.wild()) return dos_error::kPathNotFound;
  if (!lookup(p.drive, parent, p.last, e)) return dos_error::kFileNotFound;
  return 0;
}

std::vector<Dos::Entry> Dos::resident_entries(int drive, const std::vector<std::string>& names,
                                              std::size_t count) const {
  std::vector<Entry> out;
  if (!resident_listing_) return out;
  std::string dir = "\\";
  for (std::size_t i = 0; i < count; ++i) dir += names[i] + "\\";
  std::uint16_t time = 0, date = 0;
  dos_time(std::time(nullptr), time, date);
  for (const ResidentEntry& f : resident_listing_(char('A' + drive), dir)) {
    Entry e;
    if (!host_name_to_fcb(f.name, e.name)) continue;
    e.attr = kAttrArchive;
    e.size = f.size;
    e.time = time;
    e.date = date;
    out.push_back(e);
  }
  return out;
}

bool Dos::resident_has(const DosPath& p) const {
  if (!resident_listing_ || !p.named || p.names.empty() || p.last.wild()) return false;
  for (const Entry& e : resident_entries(p.drive, p.names, p.names.size() - 1))
    if (e.name == p.last) return true;
  return false;
}

bool Dos::open_elsewhere(const Entry& e) const {
  for (const auto& f : sft_)
    if (f && f->device == DeviceKind::None && f->dev == e.dev && f->ino == e.ino) return true;
  return false;
}

void Dos::remove(Registers& r) {
  const std::initializer_list<std::uint16_t> allowed = {2, 3, 5};
  DosPath p;
  if (std::uint16_t e = parse_path(read_asciiz(r.ds, r.dx), p)) return fail(r, e, allowed);
  if (std::uint16_t e = check_drive(p.drive, false, kAreaDirectory)) return fail(r, e, allowed);
  if (p.device != DeviceKind::None || resident_has(p))
    return fail(r, dos_error::kAccessDenied, allowed);
  Entry e;
  std::string parent;
  if (std::uint16_t err = find_entry(p, e, parent)) return fail(r, err, allowed);
  if (e.attr & (kAttrDirectory | kAttrReadOnly)) return fail(r, dos_error::kAccessDenied, allowed);
  if ((sharing_ && open_elsewhere(e)) || held_by_resident(e))
    return fail(r, dos_error::kSharingViolation, allowed);
  if (std::uint16_t err = check_drive(p.drive, true, kAreaDirectory)) return fail(r, err, allowed);
  ++dir_generation_;
  HostFd dir(open_dir(p.drive, parent));
  if (!dir.ok() || ::unlinkat(dir.fd, base_of(e.host).c_str(), 0) != 0)
    return fail(r, dos_error::kAccessDenied, allowed);
  ok(r);
}

void Dos::attributes(Registers& r) {
  const std::initializer_list<std::uint16_t> allowed = {1, 2, 3, 5};
  if (r.al() > 1) return fail(r, dos_error::kInvalidFunction, allowed);
  DosPath p;
  if (std::uint16_t e = parse_path(read_asciiz(r.ds, r.dx), p)) return fail(r, e, allowed);
  if (std::uint16_t e = check_drive(p.drive, false, kAreaDirectory)) return fail(r, e, allowed);
  if (p.device != DeviceKind::None) {
    if (r.al() == 1) return fail(r, dos_error::kAccessDenied, allowed);
    r.cx = kAttrDevice;
    return ok(r);
  }
  Entry e;
  std::string parent;
  if (std::uint16_t err = find_entry(p, e, parent)) return fail(r, err, allowed);
  if (r.al() == 0) {
    r.cx = e.attr;
    return ok(r);
  }
  std::uint8_t want = r.cl();
  // A host folder has nowhere to keep the system attribute: asking for it is refused rather
  // than dropped.
  if (want & (kAttrVolume | kAttrDirectory | kAttrSystem) || r.ch())
    return fail(r, dos_error::kAccessDenied, allowed);
  if (std::uint16_t err = check_drive(p.drive, true, kAreaDirectory)) return fail(r, err, allowed);
  ++dir_generation_;
  // Read-only is the owner's write permission; hidden is the leading dot of the host name;
  // archive is not kept.
  if (!(e.attr & kAttrDirectory)) {
    HostFd file(::open(e.host.c_str(), O_PATH | O_CLOEXEC));
    struct stat st {};
    if (!fd_inside(p.drive, file.fd) || ::fstat(file.fd, &st) != 0)
      return fail(r, dos_error::kAccessDenied, allowed);
    mode_t mode = st.st_mode & 07777;
    mode = (want & kAttrReadOnly) ? mode & ~mode_t(0222) : mode | S_IWUSR;
    // Through the descriptor's own link: the file that was checked, whatever the path is now.
    if (::chmod(("/proc/self/fd/" + std::to_string(file.fd)).c_str(), mode) != 0)
      return fail(r, dos_error::kAccessDenied, allowed);
  }
  bool hide = want & kAttrHidden;
  if (hide != bool(e.attr & kAttrHidden) && !set_hidden(p.drive, parent, e.host, hide))
    return fail(r, dos_error::kAccessDenied, allowed);
  ok(r);
}

void Dos::rename(Registers& r) {
  const std::initializer_list<std::uint16_t> allowed = {2, 3, 5, 0x11};
  DosPath from, to;
  if (std::uint16_t e = parse_path(read_asciiz(r.ds, r.dx), from)) return fail(r, e, allowed);
  if (std::uint16_t e = parse_path(read_asciiz(r.es, r.di), to)) return fail(r, e, allowed);
  if (from.drive != to.drive) return fail(r, 0x11, allowed);
  if (std::uint16_t e = check_drive(from.drive, false, kAreaDirectory)) return fail(r, e, allowed);
  if (resident_has(from) || resident_has(to)) return fail(r, dos_error::kAccessDenied, allowed);
  Entry e;
  std::string parent, to_parent;
  if (std::uint16_t err = find_entry(from, e, parent)) return fail(r, err, allowed);
  if (!to.named || to.names.empty() || to.last.wild() || to.device != DeviceKind::None)
    return fail(r, dos_error::kAccessDenied, allowed);
  if (!host_dir(to.drive, to.names, to.names.size() - 1, to_parent))
    return fail(r, dos_error::kPathNotFound, allowed);
  Entry clash;
  if (lookup(to.drive, to_parent, to.last, clash) && !(clash.dev == e.dev && clash.ino == e.ino))
    return fail(r, dos_error::kAccessDenied, allowed);
  if ((e.attr & kAttrDirectory) && to_parent != parent)
    return fail(r, dos_error::kAccessDenied, allowed);  // directories are renamed, not moved
  if ((sharing_ && open_elsewhere(e)) || held_by_resident(e))
    return fail(r, dos_error::kSharingViolation, allowed);
  if (std::uint16_t err = check_drive(from.drive, true, kAreaDirectory))
    return fail(r, err, allowed);
  ++dir_generation_;
  std::string name = (e.attr & kAttrHidden ? "." : "") + to.last.text();
  HostFd from_dir(open_dir(from.drive, parent)), to_dir(open_dir(to.drive, to_parent));
  if (!from_dir.ok() || !to_dir.ok() ||
      ::renameat(from_dir.fd, base_of(e.host).c_str(), to_dir.fd, name.c_str()) != 0)
    return fail(r, dos_error::kAccessDenied, allowed);
  ok(r);
}

// --- find first and next -------------------------------------------------------------------
namespace {
constexpr std::uint32_t kDtaDrive = 0x00, kDtaPattern = 0x01, kDtaSearchAttr = 0x0C,
                        kDtaIndex = 0x0D, kDtaDir = 0x0F, kDtaAttr = 0x15, kDtaTime = 0x16,
                        kDtaDate = 0x18, kDtaSize = 0x1A, kDtaName = 0x1E;
constexpr std::uint16_t kSearchDone = 0xFFFF;
constexpr std::uint8_t kIgnoredBits = kAttrReadOnly | kAttrArchive | kAttrDevice;
}  // namespace

Dos::Entry Dos::volume_label(int number) const {
  Entry label;
  std::string folder = root(number);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::string base = folder.substr(folder.rfind('/') + 1);
  label.name.bytes.fill(' ');
  std::size_t n = 0;
  for (char c : base) {
    if (n == 11) break;
    c = char(std::toupper(std::uint8_t(c)));
    if (valid_name_byte(std::uint8_t(c))) label.name.bytes[n++] = c;
  }
  if (n == 0) std::copy_n("NO NAME", 7, label.name.bytes.begin());
  label.attr = kAttrVolume;
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) dos_time(st.st_mtime, label.time, label.date);
  return label;
}

void Dos::fill_dta(std::uint32_t dta, const Entry& e) {
  auto& mem = m_->memory;
  mem.write8(dta + kDtaAttr, e.attr);
  mem.write16(dta + kDtaTime, e.time);
  mem.write16(dta + kDtaDate, e.date);
  mem.write16(dta + kDtaSize, std::uint16_t(e.size));
  mem.write16(dta + kDtaSize + 2, std::uint16_t(e.size >> 16));
  std::string name = e.name.text();
  mem.write(dta + kDtaName, name.c_str(), name.size() + 1);
}

void Dos::find_first(Registers& r) {
  const std::initializer_list<std::uint16_t> allowed = {3, 2, 0x12};
  DosPath p;
  if (std::uint16_t e = parse_path(read_asciiz(r.ds, r.dx), p)) return fail(r, e, allowed);
  if (std::uint16_t e = check_drive(p.drive, false, kAreaDirectory)) return fail(r, e, allowed);
  std::string dir;
  std::size_t depth = p.named ? p.names.size() - 1 : p.names.size();
  if (!host_dir(p.drive, p.names, depth, dir)) return fail(r, dos_error::kPathNotFound, allowed);
  std::uint32_t dta = dta_.linear();
  auto& mem = m_->memory;
  std::uint8_t attr = r.cl();
  mem.write8(dta + kDtaDrive, std::uint8_t(p.drive));
  mem.write(dta + kDtaPattern, p.last.bytes.data(), 11);
  mem.write8(dta + kDtaSearchAttr, attr);
  if (!p.named) return fail(r, dos_error::kNoMoreFiles, allowed);
  std::uint8_t s = attr & ~kIgnoredBits;
  if (s == kAttrVolume || p.device != DeviceKind::None) {
    Entry e;
    if (s == kAttrVolume) {
      e = volume_label(p.drive);
      if (!fcb_match(p.last, e.name)) return fail(r, dos_error::kNoMoreFiles, allowed);
    } else {
      e.name.bytes.fill(' ');
      std::copy_n(p.last.bytes.begin(), 8, e.name.bytes.begin());
      e.attr = kAttrDevice;
      dos_time(std::time(nullptr), e.time, e.date);
    }
    mem.write16(dta + kDtaIndex, kSearchDone);
    fill_dta(dta, e);
    return ok(r);
  }
  std::size_t id = 0;
  while (
      id < searches_.size() &&
      !(searches_[id].drive == p.drive && searches_[id].host == dir &&
        searches_[id].names == std::vector<std::string>(p.names.begin(), p.names.begin() + depth)))
    ++id;
  if (id == searches_.size()) {
    if (searches_.size() >= kSearchDone) searches_.clear(), id = 0;
    searches_.push_back(SearchDir{
        p.drive, dir, std::vector<std::string>(p.names.begin(), p.names.begin() + depth)});
  }
  searches_[id].resident = resident_entries(p.drive, p.names, depth);
  mem.write16(dta + kDtaIndex, 0);
  mem.write16(dta + kDtaDir, std::uint16_t(id));
  if (!find_from(dta)) return fail(r, dos_error::kNoMoreFiles, allowed);
  ok(r);
}

void Dos::find_next(Registers& r) {
  // A search goes on over what it has begun on, like a transfer on an open file: only a
  // diskette can have left the drive since find first looked.
  const int drive_number = m_->memory.read8(dta_.linear()) & 0x1F;
  const Drive* d = drive(drive_number);
  if (!d || d->spec.diskette)
    if (std::uint16_t e = check_drive(drive_number, false, kAreaDirectory))
      return fail(r, e, {0x12});
  if (!find_from(dta_.linear())) return fail(r, dos_error::kNoMoreFiles, {0x12});
  ok(r);
}

bool Dos::find_from(std::uint32_t dta) {
  auto& mem = m_->memory;
  std::uint16_t index = mem.read16(dta + kDtaIndex);
  std::uint16_t id = mem.read16(dta + kDtaDir);
  if (index == kSearchDone || id >= searches_.size()) return false;
  const SearchDir& sd = searches_[id];
  // The directory must still be on the drive: a search does not go on over a diskette that has
  // been swapped out.
  const Drive* d = drive(sd.drive);
  const std::string& base = d ? d->spec.folders[d->diskette] : sd.host;  // no drive: no base
  if (!d || sd.drive != (mem.read8(dta + kDtaDrive) & 0x1F) || base.empty() ||
      sd.host.compare(0, base.size(), base) != 0 ||
      (sd.host.size() > base.size() && sd.host[base.size()] != '/'))
    return false;
  FcbName pattern;
  mem.read(dta + kDtaPattern, pattern.bytes.data(), 11);
  std::uint8_t s = mem.read8(dta + kDtaSearchAttr) & ~kIgnoredBits;
  // The entries in the order a search meets them: the label (root only), "." and ".."
  // (subdirectories only), then the directory's entries by name.
  // Only a search still among the first ones needs them made (each costs a look at the host).
  std::vector<Entry> first;
  std::size_t leading = sd.names.empty() ? (s & kAttrVolume ? 1 : 0) : 2;
  if (index >= leading) {
    first.resize(leading);
  } else if (sd.names.empty()) {
    first.push_back(volume_label(sd.drive));
  } else {
    for (const char* dots : {".", ".."}) {
      Entry d;
      d.name.bytes.fill(' ');
      std::copy_n(dots, std::strlen(dots), d.name.bytes.begin());
      d.attr = kAttrDirectory;
      struct stat st {};
      if (::stat(sd.host.c_str(), &st) == 0) dos_time(st.st_mtime, d.time, d.date);
      first.push_back(d);
    }
  }
  const std::vector<Entry>& listed = list(sd.drive, sd.host);
  const std::size_t hosted = first.size() + listed.size();
  for (std::size_t i = index; i < hosted + sd.resident.size(); ++i) {
    const Entry& e = i < first.size() ? first[i]
                     : i < hosted     ? listed[i - first.size()]
                                      : sd.resident[i - hosted];
    std::uint8_t bits = e.attr & (kAttrHidden | kAttrSystem | kAttrDirectory | kAttrVolume);
    if ((bits & ~s) != 0 || !fcb_match(pattern, e.name)) continue;
    mem.write16(dta + kDtaIndex, std::uint16_t(i + 1));
    fill_dta(dta, e);
    return true;
  }
  mem.write16(dta + kDtaIndex, kSearchDone);
  return false;
}

}  // namespace qx::pc
