// The numbered open files that a program and the library share: numbers 1 to 255, opened for
// sequential input, sequential output, append, random access by records, or binary access,
// plainly or with access and sharing modes. Every operation goes through DOS (int 21h) and
// every failure is a run-time error (qx::RuntimeError) with the language's number: 52 bad file
// number, 53 file not found, 55 file already open, 57 device I/O error, 61 disk full, 62 input
// past end, 63 bad record number, 64 bad file name, 68 device unavailable, 70 permission
// denied, 71 disk not ready, 72 disk media error, 75 path/file access error, 76 path not found;
// and the language's 54 for a statement the file's mode does not allow, 59 for a record longer
// than the record length, 67 when every number or handle is in use.
// The set starts empty with every new program run (machine reset).
#pragma once

#include <cstddef>

#include "qx/values.h"

namespace qx::files {

enum class Mode {
  Input,   // sequential, read by lines or bytes; the file must exist
  Output,  // sequential, creates the file or replaces what it held
  Append,  // sequential output after the end of the file (created when missing)
  Random,  // records of a fixed length, by record number from 1
  Binary,  // bytes, by byte position from 1
};

// Access and lock as the language writes them; Default access and lock together are a plain
// open, as on DOS 2 (no sharing modes).
enum class Access { Default, Read, Write, ReadWrite };
enum class Lock { Default, Shared, LockRead, LockWrite, LockReadWrite };

struct OpenSpec {
  Mode mode = Mode::Random;
  Access access = Access::Default;
  Lock lock = Lock::Default;
  std::size_t record_length = 128;  // Random: 1 to 32767 bytes
  std::size_t buffer_size = 512;    // Input: bytes read from DOS at a time
};

// Opens a file under a number (1 to 255) that is not in use.
void open(Int number, const Text& name, const OpenSpec& spec);
// The lowest number not in use.
Int free_file_number();
bool is_open(Int number);
void close(Int number);
void close_all();

// Input: nothing more to read (the end, or a Ctrl+Z mark). Random and binary: the last
// read went past the end.
bool eof(Int number);
// The file's length in bytes.
Long lof(Int number);
// The position of the next read or write: a record number (random), a byte position
// (binary, and the sequential modes), counted from 1.
Long seek_position(Int number);
void seek(Int number, Long position);

// One line: the bytes up to CR LF, CR or LF (the end is not part of the line); a last line
// without an end is a line too. Error 62 when nothing is left.
Text line_input(Int number);
// The same into a text the caller keeps, so that a loop over the lines of a file reuses one
// text's room; the text holds what was read when an error comes.
void line_input_into(Int number, Text& line);
// The next count bytes (input or binary); error 62 when fewer are left (input).
Text input_bytes(Int number, Int count);
// Output and append (and binary, at the position): writes the text as it is.
void print(Int number, const Text& text);
// The text and CR LF.
void print_line(Int number, const Text& text);

// Random: reads record `record` (from 1), or the next one when record is 0; past the end the
// record reads as zero bytes and eof() turns true. Returns record_length bytes.
Text get(Int number, Long record = 0);
// Random: writes record `record` (0: the next one); a shorter text is padded with zero bytes.
// Writing past the end makes the file longer.
void put(Int number, const Text& data, Long record = 0);
// Binary: reads up to count bytes at byte position `position` (0: the current one); fewer
// at the end, with eof() true.
Text get_bytes(Int number, std::size_t count, Long position = 0);
// Binary: writes at byte position `position` (0: the current one).
void put_bytes(Int number, const Text& data, Long position = 0);

// The DOS handle behind a number.
Int dos_handle(Int number);

}  // namespace qx::files
