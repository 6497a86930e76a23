// The DOS file and directory services: find first and next, the file test, directories, the
// current path, free space and the file open/create/close, all through int 21h with names in
// emulated memory, and each with critical errors caught by a handler of its own.
//
// Design notes.
// 1. The transfer block is taken from the DOS arena on the first service of a program run and
//    kept for the run. It holds the name given to DOS, the buffer DOS writes a current
//    directory into, and two 43-byte search records: FIND_FILE's and the file test's own, so
//    that a test between a find first and its find next leaves the search intact.
// 2. For the length of each service, int 24h points at a native handler that records the low
//    byte of DI and answers fail (AL = 3); a guard object puts the previous vector back, also
//    when an exception passes through. The recorded code is cleared before every DOS call.
// 3. A service stops at the first call that fails; its status is the caught critical code when
//    there is one, otherwise 256 + the DOS error code.
#include <algorithm>
#include <cstring>
#include <limits>

#include "pc/machine.h"
#include "qx/routines/services.h"
#include "run/frame/export.h"
#include "run/frame/module_state.h"

namespace qx {

namespace {

// The transfer block, offsets within its segment.
constexpr std::uint16_t kNameOffset = 0x000;  // ASCIIZ name or path handed to DOS
constexpr std::uint16_t kNameBytes = 0x100;
constexpr std::uint16_t kDirOffset = 0x100;  // 64-byte current directory from int 21h 47h
constexpr std::uint16_t kDirBytes = 64;
constexpr std::uint16_t kSearchOffset = 0x140;  // FIND_FILE's search record
constexpr std::uint16_t kProbeOffset = 0x170;   // FILE_EXISTS's search record
constexpr std::uint16_t kSearchBytes = 43;
constexpr std::uint16_t kTransferParagraphs = 0x1A0 / 16;
static_assert(kNameOffset + kNameBytes <= kDirOffset && kDirOffset + kDirBytes <= kSearchOffset &&
              kSearchOffset + kSearchBytes <= kProbeOffset &&
              kProbeOffset + kSearchBytes <= kTransferParagraphs * 16);

// Search record fields.
constexpr std::uint16_t kFoundAttribute = 0x15;
constexpr std::uint16_t kFoundName = 0x1E;
constexpr std::size_t kFoundNameBytes = 13;

// DOS error codes the services give themselves.
constexpr std::uint16_t kPathNotFound = 0x03;
constexpr std::uint16_t kInsufficientMemory = 0x08;
constexpr std::uint16_t kInvalidDrive = 0x0F;

constexpr Int kDosErrorBase = 256;
constexpr Int kBadMode = 1;
constexpr Int kBadFunction = 257;
constexpr Int kWriteProtectCode = 0;
constexpr Int kWriteProtectStatus = 255;
constexpr std::uint8_t kFailAction = 3;
constexpr std::uint8_t kCriticalVector = 0x24;
constexpr std::uint16_t kNoSpace = 0xFFFF;  // AX of int 21h 36h for an invalid drive

struct DosState {
  pc::FarPtr critical_handler;  // segment 0: not installed yet in this run
  std::uint16_t transfer_segment = 0;
  int critical_code = -1;  // -1: no critical error since the last DOS call
};

frame::ModuleState<DosState> g_state;

// How a caught critical error with code 0 (write protect) shows in a status.
enum class WriteProtect { AsFailedCall, As255 };

// Points int 24h at the module's handler for its lifetime and puts the previous one back.
class CriticalCapture {
 public:
  CriticalCapture() {
    auto& st = *g_state;
    if (st.critical_handler.segment == 0) {
      st.critical_handler = pc::allocate_rom_entry();
      pc::install_native(st.critical_handler, [](pc::Registers& r) {
        g_state->critical_code = r.di & 0xFF;
        r.set_al(kFailAction);
      });
    }
    saved_ = pc::get_vector(kCriticalVector);
    pc::set_vector(kCriticalVector, st.critical_handler);
  }
  ~CriticalCapture() { pc::set_vector(kCriticalVector, saved_); }
  CriticalCapture(const CriticalCapture&) = delete;
  CriticalCapture& operator=(const CriticalCapture&) = delete;

