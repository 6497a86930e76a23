// Dos: the int 21h services over host-folder drives, with the memory arena, the program's PSP,
// environment and command tail, handles with access and sharing modes, find first/next over
// the DTA, and the critical errors raised through int 24h.
//
// Design notes.
// 1. Every service answers as DOS does: CF clear on success; CF set and AX = the error code
//    on failure, where the code is the internal error mapped through the function's list of
//    allowed codes (a code not in the list becomes the list's last). 59h reports the internal
//    code, or 53h when a critical error was failed.
// 2. A DOS path never leaves its drive's folder: paths are made canonical on DOS names first
//    ("." and ".." resolved, ".." at the root refused), then each component is looked up in
//    its host folder; a host link is followed only when its target lies inside the folder.
// 3. Handles: the job file table (20 bytes at PSP:0018h) holds indices into the system file
//    table, which is host-side; FFh marks a free handle.
// 4. Find next works from the 21 reserved bytes of the DTA alone: drive, pattern, attribute,
//    entry index and the number of the searched directory in a host-side table.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc/dos/arena.h"
#include "pc/dos/names.h"
#include "qx/pc.h"

namespace qx::pc {

class Machine;

// Attribute bits of a directory entry.
inline constexpr std::uint8_t kAttrReadOnly = 0x01, kAttrHidden = 0x02, kAttrSystem = 0x04,
                              kAttrVolume = 0x08, kAttrDirectory = 0x10, kAttrArchive = 0x20,
                              kAttrDevice = 0x40;
// Areas of a disk an int 24h error names: 1 FAT, 2 directory, 3 data.
inline constexpr std::uint8_t kAreaDirectory = 2, kAreaData = 3;
// How often a critical error is retried before DOS gives up and fails the call.
inline constexpr int kMaxRetries = 1000;
// The job file table in the PSP: its size and a far pointer to it.
inline constexpr std::uint16_t kPspJft = 0x18, kPspJftSize = 0x32, kPspJftPointer = 0x34;

// Where DOS keeps its own things in conventional memory.
inline constexpr std::uint16_t kDosDataSegment = 0x0060;  // device headers
inline constexpr std::uint16_t kArenaFirstMcb = 0x0100;
inline constexpr std::uint16_t kArenaEnd = 0xA000;
// The program's block: its PSP and code, 64 KB, so the rest of memory is free for 48h.
inline constexpr std::uint16_t kProgramParagraphs = 0x1000;
inline constexpr std::uint16_t kHandlesPerProgram = 20;

// A host time as a directory entry's time and date words (local time; before 1980 is
// 1 January 1980, after 2107 is 2107), and back.
void dos_time(time_t t, std::uint16_t& time, std::uint16_t& date);
time_t host_time(std::uint16_t time, std::uint16_t date);

// A host descriptor, closed when it goes out of scope.
struct HostFd {
  int fd = -1;
  explicit HostFd(int f) : fd(f) {}
  HostFd(const HostFd&) = delete;
  HostFd& operator=(const HostFd&) = delete;
  ~HostFd() {
    if (fd >= 0) ::close(fd);
  }
  bool ok() const { return fd >= 0; }
};

class Dos {
 public:
  // Puts DOS in its state for a new program run: arena, PSP, environment, drives, handles.
  void reset(Machine& machine, const Settings& settings);

  // int 21h.
  void int21(Registers& r);

  Arena& arena() { return arena_; }
  std::uint16_t psp() const { return psp_; }
  std::uint16_t environment_segment() const { return env_; }

  void map_drive(char letter, const DriveSpec& spec);
  void swap_diskette(char letter);

  // Whether the letter is mapped as a diskette drive, whose diskettes a swap changes.
  bool diskette_drive(char letter) const;
  // The drive's folder as the host sees it now ("" when the letter is not mapped).
  std::string drive_folder(char letter) const;

