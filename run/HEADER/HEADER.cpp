// The questionnaire loader: LOAD_QTN reads a questionnaire file's signature and header lines,
// indexes its entries by key and, in full mode, keeps each definition line's text and option
// parts in store 1 of the block store while a busy box shows the progress.
//
// Design notes.
// 1. Every run-time error while a load runs goes to the module's own handler: the number is
//    kept in ERR_CODE, shown through MAP_ERROR and SHOW_MESSAGE, and LOAD_FAILED is set. The
//    load then goes on with its next step and stops at the next check of LOAD_FAILED (after
//    the open, after the signature, at the top of the DDEF loop and of the entry loop), so a
//    load can show more than one message before it gives up.
// 2. A step whose read failed goes on with an empty line, never with the line read before, so
//    no entry is ever indexed or stored with another entry's key or text.
// 3. File number 2 is closed at the end of every load that opened it, however the load ends;
//    a number 2 the caller already had open is refused (error 55) and left to the caller.
// 4. The busy box is closed only when it got a window of its own, so a full window stack never
//    loses the caller's innermost window.
#include "qx/routines/questionnaire.h"

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "qx/files.h"
#include "qx/number.h"
#include "qx/routines/QTNPARSE.h"
#include "qx/routines/menus.h"
#include "qx/routines/messages.h"
#include "qx/routines/services.h"
#include "qx/routines/windows.h"
#include "qx/shared.h"
#include "run/QTNPARSE/scan.h"
#include "run/USUBS/menus_dialog.h"
#include "run/frame/export.h"
#include "run/frame/module_state.h"

namespace qx {

namespace {

struct HeaderState {
  int ERR_CODE = 0;          // the last run-time error the handler caught
  bool LOAD_FAILED = false;  // the load must stop at its next check
};
frame::ModuleState<HeaderState> state;

constexpr Int kFileNumber = 2;
constexpr std::size_t kBufferBytes = 256;
constexpr Int kHeaderOnly = 1, kFullLoad = 3;
constexpr Int kLowestKey = 1, kHighestKey = 500;  // fixed, whatever QTN_MAX says
constexpr Int kCountUnknown = 500;                // the percentage's base without a count
constexpr Int kMaxDdefLines = 5;
constexpr Int kLoadingCode = 9;
constexpr Int kProgressRow = 14, kProgressColumn = 39;
constexpr Int kNotAQuestionnaire = 30, kStoreFailed = 95;
constexpr std::string_view kSignature = "Quillistrander Questionnaire V";
constexpr std::string_view kOrdinaryMark = "n";  // what ordinary questionnaires add after "V"
constexpr std::string_view kCountCode = "QTNS(";
constexpr std::string_view kDdefStart = "DDEF:";
constexpr std::string_view kDatabaseStart = "DBAS";

// The handler: the error becomes a message, and the load is marked failed. A message that
// cannot be shown (a damaged error file) fails the load all the same.
void handle(const RuntimeError& e) {
  state->ERR_CODE = e.number();
  state->LOAD_FAILED = true;
  try {
    Int number = Int(e.number());
    Text name;
    MAP_ERROR(number, name);
    Text insert;
    SHOW_MESSAGE(number, insert);
  } catch (const RuntimeError&) {
  }
}

// Runs one step of the load with the handler armed.
template <class Step>
void step(Step&& body) {
  try {
    body();
  } catch (const RuntimeError& e) {
    handle(e);
  }
}

// Shows one of the loader's own messages and marks the load failed.
void refuse(Int message, Text insert = {}) {
  state->LOAD_FAILED = true;
  step([&] { SHOW_MESSAGE(message, insert); });
}

bool failed() {
  return state->LOAD_FAILED;
}

// The signature line's text after its first byte, upper case, as a questionnaire must hold it.
Text expected_signature(bool datavex) {
  Text expected = qtnparse::ucase(kSignature.substr(1));
  if (!datavex) expected += qtnparse::ucase(kOrdinaryMark);
  return expected;
}

// The count that line 2 announces: the number after "QTNS(" up to ")", 0 without one.
Int announced_count(const Text& line) {
  const std::size_t at = line.find(kCountCode);
  if (at == Text::npos) return 0;
  return qtnparse::whole_number(qtnparse::paren_value(line, at + kCountCode.size()));
}

// One load from the open to the close; the caller's arguments by reference.
class Load {
 public:
  Load(Int mode, const Text& file_name, Array<Int>& key_index, Int& count, Text& header_line_3,
       Array<Text>& ddef_lines, Text& line_after_header, Int& ddef_count, Int& highest_key)
      : mode_(mode),
        file_name_(file_name),
        key_index_(key_index),
        count_(count),
        header_line_3_(header_line_3),
        ddef_lines_(ddef_lines),
        line_after_header_(line_after_header),
        ddef_count_(ddef_count),
        highest_key_(highest_key) {}

