// What the dialogs (pick menu, busy box, help viewer, message box) share: writing a text
// that the caller keeps, hiding the cursor, telling keys apart, and reading a record of the
// package's data files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qx/files.h"
#include "qx/routines/screen.h"
#include "qx/values.h"

namespace qx::dialog {

// PRINT_AT on page 0 with values the caller keeps.
inline void print(Text text, Int row, Int column, Int attribute) {
  Int page = 0;
  PRINT_AT(page, text, row, column, attribute);
}

// Hides the cursor through int 10h 01h, keeping its start and end lines for whoever shows it
// again.
void hide_cursor();

// Whether a key text is the named key. A key text the program never set names no key, so the
// empty text that a time-out gives never matches one.
inline bool is_key(const Text& key, const Text& name) {
  return !name.empty() && key == name;
}

// The 16-bit little-endian word at a byte offset of a record.
inline std::uint16_t word_at(const Text& record, std::size_t offset) {
  return std::uint16_t(std::uint8_t(record[offset]) | std::uint8_t(record[offset + 1]) << 8);
}

// The window a dialog opens over what it covers and closes again itself. With the window stack
// already ten deep, OPEN_WINDOW ignores the call without a word, not even in its status; the
// dialog then leaves the stack alone on closing too, rather than take away the caller's window.
class Window {
 public:
  Window(Int attribute, Int top, Int left, Int bottom, Int right);
  void close();

 private:
  bool opened_ = false;
};

// How many windows the stack holds now (0 to 10), so that a caller can tell whether the window
// it asked for was opened.
int window_depth();

// How the library opens a file it only reads: for reading while other programs are kept to
// what `lock` allows, or plainly when DOS_MAJOR is 2 (no access and sharing modes).
files::OpenSpec read_only_spec(files::Mode mode, files::Lock lock);

// Reads record `record` (from 1) of a file of fixed-length records in the current directory,
// on a free file number that is closed again: for reading while other programs read and
// write, or plainly when DOS_MAJOR is 2. `complete` tells whether the file held the whole
// record. Run-time errors reach the caller, with the file closed.
Text read_record(const char* name, std::size_t record_length, Long record, bool& complete);

}  // namespace qx::dialog
