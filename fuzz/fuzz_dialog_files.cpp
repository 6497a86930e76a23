// Damaged help and error files under the help viewer and the message box, and the pick menu
// with any arguments, all with random keys: the viewer always ends with the screen as it was
// and its topic 0; the message box either returns with the screen as it was or raises error 62
// for a damaged record; the menu chooses one of its items; no file stays open, and nothing
// reads outside a record.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "fuzz/scratch_folder.h"
#include "fuzz/screen_fill.h"
#include "pc/console/headless.h"
#include "pc/machine.h"
#include "qx/files.h"
#include "qx/pc.h"
#include "qx/routines/help.h"
#include "qx/routines/menus.h"
#include "qx/routines/messages.h"
#include "qx/routines/screen.h"
#include "qx/routines/windows.h"
#include "qx/shared.h"

namespace {

using qx::Int;
using qx::Text;
namespace pc = qx::pc;

constexpr std::size_t kHelpRecord = 1872;
constexpr int kHelpRecords = 95;

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  Int word() { return Int(std::uint16_t(byte() | byte() << 8)); }
  std::size_t long24() { return byte() | std::size_t(byte()) << 8 | std::size_t(byte()) << 16; }
  bool more() const { return at_ < size_; }
  std::string bytes(std::size_t n) {
    n = std::min(n, size_ - at_);
    std::string out(reinterpret_cast<const char*>(data_) + at_, n);
    at_ += n;
    return out;
  }
  std::string rest() {
    std::string out(reinterpret_cast<const char*>(data_) + at_, size_ - at_);
    at_ = size_;
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

const std::filesystem::path& folder() {
  return fuzz::scratch_folder();
}

void write(const char* name, const std::string& bytes) {
  std::ofstream out(folder() / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}


void fresh_machine() {
  pc::Settings settings;
  settings.drives['C'] = pc::DriveSpec{{folder().string()}, false};
  pc::reset(settings);
  qx::Shared& s = qx::shared();
  s.KEY_ESC = "\x1b";
  s.KEY_ENTER = "\r";
  const std::pair<Text*, int> named[] = {
      {&s.KEY_UP, 72},        {&s.KEY_DOWN, 80},       {&s.KEY_LEFT, 75},
      {&s.KEY_RIGHT, 77},     {&s.KEY_HOME, 71},       {&s.KEY_END, 79},
      {&s.KEY_PGUP, 73},      {&s.KEY_PGDN, 81},       {&s.KEY_CTRL_HOME, 119},
      {&s.KEY_CTRL_END, 117}, {&s.KEY_CTRL_PGUP, 132}, {&s.KEY_CTRL_PGDN, 118},
      {&s.KEY_F1, 59},
  };
  for (const auto& [key, scan] : named) *key = Text{'\0', char(scan)};
  s.VERSION = "3.0";
  s.DOS_MAJOR = 5;
  qx::WINDOWS_INIT();
  Int no_retrace_wait = -1;  // the fuzz run is about the files, not the adapter
  qx::SET_VIDEO(no_retrace_wait);
}

std::string key_script(Input& in) {
  static const char* const kKeys[] = {"Esc",   "Enter",     "PgUp",     "PgDn",      "F1",
                                      "Up",    "Down",      "Left",     "Right",     "Home",
                                      "End",   "Ctrl+Home", "Ctrl+End", "Ctrl+PgUp", "Ctrl+PgDn",
                                      "Space", "x",         "wait 2m"};
  std::string script;
  for (int n = in.byte() % 24; n > 0; --n) script += std::string(kKeys[in.byte() % 18]) + " ";
  return script;
}

// Plays the script; once it has run out, a key wait ends the run at its first polls.
void use_keys(const std::string& script) {
  pc::use_key_script(script);
  if (auto* console = dynamic_cast<pc::HeadlessConsole*>(pc::machine().console()))
    console->set_idle_limit(0.02);
}

void check_closed() {
  for (Int n = 1; n <= 4; ++n)
    if (qx::files::is_open(n)) fail("a file was left open");
}

void help(Input& in) {
  Int topic = in.word();
  const std::string script = key_script(in);
  // A help file of index pages, cut to a length and patched with the input.
  std::string file;
  for (int r = 0; r < kHelpRecords; ++r) {
    std::string record(kHelpRecord, ' ');
    record[1868] = record[1869] = record[1870] = record[1871] = '\0';
    file += record;
  }
  file.resize(in.long24() % (kHelpRecords * kHelpRecord + 1));
  // Patches (a place, a length, the bytes) so that links and texts of any record can be set.
  while (in.more()) {
    const std::size_t at = in.long24() % (file.size() + 1);
    const std::string patch = in.bytes(in.byte());
    file.replace(at, std::min(patch.size(), file.size() - at), patch.substr(0, file.size() - at));
  }
  write("QX_HLP.hlp", file);

  const std::string before = fuzz::fill_screen();
  use_keys(script);
  try {
    qx::HELP_SCREEN(topic);
  } catch (const pc::NoMoreKeys&) {
    return;  // still reading when the keys ran out
  }
  if (topic != 0) fail("the topic is not 0 after the viewer");
  if (pc::screen_dump() != before) fail("the viewer left the screen changed");
  check_closed();
}

void message(Input& in) {
  Int number = in.word();
  Text insert(in.byte() % 80, 'i');
  write("QX_ERR.FIL", in.rest());
  const std::string before = fuzz::fill_screen();
  use_keys("Enter");
  try {
    qx::SHOW_MESSAGE(number, insert);
  } catch (const qx::RuntimeError& e) {
    if (e.number() != 62) fail("an error other than 62 from a damaged error file");
    if (pc::screen_dump() != before) fail("the screen changed before the error");
  } catch (const pc::NoMoreKeys&) {
    fail("the message box read more than one key");
  }
  if (number < 0 || number > 300) fail("the number left out of range");
  if (qx::shared().BUF128 != Text(128, '\0')) fail("BUF128 not filled");
  check_closed();
}

// The pick menu with any items, geometry, mode and keys: it returns with the chosen item in
// range (0 after Esc), or raises a run-time error for a caller error, or runs out of keys.
void menu(Input& in) {
  const Int count = Int(in.byte() % 30);
  qx::Array<Text> items(1, std::max<Int>(count, 1));
  for (Int i = 1; i <= count; ++i) items[i] = Text(in.byte() % 40, char('A' + in.byte() % 26));
  Text title(in.byte() % 90, 't'), letters = in.bytes(in.byte() % 32),
                                   exit_keys = in.bytes(in.byte() % 4);
  auto arg = [&] { return Int(std::int8_t(in.byte())); };
  Int top = arg(), left = arg(), bottom = arg(), right = arg(), selection = arg(), n = count,
      mode = Int(in.byte() % 7), topic = arg();
  use_keys(key_script(in));
  try {
    qx::PICK_MENU(items, title, letters, exit_keys, top, left, bottom, right, selection, n, mode,
                  topic);
  } catch (const qx::RuntimeError&) {
    return;
  } catch (const pc::NoMoreKeys&) {
    return;
  }
  if (mode != 0 && (selection < 0 || selection > std::max<Int>(count, 1)))
    fail("a selection outside the items");
  check_closed();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  fresh_machine();
  switch (in.byte() % 3) {
    case 0:
      help(in);
      break;
    case 1:
      message(in);
      break;
    default:
      menu(in);
      break;
  }
  return 0;
}
