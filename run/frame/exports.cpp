// The export table: every number with its name, and the routines the modules have put in.
// A number whose routine is not built is in the table by name only; calling it is error 5.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qx/call.h"
#include "run/frame/export.h"

namespace qx {

namespace {

// The place in this list is the export number, counted from 0: LOAD_QTN is 0, RM_CALL is 6,
// PRINT_AT is 22. Adding or dropping a name in the middle moves every later number, and
// registrations that still use the old ones then abort at load.
constexpr std::array<const char*, kExportCount> kExportNames = {
    "LOAD_QTN",         "EDIT_FIELD",       "PARSE_MASK",       "SHOW_MASKED",
    "MAP_ERROR",        "SHOW_MESSAGE",     "RM_CALL",          "RM_CALL_EXT",
    "RESIDENT_CALL",    "ATTR_FILL",        "SCREEN_SAVE",      "SCREEN_RESTORE",
    "ERROR_BEEP",       "WAIT_KEY",         "FILE_EXISTS",      "DRAW_BOX",
    "BLOCK_GET",        "BLOCK_PUT",        "CURRENT_PATH",     "HELP_SCREEN",
    "SPACES_TO",        "TO_SPACES",        "PRINT_AT",         "SET_ATTR",
    "FIND_FILE",        "DIR_FUNCTION",     "SET_VIDEO",        "DISK_INFO",
    "WINDOW_STORE",     "WINDOWS_RESIDENT", "WINDOWS_INIT",     "OPEN_WINDOW",
    "CLOSE_WINDOW",     "BUSY_BOX",         "PICK_MENU",        "MAIN_MENU",
    "ANS_FILE_OP",      "KEY_FILE_OP",      "GET_EM",           "GET_CA",
    "GET_RT",           "GET_FT",           "GET_LN_EN",        "GET_MC",
    "PAREN_VALUE",      "GET_DP_RO",        "GET_DA_EQ",        "GET_UD",
    "GET_TIME_DA",      "GET_DATE_DA",      "GET_ED",           "GET_FL",
    "GET_FD",           "GET_TY",           "GET_LEN",          "GET_RN",
    "GET_DP",           "OPT_VALUE",        "GET_FW",           "GET_TYPE",
    "GET_SQ",           "GET_EX",           "GET_IM",           "GET_PW",
    "GET_CL",           "GET_KF",           "GET_MC_TEXT",      "GET_RR",
    "GET_DR",           "GET_BF",           "GET_WP",           "GET_KY",
    "GET_SA",           "GET_MG",           "GET_WR",           "FIND_FILE_DIRECT",
    "DIR_FUNCTION_DIRECT", "SET_VIDEO_DIRECT", "STORE_CTL",     "BLOCK_WRITE",
    "BLOCK_READ",       "BLOCK_SORT",       "STORE_INFO",       "BLOCK_INSERT",
    "BLOCK_DELETE",     "SCROLL_BLOCK",     "CLEAR_TO_END",     "WINDOW_STORE_DIRECT",
    "DOS_FILE",         "KEY_PEEK",         "DISK_INFO_DIRECT",
};

// A null invoker marks a number that has a name but no routine. The kinds are only a view;
// QX_EXPORT points it at the static array in Signature, which lives as long as the program.
struct Entry {
  std::span<const Kind> kinds;
  frame::Invoker invoker = nullptr;
};

// The table is a local static so that the first call builds it. Registrars are static objects in
// other source files, and their constructors may run before this file's own statics are set up.
std::array<Entry, kExportCount>& entries() {
  static std::array<Entry, kExportCount> table{};
  return table;
}

}  // namespace

const char* kind_name(Kind kind) {
  switch (kind) {
    case Kind::Text: return "text";
    case Kind::Int: return "integer";
    case Kind::Long: return "long";
    case Kind::Single: return "single";
    case Kind::TextArray: return "text array";
    case Kind::IntArray: return "integer array";
    case Kind::LongArray: return "long array";
    case Kind::SingleArray: return "single array";
  }
  // Reached only by a value that matches none of the cases above.
  return "?";
}

namespace frame {
// The range test comes first because the number then indexes both tables. QX_EXPORT(22, PRINT_AT)
// passes, but the same routine under 23 meets the name SET_ATTR and stops; a second routine for a
// filled number stops too.
Registrar::Registrar(int number, const char* name, std::span<const Kind> kinds, Invoker invoker) {
  // A wrong number or name here is a mistake in the library itself: stop at load time.
  if (number < 0 || number >= kExportCount || std::strcmp(kExportNames[number], name) != 0 ||
      entries()[number].invoker != nullptr) {
    std::fprintf(stderr, "QX_RUN: export %d cannot be %s\n", number, name);
    std::abort();
  }
  entries()[number] = Entry{kinds, invoker};
}
Invoker export_invoker(int number) {
  if (number < 0 || number >= kExportCount) return nullptr;
  return entries()[std::size_t(number)].invoker;
}
}  // namespace frame

ExportInfo export_info(int number) {
  // An unknown number gives an empty, unbuilt entry instead of the error that call_args raises, so
  // a caller can probe numbers freely.
  if (number < 0 || number >= kExportCount) return ExportInfo{number, "", false, {}};
  const Entry& e = entries()[number];
  return ExportInfo{number, kExportNames[number], e.invoker != nullptr, e.kinds};
}

// Checks every argument before the routine runs, because the invoker casts each ref to its
// parameter type without looking at the kind.
void call_args(int number, std::span<const Arg> args) {
  if (number < 0 || number >= kExportCount) throw RuntimeError(err::kIllegalFunctionCall);
  const Entry& e = entries()[number];
  // The counts must agree before the loop, which indexes the kinds by argument position.
  if (e.invoker == nullptr || e.kinds.size() != args.size())
    throw RuntimeError(err::kIllegalFunctionCall);
  for (std::size_t i = 0; i < args.size(); ++i)
    if (args[i].kind != e.kinds[i] || args[i].ref == nullptr)
      throw RuntimeError(err::kIllegalFunctionCall);
  // The routine works on the caller's own variables through the refs, so results come back in
  // them, as ATTR_FILL does with its attribute.
  e.invoker(args);
}

}  // namespace qx