  // Whatever ends the load (a key wait that can never be answered included), the busy box
  // goes and file number 2 is closed.
  ~Load() {
    try {
      close_busy_box();
      close_file();
    } catch (...) {
    }
  }
  Load(const Load&) = delete;
  Load& operator=(const Load&) = delete;

  void run() {
    open();
    if (!failed()) read_header();
    if (mode_ != kHeaderOnly && !failed()) read_entries();
    close_file();
  }

 private:
  void open() {
    // Other programs may read the file too, but none may change it under the load.
    files::OpenSpec spec = dialog::read_only_spec(files::Mode::Input, files::Lock::LockWrite);
    spec.buffer_size = kBufferBytes;
    step([&] {
      files::open(kFileNumber, file_name_, spec);
      opened_ = true;
    });
  }

  void close_file() {
    if (!opened_) return;
    opened_ = false;
    step([&] { files::close(kFileNumber); });
  }

  // A line of the file into a text the load keeps, so that the entries' lines reuse its room;
  // "" when it cannot be read (the handler has then spoken).
  void read_line(Text& line) {
    bool read = false;
    step([&] {
      files::line_input_into(kFileNumber, line);
      read = true;
    });
    if (!read) line.clear();
  }
  Text read_line() {
    Text line;
    read_line(line);
    return line;
  }

  bool at_end() {
    bool end = true;
    step([&] { end = files::eof(kFileNumber); });
    return end;
  }

  void read_header() {
    const Shared& s = shared();
    Text first;
    step([&] { first = files::input_bytes(kFileNumber, 1); });
    if (first != "Q") return refuse(kNotAQuestionnaire);
    const Text rest = qtnparse::ucase(read_line());
    if (rest.find(expected_signature(s.DATAVEX_ON != 0)) == Text::npos)
      return refuse(kNotAQuestionnaire);

    const Text count_line = read_line();
    Int count = 0;
    step([&] { count = announced_count(count_line); });
    count_ = count > s.QTN_MAX ? s.QTN_MAX : count;

    header_line_3_ = read_line();
    Text work = read_line();
    ddefs_ = 0;
    ddef_count_ = 0;
    if (s.DATAVEX_ON != 0) {
      while (!failed() && work.starts_with(kDdefStart) && ddefs_ < kMaxDdefLines) {
        const Int n = ++ddefs_;
        ddef_count_ = n;
        GET_RN(work, names_[std::size_t(n)]);
        GET_MC_TEXT(work, keys_[std::size_t(n)]);
        key_text_ = keys_[std::size_t(n)];
        step([&] { ddef_lines_[n] = work; });
        work = read_line();
      }
    }
    line_after_header_ = std::move(work);
  }

  void read_entries() {
    const Shared& s = shared();
    if (mode_ == kFullLoad) open_busy_box();
    if (count_ == 0) count_ = kCountUnknown;
    // Entries are numbered from 1 in file order; every line that is not a valid key is an entry
    // of its own without a definition line.
    Int entry = 1;
    for (; !failed() && !at_end() && entry <= s.QTN_MAX; ++entry) {
      if (mode_ == kFullLoad) show_progress(entry);
      read_line(line_);
      Int key = 0;
      step([&] { key = qtnparse::whole_number(line_); });
      if (key < kLowestKey || key > kHighestKey) continue;
      step([&] { key_index_[key] = entry; });
      if (key > highest_key_) highest_key_ = key;
      read_line(line_);
      if (mode_ == kFullLoad) store(entry, line_);
    }
    count_ = Int(entry - 1);
    close_busy_box();
  }

  void open_busy_box() {
    const int depth = dialog::window_depth();
    Int code = kLoadingCode, attribute = shared().ATTR_BOX;
    step([&] { BUSY_BOX(code, attribute); });
    busy_box_ = dialog::window_depth() > depth;
  }

