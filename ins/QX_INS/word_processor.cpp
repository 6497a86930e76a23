// Steps 3 and 4: the list of word processors from QX_WPS.FIL in pages of 19 rows of two, the
// choice recorded into settings 5, 8 and 9, and the drive and directory of the chosen word
// processor, checked to hold its program file.
#include "ins/QX_INS/word_processor.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "ins/QX_INS/distribution.h"
#include "ins/QX_INS/part_two.h"
#include "ins/QX_INS/routines.h"
#include "ins/QX_INS/screen.h"
#include "ins/QX_INS/steps.h"
#include "qx/files.h"
#include "qx/number.h"
#include "rt/files.h"

namespace ins {

namespace {

constexpr int kListUnreadable = 100, kNotADirectory = 64, kProgramMissing = 101;
constexpr int kPathFileAccess = 75, kFileNotFound = 53;
constexpr const char* kListFile = "QX_WPS.FIL";

// A page holds entries page start to page start + 37: 19 rows of two, rows 3 to 21.
constexpr int kPageEntries = 38;
constexpr int kFirstListRow = 3;
constexpr std::size_t kPageNameWidth = 32, kRowNameWidth = 29;

int word_at(const Text& record, std::size_t at) {
  return std::int16_t(std::uint8_t(record[at]) | std::uint8_t(record[at + 1]) << 8);
}

Text without_trailing_spaces(Text t) {
  t.erase(t.find_last_not_of(' ') + 1);
  return t;
}

qx::files::OpenSpec list_spec() {
  qx::files::OpenSpec spec;
  spec.mode = qx::files::Mode::Random;
  spec.record_length = kWpRecordBytes;
  if (shared().DOS_MAJOR != 2) {
    spec.access = qx::files::Access::Read;
    spec.lock = qx::files::Lock::Shared;
  }
  return spec;
}

// Opens the list, hands each record to `take` (1 to the count, or only `only` when not 0) and
// closes it; 0 or the run-time error number, every open file closed after a failure.
template <class Take>
int read_records(const Text& file, int only, Take take) {
  try {
    const Int number = qx::files::free_file_number();
    qx::files::open(number, file, list_spec());
    const int n = wp_record_count(qx::files::lof(number));
    for (int k = only ? only : 1; k <= (only ? only : n); ++k) take(k, qx::files::get(number, k));
    qx::files::close(number);
    return 0;
  } catch (const qx::RuntimeError& e) {
    qx::files::close_all();
    return e.number();
  }
}

// A list that cannot be read: message 100 for a file that is missing or refused, the mapped
// message otherwise.
void report_list_failure(int error, const Text& file) {
  int mapped = 71;
  try {
    mapped = lib::map_error(error, file);
  } catch (const qx::RuntimeError&) {
    // a failing mapping is shown as a disk that is not ready
  }
  lib::show_message(mapped == kPathFileAccess || mapped == kFileNotFound ? kListUnreadable : mapped,
                    "");
}

// The list's screen: frame, title, divider and footer.
void draw_list_screen() {
  const qx::Shared& v = shared();
  lib::draw_box(1, 1, 24, 80, 1, v.ATTR_NORMAL);
  lib::print_at(" S E L E C T   W O R D   P R O C E S S O R ", 1, 18, v.ATTR_INVERSE);
  lib::print_at(char(195) + Text(78, char(196)) + char(180), 22, 1, v.ATTR_NORMAL);
  screen_footer(23);
}

// Settings 5, 8 and 9 for a selection; 0 or the run-time error of reading its record.
int record_choice(const Text& file, int selection) {
  qx::Shared& v = shared();
  if (selection == 0) {
    v.SETTINGS[5] = "0";
    v.SETTINGS[8] = "0";
    v.SETTINGS[9] = "";
    return 0;
  }
  const int error = read_records(file, selection, [&](int, const Text& r) { v.WP_RECORD = r; });
  if (error != 0) return error;
  v.SETTINGS[5] = std::to_string(selection);
  v.SETTINGS[8] = wp_setting_number(v.WP_RECORD);
  v.SETTINGS[9] = wp_program_file(v.WP_RECORD);
  return 0;
}

// The list on the screen and its key loop.
class ListScreen {
 public:
  ListScreen(InstallState& s, const WpList& list) : s_(s), list_(list), n_(list.count()) {}