 private:
  pc::FarPtr saved_;
};

pc::Registers call_dos(pc::Registers r) {
  g_state->critical_code = -1;
  pc::interrupt(0x21, r);
  return r;
}

pc::Registers call_dos(std::uint8_t function) {
  pc::Registers r;
  r.set_ah(function);
  return call_dos(r);
}

// The status after a DOS call: the caught critical code, 256 + the error when the call failed,
// otherwise 0.
Int status_of(const pc::Registers& r, WriteProtect wp = WriteProtect::AsFailedCall) {
  int code = g_state->critical_code;
  if (code > 0 || (code == kWriteProtectCode && wp == WriteProtect::As255))
    return static_cast<Int>(code == kWriteProtectCode ? kWriteProtectStatus : code);
  if (r.cf || code == kWriteProtectCode) return static_cast<Int>(kDosErrorBase + r.ax);
  return 0;
}

Int failed_with(std::uint16_t dos_error) {
  return static_cast<Int>(kDosErrorBase + dos_error);
}

// The transfer block of this run, taken from the DOS arena on first use; 0 when DOS has no
// memory for it.
std::uint16_t transfer_segment() {
  auto& st = *g_state;
  if (st.transfer_segment == 0) {
    pc::Registers r;
    r.set_ah(0x48);
    r.bx = kTransferParagraphs;
    r = call_dos(r);
    if (!r.cf) st.transfer_segment = r.ax;
  }
  return st.transfer_segment;
}

// Puts a name into the transfer block as ASCIIZ: the text up to its first character 0 (the
// caller's end mark), or the whole text when it has none. False when it does not fit.
bool put_name(std::uint16_t segment, const Text& name) {
  std::size_t n = std::min(name.find('\0'), name.size());
  if (n >= kNameBytes) return false;
  pc::write_block(segment, kNameOffset, name.data(), n);
  pc::poke8(segment, static_cast<std::uint16_t>(kNameOffset + n), 0);
  return true;
}

// Writes bytes into the caller's text from its start, in place; a text too short for them is
// lengthened rather than cut.
void fill_in_place(Text& text, const char* bytes, std::size_t n) {
  if (text.size() < n) text.resize(n);
  std::memcpy(text.data(), bytes, n);
}

// int 21h 47h into the transfer block, then the ASCIIZ result and its 0 into the text.
pc::Registers current_directory(std::uint16_t segment, std::uint8_t drive, Text& path) {
  pc::Registers r;
  r.set_ah(0x47);
  r.set_dl(drive);
  r.ds = segment;
  r.si = kDirOffset;
  r = call_dos(r);
  if (r.cf || g_state->critical_code >= 0) return r;
  char dir[kDirBytes];
  pc::read_block(segment, kDirOffset, dir, sizeof dir);
  dir[kDirBytes - 1] = '\0';
  fill_in_place(path, dir, std::strlen(dir) + 1);
  return r;
}

pc::Registers set_dta(std::uint16_t segment, std::uint16_t offset) {
  pc::Registers r;
  r.set_ah(0x1A);
  r.ds = segment;
  r.dx = offset;
  return call_dos(r);
}

// Find first (function 1) or next (2) through the search record at the offset.
void find(std::uint16_t record, Text& specification, Int& attribute, Text& name, Int function,
          Int& status) {
  if (function != 1 && function != 2) {
    status = kBadFunction;
    return;
  }
  CriticalCapture capture;
  std::uint16_t segment = transfer_segment();
  if (segment == 0) {
    status = failed_with(kInsufficientMemory);
    return;
  }
  set_dta(segment, record);
  pc::Registers r;
  if (function == 1) {
    if (!put_name(segment, specification)) {
      status = failed_with(kPathNotFound);
      return;
    }
    r.set_ah(0x4E);
    r.cx = static_cast<std::uint16_t>(attribute);
    r.ds = segment;
    r.dx = kNameOffset;
  } else {
    r.set_ah(0x4F);
  }
  r = call_dos(r);
  status = status_of(r);
  if (status != 0) return;
  char found[kFoundNameBytes];
  pc::read_block(segment, static_cast<std::uint16_t>(record + kFoundName), found, sizeof found);
  fill_in_place(name, found, sizeof found);
  attribute = pc::peek8(segment, static_cast<std::uint16_t>(record + kFoundAttribute));
}

// A directory call on the path in the transfer block (make, remove, change).
pc::Registers path_call(std::uint8_t function, std::uint16_t segment) {
  pc::Registers r;
  r.set_ah(function);
  r.ds = segment;
  r.dx = kNameOffset;
  return call_dos(r);
}

}  // namespace

void FIND_FILE_DIRECT(Text& specification, Int& attribute, Text& name, Int& function, Int& status) {
  find(kSearchOffset, specification, attribute, name, function, status);
}
QX_EXPORT(75, FIND_FILE_DIRECT);

void FIND_FILE(Text&, Text& specification, Int& attribute, Text& name, Int& function, Int& status) {
  FIND_FILE_DIRECT(specification, attribute, name, function, status);
}
QX_EXPORT(24, FIND_FILE);

void FILE_EXISTS(Text& name, Int& status) {
  if (name.empty()) {
    status = 1;
    return;
  }
  // The archive bit never narrows a search: normal files match, hidden, system and directory
  // entries do not.
  Text specification = name + '\0';
  Int attribute = 32;
  Text found(kFoundNameBytes, ' ');
  find(kProbeOffset, specification, attribute, found, 1, status);
}
QX_EXPORT(14, FILE_EXISTS);

void DIR_FUNCTION_DIRECT(Int& function, Int& drive, Text& path, Int& status) {
  CriticalCapture capture;
  status = 0;
  std::uint16_t segment = transfer_segment();
  std::uint8_t drive_number = static_cast<std::uint8_t>(drive & 0xFF);
  if (segment == 0) {
    status = failed_with(kInsufficientMemory);
  } else if (function == 2 || function == 3 || function == 4) {
    if (function == 2 && drive_number != 0) {
      pc::Registers r;
      r.set_ah(0x0E);
      r.set_dl(static_cast<std::uint8_t>(drive_number - 1));
      r = call_dos(r);
      status = status_of(r);
    }
    // An empty path skips the directory call, which then counts as done.
    if (status == 0 && !path.empty()) {
      if (!put_name(segment, path)) {
        status = failed_with(kPathNotFound);
      } else {
        static constexpr std::uint8_t kCall[] = {0, 0, 0x3B, 0x39, 0x3A};
        status = status_of(path_call(kCall[function], segment));
      }
    }
  } else if (!path.empty()) {
    status = status_of(current_directory(segment, drive_number, path));
  }
  pc::Registers r = call_dos(0x19);
  drive = static_cast<Int>((drive & 0xFF00) | ((r.al() + 1) & 0xFF));
}
QX_EXPORT(76, DIR_FUNCTION_DIRECT);

void DIR_FUNCTION(Text&, Int& function, Int& drive, Text& path, Int& status) {
  DIR_FUNCTION_DIRECT(function, drive, path, status);
}
QX_EXPORT(25, DIR_FUNCTION);

void CURRENT_PATH(Text& path) {
  Text buffer(65, ' ');
  Int function = 1, drive = 0, status = 0;
  DIR_FUNCTION_DIRECT(function, drive, buffer, status);
  std::size_t n = buffer.find('\0');
  if (n == Text::npos) n = 0;
  path = static_cast<char>(64 + (drive & 0xFF));
  path += ":\\";
  path.append(buffer, 0, n);
}
QX_EXPORT(18, CURRENT_PATH);

void DISK_INFO(Int& drive, Text& path, Long& free_bytes, Long& total_bytes, Int& status) {
  CriticalCapture capture;
  free_bytes = 0;
  total_bytes = 0;
  std::uint16_t segment = transfer_segment();
  if (segment == 0) {
    status = kInsufficientMemory;
    return;
  }
  auto plain = [](const pc::Registers& r) {
    Int s = status_of(r);
    return static_cast<Int>(s >= kDosErrorBase ? s - kDosErrorBase : s);
  };
  std::uint8_t drive_number = static_cast<std::uint8_t>(drive & 0xFF);
  status = plain(current_directory(segment, drive_number, path));
  if (status != 0) return;
  pc::Registers r;
  r.set_ah(0x36);
  r.set_dl(drive_number);
  r = call_dos(r);
  status = plain(r);
  if (status == 0 && r.ax == kNoSpace) status = kInvalidDrive;
  if (status != 0) return;
  // At most 64 x 512 x 65535 bytes on a DOS drive; clamped all the same.
  auto bytes = [&](std::uint16_t clusters) {
    long long n = static_cast<long long>(r.ax) * r.cx * clusters;
    return static_cast<Long>(std::min<long long>(n, std::numeric_limits<Long>::max()));
  };
  free_bytes = bytes(r.bx);
  total_bytes = bytes(r.dx);
}
QX_EXPORT(27, DISK_INFO);
QX_EXPORT_AS(90, DISK_INFO_DIRECT, DISK_INFO);

void DOS_FILE(Int& mode, Text& name, Int& access, Int& attribute, Int& handle, Int& status) {
  if (!name.empty() && (mode < 0 || mode > 3)) {
    status = kBadMode;
    return;
  }
  CriticalCapture capture;
  auto file_status = [](const pc::Registers& r) { return status_of(r, WriteProtect::As255); };
  if (name.empty()) {
    pc::Registers r;
    r.set_ah(0x3E);
    r.bx = static_cast<std::uint16_t>(handle);
    status = file_status(call_dos(r));
    return;
  }
  std::uint16_t segment = transfer_segment();
  if (segment == 0) {
    status = failed_with(kInsufficientMemory);
    return;
  }
  if (!put_name(segment, name)) {
    status = failed_with(kPathNotFound);
    return;
  }
  pc::Registers r;
  if (mode == 1) {
    r.set_ah(0x3C);
    r.cx = static_cast<std::uint16_t>(attribute);
  } else {
    r.set_ah(0x3D);
    r.set_al(static_cast<std::uint8_t>(access & 0xFF));
  }
  r.ds = segment;
  r.dx = kNameOffset;
  r = call_dos(r);
  status = file_status(r);
  if (status != 0) return;
  std::uint16_t opened = r.ax;
  if (mode == 3) {
    // Onto the last byte, the end-of-file mark that the next write replaces.
    auto seek = [&](std::uint8_t whence, std::int32_t distance) {
      pc::Registers s;
      s.set_ah(0x42);
      s.set_al(whence);
      s.bx = opened;
      s.cx = static_cast<std::uint16_t>(static_cast<std::uint32_t>(distance) >> 16);
      s.dx = static_cast<std::uint16_t>(distance & 0xFFFF);
      return call_dos(s);
    };
    pc::Registers s = seek(2, 0);
    std::uint32_t size = (std::uint32_t(s.dx) << 16) | s.ax;
    if (!s.cf && size > 0) s = seek(2, -1);
    status = file_status(s);
    if (status != 0) {
      pc::Registers c;
      c.set_ah(0x3E);
      c.bx = opened;
      call_dos(c);
      return;
    }
  }
  handle = static_cast<Int>(opened);
}
QX_EXPORT(88, DOS_FILE);

}  // namespace qx