  void close_busy_box() {
    if (!busy_box_) return;
    busy_box_ = false;
    Int attribute = 0, style = 0, top = 0, left = 0, bottom = 0, right = 0, status = 0;
    step([&] { CLOSE_WINDOW(attribute, style, top, left, bottom, right, status); });
  }

  // The share of the announced count read so far, at least 1 percent. A count line far below
  // the entries gives more than 100 percent, never a number too large to show.
  void show_progress(Int entry) {
    const double share = 100.0 * entry / count_;
    const long percent = share < 1.0 ? 1L : long(make_long(share));
    // The signed number text of a whole number, written here without a trip through the
    // floating-point formatting; it is made again only when the percentage changes, as it does
    // about once in five entries of a full questionnaire, and printed for every entry.
    if (percent != progress_percent_ || progress_text_.empty()) {
      progress_percent_ = percent;
      progress_text_ = " " + std::to_string(percent) + "%  ";
    }
    step([&] {
      Int page = 0, row = kProgressRow, column = kProgressColumn, attribute = shared().ATTR_BOX;
      PRINT_AT(page, progress_text_, row, column, attribute);
    });
  }

  void store(Int entry, const Text& definition) {
    const Shared& s = shared();
    const std::size_t at = definition.find(s.QTN_SEP);
    // The two parts go into texts the load keeps, whose room serves every entry.
    Text& text = text_;
    Text& options = options_;
    text.assign(definition, 0, at);
    if (at == Text::npos)
      options.clear();
    else
      options.assign(definition, at + s.QTN_SEP.size());
    if (!put(entry, text)) return;
    if (std::string_view(options).starts_with(kDatabaseStart)) step([&] { complete_key(options); });
    Int block = 0;
    bool numbered = false;
    step([&] {
      block = make_int(double(s.QTN_MAX) + entry);  // a 16-bit block number, as the store takes
      numbered = true;
    });
    if (numbered) put(block, options);
  }

  // Writes a block of store 1; a refusal is shown with the block store's result code.
  bool put(Int block, Text& text) {
    Int result = 0;
    bool written = false;
    step([&] {
      BLOCK_PUT(block, text, result);
      written = true;
    });
    if (!written) return false;
    if (result == 0) return true;
    dialog::hide_cursor();
    refuse(kStoreFailed, "store" + Text(" error") + write_number(result));
    return false;
  }

  // A database question without a key gets the key of the DDEF line whose ":RN" its ":FL"
  // names, placed before its ":LEN(". Without a match the key text held last is used again.
  void complete_key(Text& options) {
    if (options.find(":KY") != Text::npos) return;
    Text field;
    GET_FL(options, field);
    for (Int n = 1; n <= ddefs_; ++n)
      if (field == names_[std::size_t(n)]) key_text_ = keys_[std::size_t(n)];
    const std::size_t at = options.find(":LEN(");
    if (at == Text::npos) throw RuntimeError(err::kIllegalFunctionCall);
    const Text key = ":KY(" + key_text_ + ")";
    if (options.size() + key.size() > kMaxTextLength) throw RuntimeError(err::kOutOfStringSpace);
    options.insert(at, key);
  }

  const Int mode_;
  const Text& file_name_;
  Array<Int>& key_index_;
  Int& count_;
  Text& header_line_3_;
  Array<Text>& ddef_lines_;
  Text& line_after_header_;
  Int& ddef_count_;
  Int& highest_key_;

  bool opened_ = false;
  bool busy_box_ = false;
  // The ":RN" and ":MC" values of DDEF lines 1 to 5, and the key text a DBAS line gets.
  Int ddefs_ = 0;
  std::array<Text, kMaxDdefLines + 1> names_{}, keys_{};
  Text key_text_;
  // The line just read and a definition line's two parts.
  Text line_, text_, options_;
  // The percentage last shown and its text.
  long progress_percent_ = 0;
  Text progress_text_;
};

}  // namespace

void LOAD_QTN(Int& mode, Text& file_name, Array<Int>& key_index, Int& failed, Int& count,
              Text& header_line_3, Array<Text>& ddef_lines, Text& line_after_header,
              Int& ddef_count, Int& highest_key) {
  failed = 0;
  header_line_3.clear();
  state->LOAD_FAILED = false;
  {
    Load load(mode, file_name, key_index, count, header_line_3, ddef_lines, line_after_header,
              ddef_count, highest_key);
    load.run();
  }
  if (state->LOAD_FAILED) failed = -1;
}
QX_EXPORT(0, LOAD_QTN);

}  // namespace qx
