// qx_interview: a program of the package that asks the questions of a questionnaire and keeps
// the answers in an answer file. It reaches the library only through the export table, by
// number, as every program of the package does; docs/INTERVIEW.md follows its calls in order.
//
// Its top is the main menu. Questionnaires picks a questionnaire file from the questionnaire
// directory and Answers an answer set of it (or a new one); then the questions come one by one
// in key order, each answered in the field editor as its options say, and F10 saves. A set is
// held by this station while it is open, so another station can only look at it.
#include <algorithm>
#include <iterator>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "qx/call.h"
#include "qx/files.h"
#include "qx/number.h"
#include "qx/pc.h"
#include "qx/program.h"
#include "qx/shared.h"
#include "qx/values.h"
#include "tools/attribute_slots.h"

namespace {

using qx::Array;
using qx::Int;
using qx::Long;
using qx::Shared;
using qx::Text;

constexpr const char* kUsage = R"usage(usage: qx_interview [options]
Answers questionnaires and keeps the answers: the main menu, then Questionnaires (pick a
questionnaire), Answers (pick an answer set of it or name a new one), and the questions one
by one. In a question: PgUp and PgDn (or Up and Down) move between questions, Enter goes on,
F1 shows help, F10 saves, Esc leaves the questionnaire. Esc in the main menu ends the program.

The program runs in a directory of drive C: (the program directory), which holds the
settings file QX_SET.FIL that the installer writes (line 2 the questionnaire directory, line 3
the answer directory), the error file QX_ERR.FIL and the help file QX_HLP.hlp. Answers of
NAME.QTN are kept in NAME.ANS in the answer directory, through the record manager.

  --disk DIR            the host folder that is drive C: (default: QX_DRIVE_C, else the
                        current folder)
  --dir DOSDIR          the program directory, e.g. C:\QX30 (default: the root of C:)
  --questionnaires DOSDIR
                        the questionnaire directory, instead of the settings file's
  --answers DOSDIR      the answer directory, instead of the settings file's
  --mono                a monochrome adapter and its colours
)usage";

// Export numbers of the routines this program calls.
enum Export : int {
  kLoadQtn = 0,
  kEditField = 1,
  kParseMask = 2,
  kMapError = 4,
  kShowMessage = 5,
  kErrorBeep = 12,
  kFileExists = 14,
  kDrawBox = 15,
  kBlockGet = 16,
  kCurrentPath = 18,
  kHelpScreen = 19,
  kPrintAt = 22,
  kFindFile = 24,
  kDirFunction = 25,
  kSetVideo = 26,
  kWindowsInit = 30,
  kOpenWindow = 31,
  kCloseWindow = 32,
  kPickMenu = 34,
  kMainMenu = 35,
  kAnsFileOp = 36,
  kGetCa = 39,
  kGetRt = 40,
  kGetLnEn = 42,
  kGetDaEq = 46,
  kGetLen = 54,
  kStoreCtl = 78,
  kBlockRead = 80,
};

// Messages of the error file this program shows besides the ones MAP_ERROR gives.
enum Message : Int {
  kMsgNotQuestionnaire = 30,
  kMsgNoQuestionnaires = 150,
  kMsgNotInProgram = 151,
  kMsgSetInUse = 152,
  kMsgViewOnly = 153,
  kMsgAnswerFile = 154,
  kMsgSetExists = 155,
  kMsgNoQuestions = 156,
  kMsgBadOptions = 157,
  kMsgNoRecordManager = 158,
  kMsgBadSettings = 159,
};

// Help topics of the help file.
enum Topic : Int {
  kTopicQuestionnaires = 4,
  kTopicAnswers = 5,
  kTopicFieldEditing = 9,
  kTopicMaskedFields = 14,
  kTopicDateFields = 15,
};

// Answer-file operations and the record manager's statuses this program acts on.
enum AnswerOp : Int {
  kOpOpen = 0,
  kOpClose = 1,
  kOpNew = 2,
  kOpSave = 3,
  kOpRead = 5,
  kOpNext = 6,
  kOpFirst = 12,
  kOpUnlock = 14,
};
constexpr Int kStatusSetExists = 5, kStatusEndOfFile = 9, kStatusNoRecordManager = 20,
              kStatusInUse = 84;

constexpr Int kHighestKey = 500;        // keys of a questionnaire: 1 to 500
constexpr Int kHighestQuestion = 9999;  // question numbers an answer set can hold
constexpr Int kHighestValue = 999;
constexpr std::size_t kMostListed = 18;  // items of a pick list that fit the screen
constexpr Int kFieldRow = 12, kFieldColumn = 3, kMostLines = 10, kWidest = 76;
constexpr Int kStatusRow = 23, kKeysRow = 25;
constexpr long kLongestAnswer = 501;  // what an answer file keeps of one answer