  // For a resident program that keeps its own files under DOS names (the record manager):
  // where a DOS file name lands on the host, with the checks an open or create makes (drive,
  // folder sandbox, 8.3 names, devices) but without raising critical errors.
  struct HostFile {
    char drive = 'C';
    std::string dos_path;  // canonical, from the root: "\DIR\NAME.EXT"
    std::string host;      // the file, or where a create puts it (the upper-case name)
    bool exists = false;
    bool read_only = false;        // the file's read-only attribute
    bool write_protected = false;  // the drive's folder cannot be written
  };
  // 0, or the DOS error: 2 or 3 (no such file or folder), 5 (a directory or a device),
  // 0Fh (no such drive), 15h (the drive is not ready).
  std::uint16_t resident_file(const std::string& dos_name, HostFile& out) const;
  // A resident program's answer to whether a host file (path, device, inode) is one that it,
  // or its like in another process, holds open; DOS refuses to open, create over, delete or
  // rename such a file (sharing violation).
  void set_resident_files(std::function<bool(const std::string&, dev_t, ino_t)> holds) {
    resident_holds_ = std::move(holds);
  }
  // For a resident program that keeps some drives' files elsewhere (the record manager's
  // server): the files it has in a DOS directory ("\" or "\ANS\") of a drive. Find first and
  // next show them after the host's entries; DOS refuses to open, create over, delete or
  // rename one (access denied), since its bytes are not on the host.
  struct ResidentEntry {
    std::string name;  // "JONES.ANS"
    std::uint32_t size = 0;
  };
  using ResidentListing =
      std::function<std::vector<ResidentEntry>(char drive, const std::string& dir)>;
  void set_resident_listing(ResidentListing list) { resident_listing_ = std::move(list); }
  // The host descriptor behind one of the program's open handles: -1 for a device or a handle
  // that is not open. For a program that loads the file it found through DOS.
  int host_descriptor(std::uint16_t handle) {
    const OpenFile* f = file_of(handle);
    return f ? f->fd : -1;
  }

 private:
  struct Drive {
    DriveSpec spec;
    std::size_t diskette = 0;      // index of the folder in the drive
    std::vector<std::string> cwd;  // current directory as DOS names
  };
  enum class Ready { Yes, NotReady, WriteProtected };

  // A DOS path made canonical: the drive and the DOS names below its root. When the path ends
  // in a name (not in a separator, "." or ".."), named is set and last holds it, possibly as a
  // pattern.
  struct DosPath {
    int drive = 0;
    std::vector<std::string> names;
    bool named = false;
    FcbName last{};
    DeviceKind device = DeviceKind::None;
  };
  // A host directory entry as DOS sees it.
  struct Entry {
    FcbName name{};
    std::string host;  // full host path
    std::uint8_t attr = 0;
    std::uint32_t size = 0;
    std::uint16_t time = 0, date = 0;
    dev_t dev = 0;
    ino_t ino = 0;
  };
  struct OpenFile {
    DeviceKind device = DeviceKind::None;
    int fd = -1;
    int drive = 0;
    std::size_t diskette = 0;
    dev_t dev = 0;
    ino_t ino = 0;
    std::uint8_t mode = 0;   // the open mode byte
    bool read_only = false;  // the file's attribute when it was opened
    std::uint32_t position = 0;
    bool written = false;
    bool raw = false;  // a character device switched to raw mode (ioctl 4401h bit 5)
    // The date and time 5701h gave the file, put back at close over what later writes did.
    std::optional<std::pair<std::uint16_t, std::uint16_t>> stamp;
    int refs = 0;  // handles that refer to the entry
    // Bytes read from the host ahead of the reads, from offset ahead_at, for a file no other
    // open may write; ahead_short when the host had no more (the file's end).
    std::vector<std::uint8_t> ahead;
    std::uint32_t ahead_at = 0;
    bool ahead_short = false;
    bool operator==(const OpenFile&) const = default;
  };
  // A directory searched by find first; find next names it by its index in the DTA.
  struct SearchDir {
    int drive;
    std::string host;
    std::vector<std::string> names;
    std::vector<Entry> resident;  // a resident program's files there, as find first saw them
  };
  // The last directory listed, while neither DOS nor the host has changed it.
  struct Cache {
    bool valid = false;
    std::string host;
    std::uint64_t generation = 0;
    long mtime_sec = 0, mtime_nsec = 0;
    std::vector<Entry> entries;
    // The folder itself, open, so that a look at its time needs no walk down its path.
    std::shared_ptr<HostFd> folder;
  };
  enum class Share { Allowed, Denied, Critical };