  // The key loop from a selection; true after ENTER, false after ESC (or CTRL+ESC).
  bool choose(int& selection) {
    sel_ = std::clamp(selection, 0, n_);
    page_ = 0;
    while (page_ + kPageEntries - 1 < sel_) page_ += kPageEntries;
    draw_page();
    status_prompt(
        Text("Move cursor to word processor selection and press ") + kEnterArrow + kEnterCorner,
        15);
    for (;;) {
      highlight(sel_, shared().ATTR_INVERSE);
      const int previous = sel_;
      s_.last_key = lib::wait_key();
      highlight(previous, shared().ATTR_NORMAL);
      switch (take_key(s_.last_key)) {
        case Outcome::Chosen:
          selection = sel_;
          return true;
        case Outcome::Back:
          selection = sel_;
          return false;
        case Outcome::Stay:
          break;
      }
    }
  }

 private:
  enum class Outcome { Stay, Chosen, Back };

  Outcome take_key(const Text& key) {
    const qx::Shared& v = shared();
    if (key == v.KEY_LEFT) {
      move_back(1);
    } else if (key == v.KEY_RIGHT || key == " ") {
      move_on(1);
    } else if (key == v.KEY_UP) {
      move_back(2);
    } else if (key == v.KEY_DOWN) {
      move_on(2);
    } else if (key == v.KEY_HOME) {
      sel_ = page_;
    } else if (key == v.KEY_END) {
      sel_ = std::min(last_, n_);
    } else if (key == v.KEY_PGUP || key == v.KEY_CTRL_HOME || key == v.KEY_CTRL_PGUP) {
      if (page_ == 0) {
        sel_ = page_;
      } else {
        page_ = std::max(0, page_ - kPageEntries);
        sel_ = std::max(0, sel_ - kPageEntries);
        draw_page();
      }
    } else if (key == v.KEY_PGDN || key == v.KEY_CTRL_END || key == v.KEY_CTRL_PGDN) {
      if (last_ + 1 > n_) {
        sel_ = std::min(last_, n_);
      } else {
        page_ = last_ + 1;
        sel_ = std::min(sel_ + kPageEntries, n_);
        draw_page();
      }
    } else if (key == v.KEY_ENTER) {
      return Outcome::Chosen;
    } else if (is_escape(key)) {
      return Outcome::Back;
    } else {
      lib::error_beep();
    }
    return Outcome::Stay;
  }

  // LEFT and UP: back by one or two entries; before the page, the list scrolls down a row.
  void move_back(int by) {
    if (sel_ - by < 0) return lib::error_beep();
    sel_ -= by;
    if (sel_ >= page_) return;
    page_ -= 2;
    last_ -= 2;
    lib::scroll_block(3, 2, 77, 18, 2, 1, ' ', shared().ATTR_NORMAL);
    for (int i = page_; i <= std::min(page_ + 1, n_); ++i) draw_entry(i, kRowNameWidth);
    last_ = std::min(page_ + kPageEntries - 1, n_);
  }

  // RIGHT, SPACE and DOWN: on by one or two; past the last entry shown, it scrolls up a row.
  void move_on(int by) {
    if (sel_ + by > n_) return lib::error_beep();
    sel_ += by;
    if (sel_ <= last_) return;
    page_ += 2;
    last_ = std::min(last_ + 2, n_);
    lib::scroll_block(4, 2, 77, 18, 1, 1, ' ', shared().ATTR_NORMAL);
    for (int i = last_ - 2; i <= last_; ++i) draw_entry(i, kRowNameWidth);
  }

  void draw_page() {
    const qx::Shared& v = shared();
    for (int row = kFirstListRow; row <= 21; ++row)
      lib::print_at(Text(77, ' '), row, 2, v.ATTR_NORMAL);
    for (int i = page_; i <= n_ && i - page_ <= kPageEntries - 1; ++i) {
      draw_entry(i, kPageNameWidth);
      last_ = i;
    }
    if (page_ > 0 || n_ > last_)
      lib::print_at("more...", 22, 65, v.ATTR_BRIGHT);
    else
      lib::print_at(Text(8, char(196)), 22, 65, v.ATTR_NORMAL);
  }

