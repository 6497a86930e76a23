// The distribution set: which set is in the drive, the diskettes and files of each set, the
// copy of a file in blocks, the Retry/Skip/Abort dialog, and CHANGE.BAT.
#pragma once

#include <span>
#include <string_view>

#include "ins/QX_INS/state.h"

namespace ins {

// One diskette of a set: its label and its files in copy order.
struct Diskette {
  Int type;
  Int number;
  const char* label;
  std::span<const char* const> files;
};

// The diskette `number` (from 1) of a distribution type; null past the set's last diskette in
// the table (a 5.25-inch set ends at 3).
const Diskette* diskette(Int type, Int number);
// How many diskettes the copy asks for: 1 for the 3.5-inch set, the disk count otherwise.
Int diskettes_to_copy(const InstallState& s);

// The three files the installation cannot do without, in the order they are checked.
inline constexpr const char* kEssentialFiles[] = {"QX_RUN.EXE", "QX_PAK1.EXE", "QX_PAK2.EXE"};

// Copies a file through DOS in blocks of 16,384 bytes; the destination is created, replacing
// a file of that name, unless it is the source file itself, which is left as it is. 0, or the
// run-time error number of the first failure: both files are closed by then, and a
// destination begun is removed.
inline constexpr std::size_t kCopyBlockBytes = 16384;
int copy_in_blocks(const Text& source, const Text& destination);

// What the Retry/Skip/Abort dialog returns; Abort abandons the installation.
enum class Answer { Escape = 0, Retry = 1, Skip = 2, Abort = 3 };
// The dialog for a file that cannot be copied or found: `verb` is " copy " or " find ". ESC
// returns Escape only when escape_returns; otherwise the dialog shows again. Abort sets the
// abort message and completion before it returns.
Answer copy_error_dialog(InstallState& s, const Text& verb, const Text& file, const Text& label,
                         bool escape_returns);
// "*** ERROR - Can't copy NAME from Disk 1 ***": the dialog's message line.
Text copy_error_text(const Text& verb, const Text& file, const Text& label);

// The 13 lines of CHANGE.BAT, each ended by CR LF, for a display switch and the program
// directory as entered.
Text change_bat_bytes(const Text& display_switch, const Text& program_dir);
// The DOS drive number (1 = A) of a path's first letter, or 0 when it is not a letter A to Z.
Int drive_number_of(std::string_view path);

}  // namespace ins
