// Error messages: MAP_ERROR turns a run-time error number into a message number of the error
// file, SHOW_MESSAGE shows a message of QX_ERR.FIL in a box with a beep and waits for a key.
//
// The error file holds 60-byte records numbered from 1; record n is message n: a 16-bit
// little-endian length (0 to 58), then the text. Character 1 in a text marks where the
// caller's insert text goes.
#include <array>
#include <utility>

#include "pc/bios/bda.h"
#include "pc/machine.h"
#include "qx/number.h"
#include "qx/routines/menus.h"
#include "qx/routines/messages.h"
#include "qx/routines/services.h"
#include "qx/shared.h"
#include "run/USUBS/menus_dialog.h"
#include "run/frame/export.h"

namespace qx {

namespace {

constexpr Int kUnlistedMessage = 300;
constexpr Int kDirectoryMessage = 75;
constexpr Int kNotFoundMessage = 53;

// Run-time error number to message number; every number not here gives message 300.
constexpr std::array<std::pair<Int, Int>, 17> kMessageOfError{{
    {7, 7},
    {14, 7},
    {8, 8},
    {9, 8},
    {24, 57},
    {25, 57},
    {57, 57},
    {69, 57},
    {27, 12},
    {52, 64},
    {64, 64},
    {55, 55},
    {61, 61},
    {68, 68},
    {70, 102},
    {71, 71},
    {72, 72},
}};

constexpr const char* kErrorFile = "QX_ERR.FIL";
constexpr const char* kMissingFileText = " Error file (QX_ERR.FIL) not found ";
constexpr std::size_t kRecordBytes = 60;
constexpr std::size_t kTextMax = kRecordBytes - 2;
constexpr Int kFirstPlainLine = 175, kLastPlainLine = 199;
constexpr char kInsertMark = '\x01';
constexpr std::size_t kLineMax = 77;
constexpr Int kBoxTop = 11, kBoxBottom = 15, kTextRow = 13;
constexpr Int kNarrowLeft = 6, kNarrowRight = 75, kWideLeft = 1, kWideRight = 80;
constexpr std::size_t kBuf128Bytes = 128;

bool is_untitled(Int number) {
  return number == 3 || number == 4 || number == 81 || number == 127;
}

bool is_drive_prefix(const Text& path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// Whether the name is an existing directory. It is tried as the current directory of its
// drive, which is then set back, so no drive's current directory (and not the default drive)
// changes.
bool names_directory(const Text& name) {
  Text path = name.substr(0, name.find('\0'));
  // DOS refuses a directory name with a closing backslash, except the root itself.
  const std::size_t root = is_drive_prefix(path) ? 3 : 1;
  if (path.size() > root && path.back() == '\\') path.pop_back();
  if (path.empty()) return false;

  // The drive the name lies on (1 = A), 0 for the default drive.
  const Int named = is_drive_prefix(path) ? Int((path[0] & ~0x20) - 'A' + 1) : Int(0);
  Text unused, saved(65, ' ');
  Int function = 1, drive = named, status = 0;
  DIR_FUNCTION(unused, function, drive, saved, status);
  if (status != 0) return false;
  const Int letter = named != 0 ? named : Int(drive & 0xFF);  // the default drive came back
  saved = saved.substr(0, saved.find('\0'));

  function = 2;
  drive = 0;  // change the directory only, never the default drive
  Text target = path + '\0';
  DIR_FUNCTION(unused, function, drive, target, status);
  if (status != 0) return false;
  Text back = Text(1, char('A' + letter - 1)) + ":\\" + saved + '\0';
  function = 2;
  drive = 0;
  DIR_FUNCTION(unused, function, drive, back, status);
  return true;
}

// Empties the BIOS keyboard buffer of keys typed ahead, without waiting for more.
void discard_typed_keys() {
  pc::cli();
  pc::poke16(pc::bda::kSegment, pc::bda::kKbdHead,
             pc::peek16(pc::bda::kSegment, pc::bda::kKbdTail));
  pc::sti();
}

// The text of record `record` of the error file; the fixed text when there is no error file.
// A length beyond the record is a damaged file: run-time error 62, with the file closed.
Text read_message(Int record) {
  Text name = kErrorFile;
  Int status = 0;
  FILE_EXISTS(name, status);
  if (status != 0) return kMissingFileText;
  // A record past the end of the file reads as zero bytes: an empty message.
  bool complete = false;
  const Text data = dialog::read_record(kErrorFile, kRecordBytes, record, complete);
  const auto length = std::int16_t(dialog::word_at(data, 0));
  if (length < 0 || std::size_t(length) > kTextMax) throw RuntimeError(err::kInputPastEnd);
  return data.substr(2, std::size_t(length));
}

// Writes the text at the cursor through the BIOS teletype, then ends the line (CR LF), as
// output to the screen does: the cursor moves on and the screen scrolls below row 25.
void print_line(const Text& text) {
  for (char c : text + "\r\n") {
    pc::Registers r;
    r.set_ah(0x0E);
    r.set_al(std::uint8_t(c));
    r.set_bh(0);  // page 0
    pc::interrupt(0x10, r);
  }
}

void show_box(const Text& title, Text message, const Text& insert) {
  Shared& s = shared();
  if (std::size_t at = message.find(kInsertMark); at != Text::npos) message.replace(at, 1, insert);
  Text text = "***" + message + "- Press any key ***";
  if (text.size() > kLineMax) text.resize(kLineMax);

  Int top = kBoxTop, bottom = kBoxBottom, left = kNarrowLeft, right = kNarrowRight;
  if (long(text.size()) > right - left - 2) {
    left = kWideLeft;
    right = kWideRight;
  }
  const Int width = Int(right - left - 2);
  dialog::Window window(s.ATTR_MESSAGE_ALT, top, left, bottom, right);

  const Int saved_box = s.ATTR_BOX, saved_message = s.ATTR_MESSAGE;
  s.ATTR_BOX = s.ATTR_MESSAGE = s.ATTR_MESSAGE_ALT;
  Array<Text> no_items(1, 0);
  Text box_title = title, letters, exit_keys;
  Int selection = 0, count = 0, mode = 0, topic = 0;
  PICK_MENU(no_items, box_title, letters, exit_keys, top, left, bottom, right, selection, count,
            mode, topic);
  const Int p = centre_offset(long(text.size()), width);
  const Text pad(std::size_t(p), ' ');
  Text line = pad + text + pad;
  if (p % 2 != 0) line += ' ';
  dialog::hide_cursor();
  dialog::print(line, kTextRow, Int(left + 1), s.ATTR_MESSAGE);
  s.ATTR_BOX = saved_box;
  s.ATTR_MESSAGE = saved_message;

  ERROR_BEEP();
  Text key;
  WAIT_KEY(key);
  window.close();
}

}  // namespace

void MAP_ERROR(Int& number, Text& name) {
  if (number == 53 || number == 75 || number == 76) {
    number = names_directory(name) ? kDirectoryMessage : kNotFoundMessage;
    return;
  }
  Int message = kUnlistedMessage;
  for (const auto& [error, mapped] : kMessageOfError)
    if (error == number) message = mapped;
  number = message;
}
QX_EXPORT(4, MAP_ERROR);

void SHOW_MESSAGE(Int& number, Text& insert) {
  Shared& s = shared();
  s.BUF128.clear();
  // KB_SHIFT comes back and BUF128 is filled however the call ends, a damaged file included.
  struct Restore {
    Shared& s;
    Int shift;
    ~Restore() {
      s.KB_SHIFT = shift;
      s.BUF128.assign(kBuf128Bytes, '\0');
    }
  } restore{s, s.KB_SHIFT};
  discard_typed_keys();

  const Text title = is_untitled(number) ? "" : " E R R O R ";
  if (number < 0 || number > kUnlistedMessage) number = kUnlistedMessage;
  // Message 0 is no record of the file: it shows the message for an unexpected error.
  const Text message = read_message(number == 0 ? kUnlistedMessage : number);
  if (number >= kFirstPlainLine && number <= kLastPlainLine) return print_line(message);
  show_box(title, message, insert);
  insert.clear();
}
QX_EXPORT(5, SHOW_MESSAGE);

}  // namespace qx