struct Options {
  std::string disk;
  Text dir, questionnaires, answers;
  bool mono = false;
};

[[noreturn]] void usage_error(const std::string& message) {
  std::fprintf(stderr, "qx_interview: %s\n(qx_interview --help tells the options)\n",
               message.c_str());
  std::exit(2);
}

Options parse(const std::vector<std::string>& args) {
  Options o;
  const std::pair<const char*, std::string*> with_value[] = {
      {"--disk", &o.disk},
      {"--dir", &o.dir},
      {"--questionnaires", &o.questionnaires},
      {"--answers", &o.answers},
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--mono") {
      o.mono = true;
      continue;
    }
    const auto* option = std::find_if(std::begin(with_value), std::end(with_value),
                                      [&](const auto& w) { return args[i] == w.first; });
    if (option == std::end(with_value)) usage_error("unknown argument '" + args[i] + "'");
    if (i + 1 >= args.size()) usage_error(args[i] + " needs a value");
    *option->second = args[++i];
  }
  for (const Text* d : {&o.dir, &o.questionnaires, &o.answers})
    if (d->size() > 63) usage_error("a DOS directory has at most 63 characters: '" + *d + "'");
  return o;
}

// ---- Thin callers: every argument is the caller's variable, passed by reference. ----

void print_at(Text text, Int row, Int column, Int attribute) {
  Int page = 0;
  qx::call(kPrintAt, page, text, row, column, attribute);
}

void clear_rows(Int first, Int last, Int attribute) {
  for (Int row = first; row <= last; ++row) print_at(Text(80, ' '), row, 1, attribute);
}

void hide_cursor() {
  qx::pc::Registers r;  // int 10h 01h: a start line with bit 5 set hides the cursor
  r.set_ah(0x01);
  r.cx = 0x2000;
  qx::pc::interrupt(0x10, r);
}

void show_message(Int number, Text insert = "") {
  qx::call(kShowMessage, number, insert);
}

// A failure with a run-time error number: MAP_ERROR turns it into the message, shown with the
// name of the file or directory that failed.
void report_error(int error, const Text& name) {
  Int number = Int(error);
  Text for_map = name;
  qx::call(kMapError, number, for_map);
  show_message(number, name);
}

void beep() {
  qx::call(kErrorBeep);
}

Text digits(long n) {
  return std::to_string(n);
}

// A DOS service's status as the run-time error that the same failure raises in the language.
int error_of_dos_status(Int status) {
  switch (status) {
    case 256 + 2:
      return qx::err::kFileNotFound;
    case 256 + 3:
      return qx::err::kPathNotFound;
    case 256 + 5:
      return qx::err::kPathFileAccessError;
    case 256 + 15:
      return qx::err::kDeviceUnavailable;
    default:
      return (status >= 1 && status <= 12) || status == 255 ? qx::err::kDiskNotReady
                                                            : qx::err::kDeviceIoError;
  }
}

