// The help viewer over the help file QX_HLP.hlp: one 1,872-byte record per screen, either a
// page of a topic chained to its neighbours or an index page on which a bar picks one of 47
// topics. The file is opened for each page and closed before the page is shown, so it is
// never open while the user reads.
//
// Record layout: title (28 bytes), body (22 lines of 80), footer (80), then the previous and
// next record numbers as 16-bit signed little-endian words; both 0 marks an index page.
//
// Every run-time error of the viewer's own work (a record that cannot be read, a link to
// record 0 or below) ends it with message 137, and the screen comes back as it was.
#include "qx/routines/help.h"

#include <array>

#include "qx/files.h"
#include "qx/number.h"
#include "qx/routines/messages.h"
#include "qx/routines/screen.h"
#include "qx/routines/services.h"
#include "qx/routines/windows.h"
#include "qx/shared.h"
#include "run/USUBS/menus_dialog.h"
#include "run/frame/export.h"

namespace qx {

namespace {

using dialog::is_key;
using dialog::print;

// The record each topic starts at, topic 1 first.
constexpr std::array<Int, 47> kTopicRecords{
    78, 7, 56, 54, 52, 61, 59, 58, 76, 69, 29, 88, 91, 94, 26, 22, 80, 81, 23, 12, 16, 10, 2, 24,
    83, 4, 42, 47, 48, 39, 38, 49, 25, 77, 6,  71, 87, 62, 72, 95, 20, 89, 84, 31, 30, 34, 79};
constexpr Int kTopics = Int(kTopicRecords.size());
constexpr Int kDefaultTopic = 23;
constexpr Int kHelpFailedMessage = 137;
constexpr const char* kHelpFile = "QX_HLP.hlp";

constexpr std::size_t kRecordBytes = 1872;
constexpr std::size_t kTitleBytes = 28;
constexpr std::size_t kBodyOffset = 28, kBodyBytes = 1760;
constexpr std::size_t kFooterOffset = 1788, kFooterBytes = 80;
constexpr std::size_t kPreviousOffset = 1868, kNextOffset = 1870;

// Index layout: three columns of 16 topics, each with a bar 23 cells wide.
constexpr Int kIndexRows = 16, kIndexTopRow = 6, kIndexLeftColumn = 6, kIndexColumnStep = 24;
constexpr Int kBarCells = 23;

struct Page {
  Text title, body, footer;
  Int previous = 0, next = 0;
  bool is_index() const { return previous == 0 && next == 0; }
};

// Reads one record, or nothing when the file holds no complete record of that number.
bool read_page(Int record, Page& page) {
  // Record 0 would read the next record; it is no record of the file.
  if (record < 1) throw RuntimeError(err::kBadRecordNumber);
  bool complete = false;
  const Text data = dialog::read_record(kHelpFile, kRecordBytes, record, complete);
  if (!complete) return false;
  page.title = data.substr(0, kTitleBytes);
  page.body = data.substr(kBodyOffset, kBodyBytes);
  page.footer = data.substr(kFooterOffset, kFooterBytes);
  page.previous = Int(dialog::word_at(data, kPreviousOffset));
  page.next = Int(dialog::word_at(data, kNextOffset));
  return true;
}

void draw_page(const Page& page, Int record) {
  const Shared& s = shared();
  print(page.body, 2, 1, s.ATTR_NORMAL);
  print(page.footer, 25, 1, s.ATTR_MESSAGE_ALT);
  Int frame = s.COLOUR_DISPLAY == 0 ? s.ATTR_NORMAL : s.ATTR_BRIGHT;
  Int top = 1, left = 1, bottom = 24, right = 80, style = 1;
  DRAW_BOX(top, left, bottom, right, style, frame);

  const Text number_tab = " HELP SCREEN" + write_number(record) + " ";
  const Text gap(number_tab.size() + 2, ' ');
  print(char(180) + gap + char(195), 1, 6, frame);
  print(gap, 1, 7, frame);
  print(number_tab, 1, 8, s.ATTR_BRIGHT);

  const std::size_t end = page.title.find_last_not_of(' ');
  const Text title_tab = " " + page.title.substr(0, end == Text::npos ? 0 : end + 1) + " ";
  const Int x = Int(72 - Int(title_tab.size()));
  print(Text(1, char(180)), 1, x, frame);
  print(Text(title_tab.size() + 2, ' '), 1, Int(x + 1), s.ATTR_NORMAL);
  print(Text(1, char(195)), 1, Int(x + Int(title_tab.size()) + 3), frame);
  print(title_tab, 1, Int(x + 2), s.ATTR_BRIGHT);
}

void set_bar(Int position, Int attribute) {
  Int page = 0, row = Int(kIndexTopRow + (position - 1) % kIndexRows);
  Int column = Int(kIndexLeftColumn + kIndexColumnStep * ((position - 1) / kIndexRows));
  Int count = kBarCells;
  SET_ATTR(page, row, column, attribute, count);
}

// What the user asked for on a page: another record, or leaving the viewer.
struct Choice {
  bool leave;
  Int record;
};

Choice topic_page_keys(const Page& page) {
  const Shared& s = shared();
  if (page.next > 1) print("more...", 23, 70, s.ATTR_BRIGHT);
  if (page.previous > 1) print("...more", 2, 5, s.ATTR_BRIGHT);
  for (;;) {
    Text key;
    WAIT_KEY(key);
    if (is_key(key, s.KEY_F1) || is_key(key, s.KEY_PGDN))
      return page.next == 0 ? Choice{true, 0} : Choice{false, page.next};
    if (is_key(key, s.KEY_PGUP))
      return page.previous == 0 ? Choice{true, 0} : Choice{false, page.previous};
    if (is_key(key, s.KEY_ESC)) return Choice{true, 0};
  }
}

Choice index_page_keys(Int& position) {
  const Shared& s = shared();
  if (s.DATAVEX_ON != 0) print("DATAVEX", 3, 9, s.ATTR_BRIGHT);
  print("Release: " + s.VERSION.substr(0, 4) + " 10-27-1989", 3, 50, s.ATTR_BRIGHT);
  for (;;) {
    set_bar(position, s.ATTR_INVERSE);
    Text key;
    WAIT_KEY(key);
    set_bar(position, s.ATTR_NORMAL);
    if (is_key(key, s.KEY_ESC) || is_key(key, s.KEY_PGUP)) return Choice{true, 0};
    if (is_key(key, s.KEY_F1) || is_key(key, s.KEY_ENTER) || is_key(key, s.KEY_PGDN))
      return Choice{false, kTopicRecords[std::size_t(position - 1)]};
    if (is_key(key, s.KEY_UP)) {
      if (position == 1)
        ERROR_BEEP();
      else
        --position;
    } else if (is_key(key, s.KEY_DOWN) || key == " ") {
      if (position == kTopics)
        ERROR_BEEP();
      else
        ++position;
    } else if (is_key(key, s.KEY_LEFT)) {
      if (position == 1)
        ERROR_BEEP();
      else
        position = position - kIndexRows < 1 ? Int(1) : Int(position - kIndexRows);
    } else if (is_key(key, s.KEY_RIGHT)) {
      if (position == kTopics)
        ERROR_BEEP();
      else
        position = position + kIndexRows > kTopics ? kTopics : Int(position + kIndexRows);
    } else if (is_key(key, s.KEY_HOME) || is_key(key, s.KEY_CTRL_HOME) ||
               is_key(key, s.KEY_CTRL_PGUP)) {
      position = 1;
    } else if (is_key(key, s.KEY_END) || is_key(key, s.KEY_CTRL_END) ||
               is_key(key, s.KEY_CTRL_PGDN)) {
      position = kTopics;
    } else {
      ERROR_BEEP();
    }
  }
}

void show_failure() {
  Int number = kHelpFailedMessage;
  Text insert;
  SHOW_MESSAGE(number, insert);
}

// Pages until the user leaves; a failure shows message 137 and leaves.
void view(Int record, Int position, bool read_error) {
  for (;;) {
    Text name = kHelpFile;
    Int status = 0;
    FILE_EXISTS(name, status);
    if (status != 0) return show_failure();
    Page page;
    bool complete = false;
    try {
      complete = read_page(record, page);
    } catch (const RuntimeError&) {
      read_error = true;
    }
    if (!complete || read_error) return show_failure();
    draw_page(page, record);
    const Choice choice = page.is_index() ? index_page_keys(position) : topic_page_keys(page);
    if (choice.leave) return;
    record = choice.record;
  }
}

}  // namespace

namespace dialog {

files::OpenSpec read_only_spec(files::Mode mode, files::Lock lock) {
  files::OpenSpec spec;
  spec.mode = mode;
  if (shared().DOS_MAJOR != 2) {
    spec.access = files::Access::Read;
    spec.lock = lock;
  }
  return spec;
}

Text read_record(const char* name, std::size_t record_length, Long record, bool& complete) {
  files::OpenSpec spec = read_only_spec(files::Mode::Random, files::Lock::Shared);
  spec.record_length = record_length;
  const Int number = files::free_file_number();
  files::open(number, name, spec);
  Text data;
  try {
    data = files::get(number, record);
    complete = !files::eof(number);
  } catch (const RuntimeError&) {
    files::close(number);
    throw;
  }
  files::close(number);
  return data;
}

}  // namespace dialog

void HELP_SCREEN(Int& topic) {
  dialog::hide_cursor();
  if (topic == 0 || topic > kTopics) topic = kDefaultTopic;
  // A negative topic has no record; the read then fails and the viewer says so.
  const bool known = topic >= 1;
  const Int record = known ? kTopicRecords[std::size_t(topic - 1)] : Int(0);
  const Int position = topic;

  dialog::Window window(shared().ATTR_NORMAL, 1, 1, 25, 80);
  try {
    view(record, position, !known);
  } catch (const RuntimeError&) {
    // The message itself could not be shown (a damaged error file); leave all the same.
  }
  topic = 0;
  window.close();
}
QX_EXPORT(19, HELP_SCREEN);

}  // namespace qx