  void draw_entry(int i, std::size_t width) {
    const EntryPlace at = entry_place(i, page_);
    lib::print_at(entry_text(list_, i, width), at.row, at.column, shared().ATTR_NORMAL);
  }

  void highlight(int i, int attribute) {
    const EntryPlace at = entry_place(i, page_);
    lib::set_attr(at.row, at.highlight_column, attribute, 38);
  }

  InstallState& s_;
  const WpList& list_;
  const int n_;
  int sel_ = 0, page_ = 0, last_ = 0;
};

// Back from step 3 or 4 after ESC: unless Ctrl was held, to the display type on a colour
// display, to the introduction otherwise.
void go_back_from_list(InstallState& s) {
  if (abandon_on_ctrl_escape(s)) return;
  s.step = shared().COLOUR_DISPLAY == 1 ? 2 : 1;
  s.wp_result = kWpEscape;
}

// After "Skip" on a list that cannot be had: no word processor, and on to the plan. Settings 8
// and 9 go with 5, so that a choice from an earlier visit does not outlive it.
void go_on_without_list(InstallState& s) {
  record_choice("", 0);
  s.wp_result = kWpChosen;
  s.step = 5;
}

// The dialog for a list that is missing or unreadable; true to look again.
bool list_dialog(InstallState& s) {
  switch (copy_error_dialog(s, " find ", kListFile, "Disk 1", true)) {
    case Answer::Retry:
      return true;
    case Answer::Skip:
      go_on_without_list(s);
      return false;
    case Answer::Escape:
      go_back_from_list(s);
      return false;
    case Answer::Abort:
      return false;
  }
  return false;
}

// The list file read under the busy box, with the first 39 bytes of WP_RECORD kept for the
// programs that share it.
int load_list(const Text& file, WpList& list) {
  qx::Shared& v = shared();
  lib::busy_box(1, v.ATTR_NORMAL);
  const Text kept = v.WP_RECORD.substr(0, kWpNameBytes);
  const int error = read_wp_list(file, list);
  lib::close_window();
  v.WP_RECORD.replace(0, kept.size(), kept);
  return error;
}

// Whether the word processor's directory can be entered and holds its program file; shows
// message 64 or 101 when not.
bool check_wp_directory(const Text& directory) {
  const Text kept = lib::current_path();
  qx::pc::Registers r;
  r.set_ah(0x3B);
  qx::rt::put_name(r, directory);
  const int error = qx::rt::dos_call(r);
  if (error != 0) {
    lib::dir_function(2, 0, kept + '\0');
    int mapped = 71;
    try {
      mapped = lib::map_error(error, directory);
    } catch (const qx::RuntimeError&) {
      // a failing mapping is shown as the directory that cannot be entered
    }
    if (mapped == kPathFileAccess) return true;
    lib::show_message(kNotADirectory, "");
    return false;
  }
  r = {};
  r.set_ah(0x3B);
  qx::rt::put_name(r, kept);
  qx::rt::dos_call(r);
  if (!lib::file_exists(without_trailing_backslashes(directory) + "\\" + shared().SETTINGS[9])) {
    lib::show_message(kProgramMissing, "");
    return false;
  }
  return true;
}

}  // namespace

int wp_record_count(Long file_length) {
  const double records = std::nearbyint(double(file_length) / double(kWpRecordBytes));
  return int(std::clamp(records, 0.0, double(kMaxWordProcessors)));
}

Text wp_setting_number(const Text& record) {
  Text digits = std::to_string(std::abs(word_at(record, kWpNumberAt)));
  return digits.substr(0, 3);
}

Text wp_program_file(const Text& record) {
  const int length = std::clamp(word_at(record, kWpProgramLengthAt), 0, int(kWpProgramBytes));
  return record.substr(kWpProgramAt, std::size_t(length));
}

int read_wp_list(const Text& file, WpList& list) {
  qx::Shared& v = shared();
  list.names.assign(1, kNoWordProcessor);
  return read_records(file, 0, [&](int, const Text& record) {
    v.WP_RECORD = record;
    list.names.push_back(without_trailing_spaces(record.substr(0, kWpNameBytes)));
  });
}

EntryPlace entry_place(int entry, int page_start) {
  const int row = kFirstListRow + (entry - page_start) / 2;
  return entry % 2 == 0 ? EntryPlace{row, 4, 3} : EntryPlace{row, 42, 41};
}

Text entry_text(const WpList& list, int entry, std::size_t width) {
  const Text& name = entry == 0 ? Text(kNoWordProcessor) : list.names.at(std::size_t(entry));
  return std::to_string(entry) + ". " + name.substr(0, width);
}

void run_word_processor_list(InstallState& s) {
  qx::Shared& v = shared();
  clear_screen();
  hide_cursor();
  s.wp_directory.clear();
  draw_list_screen();
  const Text file = v.FILE_PREFIX + kListFile;
  WpList list;
  for (;;) {
    if (lib::file_exists(file)) {
      const int error = load_list(file, list);
      if (error == 0) break;
      report_list_failure(error, file);
    }
    if (!list_dialog(s)) return;
  }
  int selection = 0;
  try {
    selection = std::max<int>(0, qx::make_int(qx::read_number(v.SETTINGS[5])));
  } catch (const qx::RuntimeError&) {
    selection = 0;  // a setting out of range starts at entry 0
  }
  ListScreen screen(s, list);
  if (!screen.choose(selection)) return go_back_from_list(s);
  for (;;) {
    lib::busy_box(1, v.ATTR_NORMAL);
    const int error = record_choice(file, selection);
    lib::close_window();
    if (error == 0) break;
    report_list_failure(error, file);
    if (!list_dialog(s)) return;
  }
  s.wp_result = kWpChosen;
  s.step = v.SETTINGS[5] == "0" ? 5 : 4;
}

void run_word_processor_directory(InstallState& s) {
  qx::Shared& v = shared();
  const int normal = v.ATTR_NORMAL;
  clear_screen();
  hide_cursor();
  header_band();
  lib::draw_box(8, 1, 22, 80, 1, normal);
  lib::print_at(char(195) + Text(78, char(196)) + char(180), 20, 1, normal);
  screen_footer(21);

  // Drive A is taken as there, B never: the word processor is on a hard disk or on A.
  bool present[26] = {true, false};
  lib::busy_box(1, normal);
  for (int d = 3; d <= 26; ++d) {
    Long free_bytes = 0, total_bytes = 0;
    present[d - 1] = lib::disk_info(d, free_bytes, total_bytes) == 0;
  }
  lib::close_window();
  Text listed, options = "capsCK=";
  for (int d = 0; d < 26; ++d) {
    if (!present[d]) continue;
    if (d >= 2) listed += Text(1, char('A' + d)) + " ";
    options += Text(1, char('A' + d)) + char('a' + d);
  }
  lib::print_at("Valid drives are: " + listed, 10, 24, normal);
  lib::print_at("Enter the letter of the drive that contains your word", 12, 14, normal);
  lib::print_at("processing program:", 13, 24, normal);

  const Text ending = v.KEY_ENTER + v.KEY_ESC;
  for (;;) {
    s.hard_drive.clear();
    Text keys = ending;
    int position = 1;
    lib::edit_field(s.hard_drive, "( 13, 45,1)", options, keys, position);
    hide_cursor();
    if (is_escape(keys)) {
      if (!abandon_on_ctrl_escape(s)) s.step = 3;
      return;
    }
    if (keys == v.KEY_ENTER && !s.hard_drive.empty()) break;
    lib::error_beep();
  }

  lib::print_at("Enter the path name to your word processing program:", 16, 15, normal);
  s.wp_directory = s.hard_drive + ":\\";
  int position = int(s.wp_directory.size()) + 1;
  for (;;) {
    Text keys = ending;
    lib::edit_field(s.wp_directory, "( 17, 20,39)", "capsFILES", keys, position);
    hide_cursor();
    if (keys == v.KEY_ENTER) {
      if (check_wp_directory(s.wp_directory)) break;
    } else if (is_escape(keys)) {
      if (!abandon_on_ctrl_escape(s)) s.step = 3;
      return;
    } else {
      lib::error_beep();
    }
  }
  s.wp_directory = without_trailing_backslashes(s.wp_directory);
  s.step = 5;
}

}  // namespace ins
