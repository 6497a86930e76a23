// The installer's road to the library: QX_RUN.EXE found on the emulated DOS, loaded from the
// host file behind that name, and every routine called by its number through the library's own
// export table. The installer is not linked against the library; it shares the machine (qx_pc)
// and the language run-time (qx_rt) with it, and reaches the shared variables through the table.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "qx/binding.h"
#include "qx/call.h"
#include "qx/shared.h"
#include "qx/values.h"

namespace ins {

using qx::Int;
using qx::Long;
using qx::Text;

// Export numbers the installer calls.
namespace ex {
inline constexpr int EDIT_FIELD = 1, MAP_ERROR = 4, SHOW_MESSAGE = 5, ERROR_BEEP = 12,
                     WAIT_KEY = 13, FILE_EXISTS = 14, DRAW_BOX = 15, CURRENT_PATH = 18,
                     PRINT_AT = 22, SET_ATTR = 23, FIND_FILE = 24, DIR_FUNCTION = 25,
                     SET_VIDEO = 26, DISK_INFO = 27, WINDOWS_INIT = 30, OPEN_WINDOW = 31,
                     CLOSE_WINDOW = 32, BUSY_BOX = 33, PICK_MENU = 34, FIND_FILE_DIRECT = 75,
                     DIR_FUNCTION_DIRECT = 76, SCROLL_BLOCK = 85, CLEAR_TO_END = 86, DOS_FILE = 88;
}

// Tries one DOS file name (for example "QX_RUN.EXE" or "C:\\QX\\QX_RUN.EXE"): the file is
// opened through DOS, checked to be the library before it is loaded (a shared object of this
// host with the library's mark), loaded from the host file behind the name, and its export
// table checked against what the installer calls. On Refused the message names the file and
// says why; nothing of it is used.
struct LoadResult {
  enum Outcome { Missing, Refused, Loaded } outcome;
  std::string message;
};
LoadResult try_library(const std::string& dos_name);

// Reads count bytes of a file at offset (from 0); "" when the file is shorter.
using ImageReader = std::function<std::string(std::uint64_t offset, std::uint64_t count)>;
// Whether the bytes of a file are a shared object of this host that carries the library's
// mark; "" when they are, else why not. Only the ELF header, the section headers, the
// section-name table and the mark are read.
std::string check_library_image(const ImageReader& read);

// Checks the table a loaded library hands out: the layout, the count of 91 exports, and the
// name and argument kinds of every export the installer calls. "" when it is the table the
// installer expects, else what differs.
std::string check_table(const qx::BindingTable* table);

// Runs export `number` of the loaded library; run-time error 5 (qx::RuntimeError) when no
// library is loaded, the number is not built, or the arguments differ from its list in count
// or kinds. Every argument is a variable of the routine's kind (Int, Long, Text, Array<...>),
// passed by reference: the routine may write it.
void call_args(int number, std::span<const qx::Arg> args);

template <class... A>
void call(int number, A&... args) {
  const std::array<qx::Arg, sizeof...(A)> list{qx::make_arg(args)...};
  ins::call_args(number, std::span<const qx::Arg>(list.data(), list.size()));
}

// The shared variables of the run, as the loaded library holds them.
qx::Shared& shared();

}  // namespace ins