Text trimmed(Text t) {
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

Text without_trailing_backslashes(Text dir) {
  while (dir.size() > 1 && dir.back() == '\\' && dir[dir.size() - 2] != ':') dir.pop_back();
  return dir;
}

Text in_dir(const Text& dir, const Text& name) {
  Text d = without_trailing_backslashes(dir);
  if (!d.empty() && d.back() != '\\') d += '\\';
  return d + name;
}

bool is_directory(const Text& dir) {
  Text spec = without_trailing_backslashes(dir);
  if (spec.size() == 3 && spec[1] == ':') return true;  // a drive's root is always there
  spec += '\0';
  Text unused, name(13, ' ');
  Int attribute = 0x10, function = 1, status = 0;
  qx::call(kFindFile, unused, spec, attribute, name, function, status);
  return status == 0 && (attribute & 0x10) != 0;
}

// ---- Start-up ----

// The start-up duties: the shared variables, the display, the window store and the block store
// that the loader fills.
void start_up() {
  Shared& s = qx::shared();
  qx::set_start_up_values(s);
  s.DATAVEX_ON = -1;    // the edition with the database add-on reads every questionnaire
  s.IDLE_ON = 0;        // no idle time-out: a user may think over an answer as long as needed
  qx::pc::Registers r;  // int 21h 30h: the DOS version, major in AL
  r.set_ah(0x30);
  qx::pc::interrupt(0x21, r);
  s.DOS_MAJOR = r.al();

  // Bits 5-4 of the BIOS equipment word: 11b is a monochrome adapter.
  const bool colour = (qx::pc::peek16(0x40, 0x10) & 0x30) != 0x30;
  tools::fill_attribute_slots(s, colour);
  Int video = colour ? Int(-1) : Int(0xB000);  // no retrace wait on a colour adapter
  qx::call(kSetVideo, video);
  qx::call(kWindowsInit);

  // Store 1 keeps the text and option parts of the questions: blocks 1 to 2 x QTN_MAX.
  Int function = 1, store = 1, highest = Int(2 * s.QTN_MAX), result = 0;
  Long size = 200000;
  qx::call(kStoreCtl, function, store, size, highest, result);
  if (result != 0) throw qx::RuntimeError(qx::err::kOutOfMemory);
}

// The directories, from the settings file in the program directory unless the command line
// names them.
struct Directories {
  Text questionnaires, answers;
};

Directories find_directories(const Options& o) {
  Directories d{o.questionnaires, o.answers};
  if (!d.questionnaires.empty() && !d.answers.empty()) return d;
  Shared& s = qx::shared();
  const Text name = "QX_SET.FIL";
  Int number = 0, exists = 0;
  Text probe = name;
  qx::call(kFileExists, probe, exists);
  try {
    // Opening for binary access would make the file, so a missing one is a failure here.
    if (exists != 0) throw qx::RuntimeError(qx::err::kFileNotFound);
    number = qx::files::free_file_number();
    qx::files::OpenSpec spec;
    spec.mode = qx::files::Mode::Binary;
    if (s.DOS_MAJOR != 2) {
      spec.access = qx::files::Access::Read;
      spec.lock = qx::files::Lock::Shared;
    }
    qx::files::open(number, name, spec);
    // Nineteen settings of a directory or a word each are far less than this.
    const Long length = std::min<Long>(qx::files::lof(number), 8192);
    const Text bytes = qx::files::get_bytes(number, std::size_t(length), 1);
    qx::files::close(number);
    // The signature line 6, 8, 7, CR, LF; then each setting ends in CR, CR, LF.
    if (bytes.compare(0, 5, "\x06\x08\x07\r\n") == 0) {
      std::size_t at = 5;
      for (Int n = 1; n <= 19 && at < bytes.size(); ++n) {
        std::size_t end = bytes.find("\r\r\n", at);
        if (end == Text::npos) end = bytes.size();
        s.SETTINGS[n] = bytes.substr(at, end - at);
        at = end + 3;
      }
    } else {
      show_message(kMsgBadSettings, name);
    }
  } catch (const qx::RuntimeError& e) {
    if (number != 0 && qx::files::is_open(number)) qx::files::close(number);
    report_error(e.number(), name);
  }
  // Without settings the program directory serves for both.
  if (d.questionnaires.empty()) d.questionnaires = s.SETTINGS[1];
  if (d.answers.empty()) d.answers = s.SETTINGS[2];
  Text here;
  for (Text* dir : {&d.questionnaires, &d.answers})
    if (dir->empty()) {
      if (here.empty()) {
        Text path;
        qx::call(kCurrentPath, path);
        here = path;
      }
      *dir = here;
    }
  return d;
}

// ---- Pick lists ----

// A framed list in the middle of the screen; the screen under it comes back afterwards.
// Returns the item chosen (1 to count), 0 after Esc.
Int pick(const std::vector<Text>& names, const Text& title, Int topic) {
  std::size_t width = title.size() + 2;
  for (const Text& n : names) width = std::max(width, n.size() + 2);
  Int count = Int(names.size());
  Array<Text> items(1, count);
  Text letters;
  for (Int i = 1; i <= count; ++i) {
    items[i] = " " + names[i - 1];
    items[i].resize(width, ' ');
    letters += names[i - 1].empty() ? ' ' : names[i - 1][0];
  }
  Int top = Int(12 - (count + 1) / 2), left = Int(40 - (width + 2) / 2);
  Int bottom = Int(top + count + 1), right = Int(left + width + 1);
  Int attribute = 0, style = 0, status = 0;
  qx::call(kOpenWindow, attribute, style, top, left, bottom, right, status);
  Text exits, shown_title = title;
  Int selection = 1, mode = 1, help = topic;
  qx::call(kPickMenu, items, shown_title, letters, exits, top, left, bottom, right, selection,
           count, mode, help);
  qx::call(kCloseWindow, attribute, style, top, left, bottom, right, status);
  return selection;
}

// ---- A questionnaire and its questions ----

struct Questionnaire {
  Text path, name, title;               // C:\...\WILL.QTN, WILL, header line 3
  std::vector<Int> keys;                // the questions' keys in key order
  Array<Int> entry_of{1, kHighestKey};  // key: entry number
};

// The questionnaire files of a directory, sorted; an empty list after a message.
std::vector<Text> questionnaire_files(const Text& dir) {
  std::vector<Text> names;
  Text spec = in_dir(dir, "*.QTN") + '\0', unused;
  for (Int function = 1;; function = 2) {
    Text name(13, ' ');
    Int attribute = 0, status = 0;
    qx::call(kFindFile, unused, spec, attribute, name, function, status);
    if ((status == 274 || status == 258) && function == 1) {  // nothing matches
      if (is_directory(dir))
        show_message(kMsgNoQuestionnaires, dir);
      else
        report_error(qx::err::kPathNotFound, dir);
      return {};
    }
    if (status == 274) break;
    if (status != 0) {
      report_error(error_of_dos_status(status), dir);
      return {};
    }
    names.push_back(name.substr(0, name.find('\0')));
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool load(Questionnaire& q) {
  Int mode = 3, failed = 0, count = 0, ddef_count = 0, highest = 0;
  Text file = q.path, header_line_3, line_after_header;
  Array<Text> ddef_lines(1, 5);
  for (Int& e : q.entry_of) e = 0;  // the loader keeps what the index held
  qx::call(kLoadQtn, mode, file, q.entry_of, failed, count, header_line_3, ddef_lines,
           line_after_header, ddef_count, highest);
  hide_cursor();
  if (failed != 0) return false;  // the loader has said why
  q.title = header_line_3;
  q.keys.clear();
  for (Int k = 1; k <= kHighestKey; ++k)
    if (q.entry_of[k] >= 1 && q.entry_of[k] <= count) q.keys.push_back(k);
  if (q.keys.empty()) {
    show_message(kMsgNoQuestions);
    return false;
  }
  return true;
}

bool choose_questionnaire(const Text& dir, Questionnaire& q) {
  std::vector<Text> names = questionnaire_files(dir);
  if (names.empty()) return false;
  if (names.size() > kMostListed) names.resize(kMostListed);
  const Int chosen = pick(names, " Questionnaires ", kTopicQuestionnaires);
  if (chosen == 0) return false;
  // A load that fails part way has overwritten blocks of the questionnaire loaded before, so
  // that one is forgotten as well.
  q = Questionnaire{};
  q.path = in_dir(dir, names[chosen - 1]);
  q.name = names[chosen - 1].substr(0, names[chosen - 1].find('.'));
  if (load(q)) return true;
  q = Questionnaire{};
  return false;
}

// A block of store 1 as a text: the text part of entry i is block i, its option part block
// QTN_MAX + i.
Text text_part(Int entry) {
  Int number = entry, status = 0;
  Text text;
  qx::call(kBlockGet, number, text, status);  // up to 200 characters: what the screen shows
  return text;
}

Text option_part(Int entry) {
  Int length = 0, store = 1, block = Int(qx::shared().QTN_MAX + entry), result = 0;
  Text buffer;
  qx::call(kBlockRead, length, store, block, buffer, result);  // an empty buffer: the length
  if (result != 0 || length <= 0) return "";
  buffer.assign(std::size_t(length), ' ');
  qx::call(kBlockRead, length, store, block, buffer, result);
  return result == 0 ? buffer : Text();
}

// ---- The field of a question, from its options ----

struct Field {
  Text options, layout, hint;
  Int topic = kTopicFieldEditing;
};

// A mask as questionnaires write it (# @ * _ input positions, anything else shown as it is)
// in the editor's mask language, where literals stand in quotes.
Text editor_mask(const Text& mask) {
  if (mask.find_first_of("'\"") != Text::npos) return mask;  // already quoted by its author
  Text out, run;
  auto flush = [&] {
    if (!run.empty()) out += "'" + run + "'";
    run.clear();
  };
  for (char c : mask) {
    if (c == '#' || c == '@' || c == '*' || c == '_') {
      flush();
      out += c;
    } else {
      run += c;
    }
  }
  flush();
  return out;
}

// Rows of the given width from the field row on, holding at most `most` characters in all (the
// last row shorter when that ends inside it).
Text layout_of(Int lines, Int width, long most = kLongestAnswer) {
  Text layout = "(";
  for (Int n = 0; n < lines && most > 0; ++n) {
    const long length = std::min<long>(width, most);
    most -= length;
    if (n) layout += ",";
    layout += digits(kFieldRow + n) + "," + digits(kFieldColumn) + "," + digits(length);
  }
  return layout + ")";
}

// The editor's options, layout and a line of help for a question's option part, read with the
// option getters. A run-time error of a getter reaches the caller.
Field field_of(const Text& line) {
  Text opt = line, type, mask, order;
  qx::call(kGetRt, opt, type, mask, order);
  if (type.empty() && opt.find(":DA(") != Text::npos) {
    Text da_type = "NUMB", qualifier = "D", equation;
    qx::call(kGetDaEq, opt, da_type, qualifier, equation);
    if (da_type == "NUMB") type = "NUMB";
  }
  if (type.empty()) type = "ALNU";

  Text length_text;
  qx::call(kGetLen, opt, length_text);
  Int length = length_text.empty() ? Int(0) : qx::make_int(qx::read_number(length_text));
  Int mc = 0, lines = 0, lines_default = 1;
  Text en, en_default = "Y";
  qx::call(kGetLnEn, opt, mc, lines, en, lines_default, en_default);
  Text ca;
  qx::call(kGetCa, opt, ca);
  const bool capitals = ca == "U" || ca == "u";

  Field f;
  Text words, allowed;
  if (type == "NONE") {
    words = "NULL";
    f.hint = "Nothing to type here";
  } else if (type == "ALPH") {
    words = "ALPHA";
    allowed = " .,'-";
    f.hint = "Letters, blanks and . , ' -";
  } else if (type == "NUMB") {
    words = "NUMER";
    f.hint = "A number: digits and + - . ,";
  } else if (type == "DAT2" || type == "DAT4") {
    const Text o = order.empty() ? "U" : order;
    words = type == "DAT2" ? Text("DATE2") : "DATE4" + o;
    // The order names how the date is written; two-digit years share one mask.
    const Text year = type == "DAT2" ? "YY" : "YYYY";
    f.hint = "A date, " + (o == "I"   ? year + "-MM-DD"
                           : o == "E" ? "DD-MM-" + year
                                      : "MM-DD-" + year);
    f.topic = kTopicDateFields;
  } else if (type == "MASK") {
    words = "MASK=" + editor_mask(mask);
    f.hint = "Fill in the pattern " + mask;
    f.topic = kTopicMaskedFields;
  } else {
    words = "XASCII";
    f.hint = "Any text";
  }
  if (capitals) words = "CAPS " + words;
  if (!allowed.empty()) words += " CK=" + allowed;  // CK= takes the rest of the text
  f.options = words;

  if (type == "MASK" || type == "DAT2" || type == "DAT4") {
    // One row, at least as wide as the mask, which the editor counts from its elements.
    Text parse = type == "MASK"   ? "MASK=" + editor_mask(mask)
                 : type == "DAT2" ? Text("MASK=##'-'##'-'##")
                 : order == "I"   ? Text("MASK=####'-'##'-'##")
                                  : Text("MASK=##'-'##'-'####");
    Array<Text> elements(1, 56);
    Int inputs = 0, next = 0;
    qx::call(kParseMask, parse, elements, inputs, next);
    f.layout = layout_of(1, std::min<Int>(kWidest, std::max<Int>(Int(next - 1), length)));
  } else {
    if (length <= 0) length = 40;
    lines = std::clamp<Int>(lines, 1, kMostLines);
    const Int width = std::min<Int>(length, kWidest);
    if (lines == 1 && length > kWidest)
      lines = Int(std::min<int>(kMostLines, (length + kWidest - 1) / kWidest));
    f.layout = layout_of(lines, width);
    f.hint += ", up to " + digits(std::min<long>(long(width) * lines, kLongestAnswer)) +
              " characters";
  }
  return f;
}

// ---- The answer file and the set being answered ----

class AnswerSet {
 public:
  AnswerSet() {
    for (Int k = 1; k <= kHighestQuestion; ++k) slots_[k] = k <= kHighestKey ? k : Int(0);
  }

  Text file;  // C:\...\WILL.ANS
  Text name;  // 8 characters, as the answer file keeps it
  bool open = false, held = false, view_only = false;
  Array<Text> answers{1, kHighestKey};  // answers(k): the answer to the question of key k

  // One operation on the set (its name goes in and comes back), or on the file for opening.
  Int op(Int code, Int flag_a = 0, Int flag_b = 0) {
    Int status = 0;
    Text file_name = file;
    Text& text = code == kOpOpen ? file_name : name;
    qx::call(kAnsFileOp, code, flag_a, flag_b, text, answers, slots_, values_, status);
    return status;
  }

  // The names of the sets in the file, in key order; false after a message.
  bool list(std::vector<Text>& names) {
    names.clear();
    Text keep = name;
    for (Int code = kOpFirst;; code = kOpNext) {
      const Int status = op(code, 0, -1);  // key only: the names, not the sets
      if (status == kStatusEndOfFile) break;
      if (status != 0) {
        report(status);
        name = keep;
        return false;
      }
      names.push_back(name);
    }
    name = keep;
    return true;
  }

  void clear() {
    for (Text& a : answers) a.clear();
  }

  // The failure of an answer-file operation, as a message.
  void report(Int status) const {
    switch (status) {
      case kStatusInUse:
        show_message(kMsgSetInUse);
        break;
      case kStatusNoRecordManager:
        show_message(kMsgNoRecordManager);
        break;
      case 12:
        report_error(qx::err::kFileNotFound, file);
        break;
      case 18:
        report_error(qx::err::kDiskFull, file);
        break;
      default:
        show_message(kMsgAnswerFile, file + " status " + digits(status));
        break;
    }
  }

 private:
  Array<Int> slots_{1, kHighestQuestion};
  Array<Text> values_{1, kHighestValue};
};

bool open_answer_file(const Text& answers_dir, const Questionnaire& q, AnswerSet& set) {
  if (!is_directory(answers_dir)) {
    report_error(qx::err::kPathNotFound, without_trailing_backslashes(answers_dir));
    return false;
  }
  set.file = in_dir(answers_dir, q.name + ".ANS");
  const Int status = set.op(kOpOpen, 0, 8);  // created when it is not there yet
  if (status != 0) {
    set.report(status);
    return false;
  }
  set.open = true;
  return true;
}

void close_answer_file(AnswerSet& set) {
  if (set.held) set.op(kOpUnlock, -1);
  set.held = false;
  if (set.open) {
    const Int status = set.op(kOpClose);
    if (status != 0) set.report(status);
  }
  set.open = false;
}

// Reads the named set, held for this station; another station's set is read to be looked at.
bool read_set(AnswerSet& set) {
  set.clear();
  Int status = set.op(kOpRead, -1, 0);
  if (status == kStatusInUse) {
    show_message(kMsgSetInUse);
    set.clear();
    status = set.op(kOpRead, 0, 0);
    set.view_only = status == 0;
  } else {
    set.held = status == 0;
    set.view_only = false;
  }
  if (status != 0) {
    set.report(status);
    return false;
  }
  return true;
}

// The name of a new set, typed in a small box; "" after Esc.
Text ask_set_name() {
  const Shared& s = qx::shared();
  Int attribute = s.ATTR_BOX, style = 0, top = 10, left = 22, bottom = 14, right = 58, status = 0;
  qx::call(kOpenWindow, attribute, style, top, left, bottom, right, status);
  for (Int row = 11; row <= 13; ++row) print_at(Text(35, ' '), row, 23, s.ATTR_BOX);
  Int frame = 2;
  qx::call(kDrawBox, top, left, bottom, right, frame, attribute);
  print_at(" New answer set ", 10, 32, s.ATTR_MESSAGE);
  print_at("Name (1 to 8):", 12, 25, s.ATTR_BOX);
  Text value;
  for (;;) {
    Text layout = "(12,41,8)", options = "ALPNUM CAPS", exits = s.KEY_ENTER;
    Int position = 1;
    qx::call(kEditField, value, layout, options, exits, position);
    if (exits == s.KEY_ESC) {
      value.clear();
      break;
    }
    while (!value.empty() && value.back() == ' ') value.pop_back();
    if (exits == s.KEY_ENTER && !value.empty()) break;
    beep();
  }
  hide_cursor();
  qx::call(kCloseWindow, attribute, style, top, left, bottom, right, status);
  return value;
}

bool choose_set(AnswerSet& set) {
  std::vector<Text> names;
  if (!set.list(names)) return false;
  if (names.size() > kMostListed - 1) names.resize(kMostListed - 1);
  std::vector<Text> items{"New answer set"};
  for (const Text& n : names) items.push_back(n);
  const Int chosen = pick(items, " Answers ", kTopicAnswers);
  if (chosen == 0) return false;
  if (chosen > 1) {
    set.name = names[chosen - 2];
    return read_set(set);
  }
  set.name = ask_set_name();
  if (set.name.empty()) return false;
  set.clear();
  const Int status = set.op(kOpNew);  // a placeholder record, held
  if (status == kStatusSetExists) {
    show_message(kMsgSetExists, trimmed(set.name));
    return read_set(set);
  }
  if (status != 0) {
    set.report(status);
    return false;
  }
  set.held = true;
  set.view_only = false;
  return true;
}

// ---- Asking the questions ----

void draw_question(const Questionnaire& q, const AnswerSet& set, std::size_t index, const Field& f,
                   const Text& status_line) {
  const Shared& s = qx::shared();
  const Int key = q.keys[index];
  clear_rows(1, 25, s.ATTR_NORMAL);
  Text title = " " + q.name + ": " + q.title;
  title.resize(80, ' ');
  print_at(title, 1, 1, s.ATTR_INVERSE);
  Text where = " Answer set " + trimmed(set.name) + (set.view_only ? "  (view only)" : "") +
               "   Question " + digits(long(index) + 1) + " of " + digits(long(q.keys.size())) +
               "  (key " + digits(key) + ")";
  print_at(where, 3, 1, s.ATTR_BRIGHT);

  // The question's text part, wrapped at blanks over up to five rows.
  Text text = text_part(q.entry_of[key]);
  Int row = 5;
  while (!text.empty() && row <= 9) {
    std::size_t cut = text.size();
    if (cut > std::size_t(kWidest)) {
      cut = text.rfind(' ', std::size_t(kWidest));
      if (cut == Text::npos || cut == 0) cut = std::size_t(kWidest);
    }
    print_at(text.substr(0, cut), row++, kFieldColumn, s.ATTR_NORMAL);
    text.erase(0, cut);
    while (!text.empty() && text[0] == ' ') text.erase(0, 1);
  }
  print_at(f.hint, 10, kFieldColumn, s.ATTR_NORMAL);
  if (!status_line.empty()) print_at(status_line, kStatusRow, kFieldColumn, s.ATTR_BRIGHT);
  Text keys = set.view_only ? " PgUp/PgDn question   Enter next   F1 help   Esc leave (view only)"
                            : " PgUp/PgDn question   Enter next   F1 help   F10 save   Esc leave";
  keys.resize(80, ' ');
  print_at(keys, kKeysRow, 1, s.ATTR_STATUS);
}

// Saves the set; false after a message.
bool save(AnswerSet& set) {
  if (set.view_only) {
    show_message(kMsgViewOnly);
    return false;
  }
  const Int status = set.op(kOpSave);
  if (status != 0) {
    set.report(status);
    return false;
  }
  return true;
}

void interview(const Questionnaire& q, AnswerSet& set) {
  const Shared& s = qx::shared();
  std::size_t index = 0;
  bool changed = false;
  Text status_line = set.view_only ? "Held at another station: shown, not saved" : "";
  for (;;) {
    const Int key = q.keys[index];
    Field f;
    try {
      f = field_of(option_part(q.entry_of[key]));
    } catch (const qx::RuntimeError& e) {
      show_message(kMsgBadOptions, qx::write_number(key));
      f = Field{"XASCII", layout_of(1, 60),
                "Any text (options faulty: run-time error " + digits(e.number()) + ")",
                kTopicFieldEditing};
    }
    draw_question(q, set, index, f, status_line);
    status_line.clear();

    // Looking only: nothing can be typed into a free-form field, and a masked one keeps nothing.
    Text value = set.answers[key], layout = f.layout,
         options = set.view_only ? "NULL " + f.options : f.options;
    Text exits = s.KEY_ENTER + s.KEY_PGUP + s.KEY_PGDN + s.KEY_F1 + s.KEY_F10;
    if (set.view_only) exits += s.KEY_UP + s.KEY_DOWN;
    Int position = 1;
    qx::call(kEditField, value, layout, options, exits, position);
    hide_cursor();
    if (!set.view_only && value != set.answers[key]) {
      set.answers[key] = value;
      changed = true;
    }

    const bool back = exits == s.KEY_PGUP || exits == s.KEY_UP;
    const bool on = exits == s.KEY_PGDN || exits == s.KEY_DOWN || exits == s.KEY_ENTER;
    if (back || on) {
      if (back && index > 0)
        --index;
      else if (on && index + 1 < q.keys.size())
        ++index;
      else
        beep();  // before the first or past the last question
    } else if (exits == s.KEY_F1) {
      Int topic = f.topic;
      qx::call(kHelpScreen, topic);
    } else if (exits == s.KEY_F10) {
      if (save(set)) {
        changed = false;
        status_line = "Saved: " + trimmed(set.name) + " in " + set.file;
      }
    } else if (exits == s.KEY_ESC) {
      if (!changed) return;
      const Int answer = pick({"Yes", "No"}, " Save the answers? ", kTopicAnswers);
      if (answer == 2) return;
      if (answer == 1 && save(set)) return;
    }
    // Any other key the editor ended on (a letter inside an exit key's text): the same question.
  }
}

// ---- The main menu ----

void draw_menu_screen(const Text& qdir, const Text& adir, const Questionnaire& q) {
  const Shared& s = qx::shared();
  clear_rows(1, 25, s.ATTR_NORMAL);
  Text title = " Interview: answering questionnaires";
  title.resize(80, ' ');
  print_at(title, 1, 1, s.ATTR_INVERSE);
  print_at("Questionnaire directory  " + qdir, 4, 26, s.ATTR_NORMAL);
  print_at("Answer directory         " + adir, 5, 26, s.ATTR_NORMAL);
  if (!q.path.empty()) print_at("Questionnaire            " + q.path, 7, 26, s.ATTR_BRIGHT);
  Text keys = " Q questionnaires   A answers   Ctrl+letter too   F1 help   Esc end";
  keys.resize(80, ' ');
  print_at(keys, kKeysRow, 1, s.ATTR_STATUS);
}

// The questionnaire's answers: a set chosen, answered, and the file closed again.
void answer(const Text& adir, const Questionnaire& q) {
  AnswerSet set;
  if (!open_answer_file(adir, q, set)) return;
  if (choose_set(set)) interview(q, set);
  close_answer_file(set);
}

int run(const Options& o) {
  Shared& s = qx::shared();
  start_up();
  if (!o.dir.empty()) {
    Text unused, path = o.dir;
    Int function = 2, drive = 0, status = 0;
    if (path.size() >= 2 && path[1] == ':') {
      drive = Int(std::toupper(static_cast<unsigned char>(path[0])) - 'A' + 1);
      path.erase(0, 2);
    }
    path += '\0';
    qx::call(kDirFunction, unused, function, drive, path, status);
    if (status != 0) report_error(error_of_dos_status(status), o.dir);
  }
  const Directories d = find_directories(o);
  Questionnaire q;
  s.CURRENT_PART = 0;
  for (;;) {
    draw_menu_screen(d.questionnaires, d.answers, q);
    Text exits, key;
    Int result = 0;
    qx::call(kMainMenu, exits, key, result);
    if (result == 0) {
      if (key == s.KEY_ESC) return 0;
      continue;
    }
    const Text choice = s.MENU_CHOICE;
    if (choice == s.KEY_ESC) return 0;
    if (choice == "1" || choice == "7") {
      s.CURRENT_PART = 1;
      if (choose_questionnaire(d.questionnaires, q)) answer(d.answers, q);
    } else if (choice == "2" || choice == "8") {
      s.CURRENT_PART = 2;
      if (!q.path.empty() || choose_questionnaire(d.questionnaires, q)) answer(d.answers, q);
    } else if (choice == "3" || choice == "9") {
      show_message(kMsgNotInProgram, "form templates");
    } else if (choice == "4" || choice == "10") {
      show_message(kMsgNotInProgram, "complete documents");
    } else if (choice == "6") {
      show_message(kMsgNotInProgram, "word processor");
    } else {
      s.CURRENT_PART = 0;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  qx::ProgramInfo info{"qx_interview", kUsage};
  // The program's own arguments are checked before the terminal is taken over.
  info.check_arguments = [](const std::vector<std::string>& args) { parse(args); };
  const Options o = parse(qx::start_program(argc, argv, info));
  qx::pc::Settings settings = qx::pc::settings();
  settings.record_manager = true;  // the answer files live in the record manager
  if (o.mono) settings.adapter = qx::pc::Adapter::Monochrome;
  if (!o.disk.empty() || !settings.drives.count('C'))
    settings.drives['C'] = qx::pc::DriveSpec{{o.disk.empty() ? "." : o.disk}, false};
  qx::pc::reset(settings);  // the console stays

  int status = 0;
  try {
    status = run(o);
  } catch (const qx::RuntimeError& e) {
    // An error no step expected: reported the way the package's programs report one, then the end.
    try {
      report_error(e.number(), "");
    } catch (const qx::RuntimeError&) {
      // the message itself failed: the line below still tells
    }
    qx::end_console();  // the line below goes to the terminal as it was
    std::fprintf(stderr, "qx_interview: run-time error %d (%s)\n", e.number(),
                 qx::runtime_error_text(e.number()));
    return 1;
  }
  return status;
}