  // --- the register plumbing
  void ok(Registers& r) { r.cf = false; }
  void fail(Registers& r, std::uint16_t internal, std::initializer_list<std::uint16_t> allowed);
  std::string read_asciiz(std::uint16_t seg, std::uint16_t off, std::size_t max = 128) const;

  // --- drives and paths
  Drive* drive(int number);
  std::string root(int number) const;
  // Whether the drive's folder is there and, when write is set, writable.
  Ready ready(int number, bool write) const;
  // Raises a critical error through int 24h; true when the answer is retry. Abort ends the
  // program; fail (and ignore, which is not offered) marks the call as failed.
  bool critical(int drive, std::uint8_t di_code, bool write, std::uint8_t area);
  // Checks that the drive is there (and writable when write is set), raising the critical
  // errors. Returns 0, or the internal error to fail the call with.
  std::uint16_t check_drive(int drive, bool write, std::uint8_t area);
  std::uint16_t parse_path(const std::string& text, DosPath& out) const;
  // The host folder of the first count names of a canonical path; false when one is missing
  // or not a directory.
  bool host_dir(int drive, const std::vector<std::string>& names, std::size_t count,
                std::string& out) const;
  bool lookup(int drive, const std::string& dir, const FcbName& name, Entry& out) const;
  // The entries of a host folder by DOS name; valid until the next listing.
  const std::vector<Entry>& list(int drive, const std::string& dir) const;
  bool inside(int drive, const std::string& host) const;
  // The bytes the files below the drive's folder hold together (for a drive with a size limit).
  std::uint64_t bytes_on_drive(int drive) const;
  std::uint64_t size_limit(int drive) const;
  // Whether the file behind a descriptor lies inside the drive's folder, as the kernel opened
  // it: what a host link swapped in after a check points at is refused here.
  bool fd_inside(int drive, int fd) const;
  // A host folder of the drive opened for the *at calls, or -1 when it is gone or outside.
  int open_dir(int drive, const std::string& dir) const;
  // Opens an existing host file and makes sure it is a regular file inside the drive; -1
  // otherwise. Never truncates, never waits on a pipe.
  int open_inside(int drive, const std::string& host, int access) const;
  // Hides or shows a host entry of the folder parent (the leading dot of its name); false when
  // the other name is taken or the rename fails.
  bool set_hidden(int drive, const std::string& parent, const std::string& host, bool hide);
  bool entry_of(int drive, const std::string& dir, const std::string& host_name, Entry& out,
                int dir_fd = -1) const;
  std::uint16_t find_entry(const DosPath& p, Entry& e, std::string& parent) const;
  bool open_elsewhere(const Entry& e) const;
  // The resident program's files in the directory of the first count names.
  std::vector<Entry> resident_entries(int drive, const std::vector<std::string>& names,
                                      std::size_t count) const;
  // Whether a canonical path names one of the resident program's files.
  bool resident_has(const DosPath& p) const;
  bool held_by_resident(const Entry& e) const {
    return resident_holds_ && resident_holds_(e.host, e.dev, e.ino);
  }
  Entry volume_label(int drive) const;
  void fill_dta(std::uint32_t dta, const Entry& e);

  // --- handles
  std::uint32_t jft_linear(std::uint16_t handle) const;
  std::uint16_t handle_count() const;
  int free_handle() const;
  OpenFile* file_of(std::uint16_t handle);
  void install_file(OpenFile f, Registers& r, std::initializer_list<std::uint16_t> allowed);
  // Puts a host file opened inside a drive into the file table and the program's handles.
  void install_host_file(int fd, int drive_number, std::uint8_t mode, bool read_only,
                         Registers& r, std::initializer_list<std::uint16_t> allowed);
  Share share_check(const OpenFile& first, std::uint8_t mode, bool read_only) const;
  std::uint16_t share_entry(int drive, const Entry& e, std::uint8_t mode);
  std::uint16_t check_transfer(const OpenFile& f, bool write);
  bool read_ahead(OpenFile& f, std::uint8_t* dest, std::uint16_t count, ssize_t& got);
  std::uint16_t device_info(const OpenFile& f) const;
  void open_device(DeviceKind kind, std::uint8_t mode, Registers& r,
                   std::initializer_list<std::uint16_t> allowed);

