// Finding, checking and loading QX_RUN.EXE, and calls through its export table.
#include "ins/QX_INS/library.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "pc/machine.h"
#include "qx/binding.h"
#include "qx/routines/field.h"
#include "qx/routines/menus.h"
#include "qx/routines/messages.h"
#include "qx/routines/screen.h"
#include "qx/routines/services.h"
#include "qx/routines/windows.h"
#include "rt/files.h"
#include "run/frame/export.h"

namespace ins {

namespace {

// try_library fills all three fields together once a library has passed its checks; until then
// they are null, and call_args and shared() refuse to work.
struct Loaded {
  const qx::BindingTable* table = nullptr;
  qx::Shared* shared = nullptr;
  void* handle = nullptr;
};
Loaded& loaded() {
  static Loaded l;
  return l;
}

// What the installer expects of each export it calls: the number, the table's name and the
// argument kinds of the routine as the library's headers declare it (an unevaluated use, so
// nothing of the library is linked).
struct Expected {
  int number;
  const char* name;
  std::span<const qx::Kind> kinds;
};
// One routine name yields the export number, the text to compare and the argument kinds, so the
// three cannot drift apart.
#define INS_EXPECT(routine)                                                    \
  Expected {                                                                   \
    ex::routine, #routine, qx::frame::Signature<decltype(&qx::routine)>::kinds \
  }
const Expected kExpected[] = {
    INS_EXPECT(EDIT_FIELD),   INS_EXPECT(MAP_ERROR),        INS_EXPECT(SHOW_MESSAGE),
    INS_EXPECT(ERROR_BEEP),   INS_EXPECT(WAIT_KEY),         INS_EXPECT(FILE_EXISTS),
    INS_EXPECT(DRAW_BOX),     INS_EXPECT(CURRENT_PATH),     INS_EXPECT(PRINT_AT),
    INS_EXPECT(SET_ATTR),     INS_EXPECT(FIND_FILE),        INS_EXPECT(DIR_FUNCTION),
    INS_EXPECT(SET_VIDEO),    INS_EXPECT(DISK_INFO),        INS_EXPECT(WINDOWS_INIT),
    INS_EXPECT(OPEN_WINDOW),  INS_EXPECT(CLOSE_WINDOW),     INS_EXPECT(BUSY_BOX),
    INS_EXPECT(PICK_MENU),    INS_EXPECT(FIND_FILE_DIRECT), INS_EXPECT(DIR_FUNCTION_DIRECT),
    INS_EXPECT(SCROLL_BLOCK), INS_EXPECT(CLEAR_TO_END),     INS_EXPECT(DOS_FILE),
};
#undef INS_EXPECT

}  // namespace

// Checks the number, the argument count and each argument before the jump into the library,
// because the invoker receives only an untyped list. A mismatch raises the run-time error Illegal
// function call instead of reaching the routine.
void call_args(int number, std::span<const qx::Arg> args) {
  const qx::BindingTable* t = loaded().table;
  // The negative test comes before the cast, which would turn -1 into a huge unsigned number.
  if (!t || number < 0 || std::uint32_t(number) >= t->count)
    throw qx::RuntimeError(qx::err::kIllegalFunctionCall);
  const qx::BindingEntry& e = t->entries[number];
  if (!e.invoker || e.kind_count != args.size())
    throw qx::RuntimeError(qx::err::kIllegalFunctionCall);
  for (std::size_t i = 0; i < args.size(); ++i)
    if (args[i].kind != e.kinds[i] || !args[i].ref)
      throw qx::RuntimeError(qx::err::kIllegalFunctionCall);
  e.invoker(args);
}

qx::Shared& shared() {
  if (!loaded().shared)
    throw std::logic_error("the shared variables are used before QX_RUN is loaded");
  return *loaded().shared;
}

// Returns "" when the table fits this installer, otherwise a phrase that try_library puts into its
// message. The order matters: magic and layout are checked before the other fields are relied on,
// and the count before the entries are indexed.
std::string check_table(const qx::BindingTable* t) {
  if (!t || std::memcmp(t->magic, qx::kBindingMagic, sizeof t->magic) != 0 ||
      t->layout != qx::kBindingLayout)
    return "its export table is not one this installer knows";
  if (t->count != std::uint32_t(qx::kExportCount))
    return "its export table has " + std::to_string(t->count) + " routines, not " +
           std::to_string(qx::kExportCount);
  for (const Expected& x : kExpected) {
    const qx::BindingEntry& e = t->entries[x.number];
    if (!e.name || std::strcmp(e.name, x.name) != 0)
      return "export " + std::to_string(x.number) + " is not " + x.name;
    if (!e.invoker) return "export " + std::to_string(x.number) + " " + x.name + " is not built";
    // The counts are compared first, so the loop cannot read past the end of the expected kinds.
    bool same = e.kind_count == x.kinds.size();
    for (std::size_t i = 0; same && i < e.kind_count; ++i) same = e.kinds[i] == x.kinds[i];
    if (!same)
      return "export " + std::to_string(x.number) + " " + x.name +
             " takes other arguments than this installer passes";
  }
  return "";
}

namespace {

#if defined(__x86_64__)
constexpr Elf64_Half kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr Elf64_Half kMachine = EM_AARCH64;
#else
#error "the installer knows the shared-object format of x86-64 and AArch64 hosts only"
#endif

// The file found, opened through DOS for reading; closed when it goes out of scope.
struct DosFile {
  std::uint16_t handle = 0;
  bool open = false;
  std::uint64_t length = 0;
  // Closes the file on each way out of try_library, including the early refusals; the flag keeps a
  // handle that was never opened from being closed.
  ~DosFile() {
    if (open) qx::rt::dos_close(handle);
  }
  // count bytes at offset (from 0), or "" when the file is shorter.
  std::string bytes_at(std::uint64_t offset, std::uint64_t count) const {
    // Written as a subtraction so that a huge count cannot overflow a sum; offset > length is
    // tested first, which keeps the difference from wrapping. With length 100 and offset 90, a
    // count of 20 exceeds the 10 bytes left and gives "".
    if (count == 0 || offset > length || count > length - offset) return "";
    qx::rt::dos_seek(handle, 0, std::int32_t(offset));
    std::string out = qx::rt::dos_read(handle, count);
    return out.size() == count ? out : "";
  }
};

}  // namespace

// Examines the file as plain bytes, since loading a shared object already runs its initialisers.
// It goes from the ELF header to the section table, then to the section names, and last to the
// section that carries the mark. The result is "" for a good image, or the reason for refusing it.
std::string check_library_image(const ImageReader& read) {
  std::string head = read(0, sizeof(Elf64_Ehdr));
  if (head.empty() || std::memcmp(head.data(), ELFMAG, SELFMAG) != 0)
    return "it is not a shared library";
  Elf64_Ehdr eh;
  // Copied out instead of cast, because the string's buffer need not be aligned for the structure.
  std::memcpy(&eh, head.data(), sizeof eh);
  if (eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB ||
      eh.e_type != ET_DYN || eh.e_machine != kMachine)
    return "it is not a shared library for this computer";
  // The section lambda steps by sizeof(Elf64_Shdr) and does no bounds check, so the entry size
  // must match and the index of the names section must lie inside the table.
  if (eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shnum == 0 || eh.e_shstrndx >= eh.e_shnum)
    return "it is damaged (its section table is missing)";
  // The product is formed in 64 bits; 30 sections of 64 bytes ask for 1920 bytes.
  std::string table = read(eh.e_shoff, std::uint64_t(eh.e_shnum) * sizeof(Elf64_Shdr));
  if (table.empty()) return "it is damaged (it ends before its section table)";
  auto section = [&](std::size_t i) {
    Elf64_Shdr sh;
    std::memcpy(&sh, table.data() + i * sizeof sh, sizeof sh);
    return sh;
  };
  Elf64_Shdr names_header = section(eh.e_shstrndx);
  constexpr std::uint64_t kMaxNames = 1 << 20;
  // The size comes from the file itself, so it is capped at 1,048,576 bytes before that much is
  // read into memory.
  if (names_header.sh_size > kMaxNames) return "it is damaged (its section names are too long)";
  std::string names = read(names_header.sh_offset, names_header.sh_size);
  if (names.empty()) return "it is damaged (it ends before its section names)";
  for (std::size_t i = 0; i < eh.e_shnum; ++i) {
    Elf64_Shdr sh = section(i);
    // A name offset outside the names block is skipped. Inside it, strcmp stops at the latest at
    // the string's own terminator.
    if (sh.sh_name >= names.size()) continue;
    if (std::strcmp(names.c_str() + sh.sh_name, qx::kBindingSection) != 0) continue;
    // The first section with the right name decides; a short section or a wrong mark ends the
    // search.
    if (sh.sh_size < sizeof qx::kBindingMark) break;
    std::string mark = read(sh.sh_offset, sizeof qx::kBindingMark);
    if (!mark.empty() && std::memcmp(mark.data(), qx::kBindingMark, sizeof qx::kBindingMark) == 0)
      return "";
    break;
  }
  return "it is not the QX_RUN library (it carries no QX_RUN mark)";
}

namespace {

// The host path behind an open descriptor, as Linux shows it under /proc, or "" on failure.
// readlink adds no terminator, so the length comes from its result.
std::string host_path_of(int fd) {
  char buf[4096];
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
  if (n <= 0) return "";
  return std::string(buf, std::size_t(n));
}

}  // namespace

// Missing lets bind_library go on to the next candidate, while Refused ends its search with the
// message. A library is therefore never passed over silently because it is damaged or does not
// fit.
LoadResult try_library(const std::string& dos_name) {
  // Stays open until the function returns, so the deny-write mode also covers the loading below.
  DosFile f;
  // Read access, others may read but not write while it is checked.
  constexpr std::uint8_t kReadDenyWrite = 0x20;
  auto refuse = [&](const std::string& why) {
    return LoadResult{LoadResult::Refused, dos_name + " is refused: " + why + "."};
  };
  if (int e = qx::rt::dos_open(dos_name, kReadDenyWrite, f.handle)) {
    // Not there, or on a drive or path that is not there: the search goes on.
    using namespace qx::err;
    for (int missing : {kFileNotFound, kPathNotFound, kBadFileName, kBadFileNameOrNumber,
                        kDeviceUnavailable, kDiskNotReady})
      if (e == missing) return {LoadResult::Missing, ""};
    return refuse(std::string("it cannot be opened (") + qx::runtime_error_text(e) + ")");
  }
  // Set only after a successful open, because the destructor acts on it.
  f.open = true;
  std::string host;
  struct stat checked {};
  try {
    // Seeking to the end gives the length, which bytes_at needs before the image check can read
    // anything.
    f.length = qx::rt::dos_seek(f.handle, 2, 0);
    std::string why = check_library_image(
        [&f](std::uint64_t offset, std::uint64_t count) { return f.bytes_at(offset, count); });
    if (!why.empty()) return refuse(why);
    int fd = qx::pc::machine().dos.host_descriptor(f.handle);
    host = fd >= 0 ? host_path_of(fd) : "";
    // The device and inode are noted here for the comparison after loading.
    if (host.empty() || ::fstat(fd, &checked) != 0) return refuse("its host file cannot be named");
  } catch (const qx::RuntimeError& e) {
    return refuse(std::string("it cannot be read (") + e.what() + ")");
  }
  // A library once loaded stays: its modules have put reset hooks into the machine.
  void* handle = ::dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    return refuse(std::string("it cannot be loaded (") + (why ? why : "no reason given") + ")");
  }
  link_map* map = nullptr;
  struct stat now {};
  // dlopen opens the file again by its path, so that path could by now lead to another file.
  // Comparing device and inode shows whether the object loaded is the one checked, before its
  // export table is asked for.
  if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map || ::stat(map->l_name, &now) != 0 ||
      now.st_dev != checked.st_dev || now.st_ino != checked.st_ino)
    return refuse("the file loaded is not the file checked");
  auto entry = reinterpret_cast<const qx::BindingTable* (*)()>(::dlsym(handle, qx::kBindingSymbol));
  if (!entry) return refuse("it has no export table");
  const qx::BindingTable* t = entry();
  std::string why = check_table(t);
  if (!why.empty()) return refuse(why);
  // Stored only after the last check, so a refused library leaves shared() and call_args as they
  // were.
  Loaded& l = loaded();
  l.table = t;
  l.shared = t->shared();
  l.handle = handle;
  return {LoadResult::Loaded, ""};
}

}  // namespace ins