  // --- services
  void set_default_drive(Registers& r);
  void get_free_space(Registers& r);
  void make_dir(Registers& r);
  void remove_dir(Registers& r);
  void change_dir(Registers& r);
  void create(Registers& r);
  void open(Registers& r);
  void close(Registers& r);
  void read(Registers& r);
  void write(Registers& r);
  void remove(Registers& r);
  void seek(Registers& r);
  void attributes(Registers& r);
  void ioctl(Registers& r);
  void duplicate(Registers& r);
  void current_dir(Registers& r);
  void allocate(Registers& r);
  void free_block(Registers& r);
  void resize(Registers& r);
  void find_first(Registers& r);
  void find_next(Registers& r);
  void rename(Registers& r);
  void force_duplicate(Registers& r);
  // 2Ah-2Dh and 57h (dates.cpp).
  void date_time(Registers& r);
  void file_date_time(Registers& r);
  void multiplex(Registers& r);
  void extended_error(Registers& r);
  void true_name(Registers& r);
  void default_critical_handler(Registers& r);
  static bool keeps_directories(std::uint8_t ah);
  // Fills the DTA from the search state in its first 21 bytes; false: no more entries.
  bool find_from(std::uint32_t dta);

  // --- the character services and the console device (console_io.cpp)
  // Ctrl+C seen and the int 23h handler returned: the call starts again with its registers.
  struct Restart {
    Registers regs;
  };
  // Runs a call that may meet Ctrl+C, starting it again when the int 23h handler asks.
  void restartable(Registers& r, void (Dos::*call)(Registers&));
  void character_call(Registers& r);
  [[noreturn]] void ctrl_c();
  // Ctrl+C or Ctrl+Break waiting in the keyboard buffer: taken out and acted on.
  void check_break();
  // A key of the console as bytes: an extended key gives 0, then its scan code.
  std::uint8_t keyboard_byte(bool check);
  // The next byte of standard input: the console's keys, or the bytes of what handle 0 stands
  // for (1Ah at its end).
  std::uint8_t input_byte(bool check);
  std::uint8_t handle_read_byte(std::uint16_t handle);
  // Writes bytes to a handle through DOS's own buffer, as a program's write would.
  void handle_write(std::uint16_t handle, const std::uint8_t* bytes, std::size_t n);
  void output_byte(std::uint8_t c) { handle_write(1, &c, 1); }
  // Console output; cooked: tabs to the next multiple of 8, and the column DOS keeps.
  void console_output(const std::uint8_t* bytes, std::size_t n, bool raw);
  // Line entry with its editing keys; the line without its CR. device: keys from the console
  // and echo to it (a read of the device), rather than standard input and output.
  std::string read_line(std::size_t max_chars, const std::string& previous, bool device);
  void buffered_input(Registers& r);
  // A read of the console device into memory at `at`; the count of bytes given.
  std::uint16_t console_read(OpenFile& f, std::uint32_t at, std::uint16_t count);

  void build_psp(const Settings& settings);
  void build_environment(const Settings& settings);

  Machine* m_ = nullptr;
  Arena arena_;
  std::uint16_t psp_ = 0;
  std::uint16_t env_ = 0;
  FarPtr dta_{};
  int default_drive_ = 2;
  std::uint8_t major_ = 5, minor_ = 0;
  bool sharing_ = true;
  std::uint16_t ems_pages_ = 0;
  std::map<int, Drive> drives_;
  std::vector<std::optional<OpenFile>> sft_;
  std::vector<SearchDir> searches_;
  std::uint16_t last_error_ = 0;
  bool pending_fail_ = false;  // a critical error of this call was failed
  bool in_int24_ = false;
  FarPtr default_int24_{};
  std::uint64_t dir_generation_ = 0;  // bumped by every change DOS makes to a directory
  mutable Cache cache_;
  std::function<bool(const std::string&, dev_t, ino_t)> resident_holds_;
  ResidentListing resident_listing_;
  std::string console_line_;  // what reads of the console have not handed out yet
  std::string last_line_;     // the last line a read of the console took, for F1 and F3
  std::optional<std::uint8_t> pending_scan_;  // the second byte of an extended key
  int column_ = 0;                            // DOS's own count of the console's output column
  const Registers* call_regs_ = nullptr;      // the call that Ctrl+C would start again
};

}  // namespace qx::pc
