// qx_qtn: a questionnaire checker for the people who write questionnaires.
//
//   qx_qtn check [--datavex | --no-datavex] FILE
//   qx_qtn show  [--datavex | --no-datavex] FILE
//
// `check` reads the file on the host and reports, by line number, what the loader would refuse
// or silently drop, and options that the line-option getters would read otherwise than the
// author probably meant. `show` loads the file with LOAD_QTN in full mode on a machine of its
// own (no terminal needed) and prints the key index and every entry's text and option parts.
// Exit status: 0 nothing found (show: loaded), 1 problems found (show: the loader refused it),
// 2 the file or the arguments cannot be used.
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "pc/console/cp437.h"
#include "qx/files.h"
#include "qx/number.h"
#include "qx/pc.h"
#include "qx/run.h"

namespace {

namespace fs = std::filesystem;
using qx::Int;
using qx::Text;

constexpr const char* kUsage =
    "usage: qx_qtn check [--datavex | --no-datavex] FILE\n"
    "       qx_qtn show  [--datavex | --no-datavex] FILE\n"
    "\n"
    "check  reports, with line numbers, what the questionnaire loader would refuse or drop:\n"
    "       a wrong signature, a count line missing or unlike the entries, keys outside 1 to\n"
    "       500, a key used twice, definition lines without the separator, options that read\n"
    "       otherwise than written (an unclosed value, an unknown or lower-case code, a mask or\n"
    "       equation not last), DBAS lines without a matching DDEF line.\n"
    "show   loads the file as a program of the package does (full mode) and prints the key\n"
    "       index and each entry's text and option parts.\n"
    "\n"
    "--datavex     read it as with the database add-on on (DDEF lines, any signature version)\n"
    "--no-datavex  read it as without the add-on\n"
    "By default a file is read with the add-on when its line 4 is a DDEF line.\n"
    "FILE is a host path. Texts are code page 437 and shown as UTF-8.\n"
    "Exit status: 0 nothing found (show: loaded), 1 problems found (show: refused), 2 the file\n"
    "cannot be read or the arguments are wrong.\n";

constexpr std::string_view kSignature = "UILLISTRANDER QUESTIONNAIRE V";
constexpr std::string_view kSeparator = "\x0f\x0f";
constexpr int kHighestKey = 500, kQtnMax = 500, kMaxDdef = 5;

// The cast keeps bytes from 80h up from turning negative where char is signed.
std::string utf8(std::string_view cp437) {
  std::string out;
  for (char c : cp437) out += qx::pc::cp437_utf8(std::uint8_t(c));
  return out;
}

// Changes a to z alone, whatever the locale, so code page 437 letters above 7Fh keep their bytes.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return out;
}

// The lines as the loader reads them: ended by CR LF, CR or LF; a Ctrl+Z ends the file.
std::vector<std::string> split_lines(std::string bytes) {
  // Without a Ctrl+Z, find gives npos and substr keeps the whole text.
  bytes = bytes.substr(0, bytes.find('\x1a'));
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find_first_of("\r\n", at);
    if (end == std::string::npos) end = bytes.size();
    lines.push_back(bytes.substr(at, end - at));
    at = end + 1;
    // CR LF is one line end: in "A\r\nB" the CR is at 1, at becomes 2 and then 3, where B stands.
    // Two LFs in a row give an empty line, which must be kept or the line numbers would drift. An
    // end at the very end of the file adds no empty line.
    if (end + 1 < bytes.size() && bytes[end] == '\r' && bytes[end + 1] == '\n') ++at;
  }
  return lines;
}

// The whole number a key or count text reads as; nullopt when it is beyond 16 bits.
std::optional<Int> whole_number(const std::string& text) {
  try {
    // A number too large for Int comes out as a RuntimeError, which must not leave this function:
    // callers report nullopt as a load failure and stop.
    return qx::make_int(qx::read_number(text));
  } catch (const qx::RuntimeError&) {
    return std::nullopt;
  }
}

// Whether to read the file as with the database add-on: as asked, or else when line 4 begins
// with a DDEF line, which only the add-on reads.
bool with_addon(const std::vector<std::string>& lines, std::optional<bool> datavex) {
  // The default is worked out even when datavex is set, so the size test must guard lines[3] in a
  // short file. Both commands ask here, so they settle on the same reading of a file.
  return datavex.value_or(lines.size() > 3 && lines[3].starts_with("DDEF:"));
}

// Prints each problem at once and counts it, so an early return loses nothing. Lines count from 1;
// callers holding an index into the vector add one.
struct Report {
  std::string file;
  int problems = 0;
  void at(std::size_t line, const std::string& what) {
    ++problems;
    std::cout << file << ":" << line << ": " << what << "\n";
  }
};

// The option codes of the line-option getters, as two letters after the colon.
const std::set<std::string>& known_codes() {
  static const std::set<std::string> codes = {
      "EM", "CA", "RT", "FT", "LN", "EN", "MC", "DP", "RO", "DA", "EQ", "UD", "ED", "FL", "FD", "TY",
      "LE", "RN", "FW", "SQ", "EX", "IM", "PW", "CL", "KF", "RR", "DR", "BF", "WP", "KY", "SA",
      "MG", "WR"};
  return codes;
}

bool is_upper(char c) {
  return c >= 'A' && c <= 'Z';
}
bool is_lower(char c) {
  return c >= 'a' && c <= 'z';
}

// Where another option begins inside a text: ":" and two upper-case letters.
bool holds_option(std::string_view text) {
  // Written as i + 2 < size so that texts of fewer than three characters don't wrap the unsigned
  // size below zero.
  for (std::size_t i = 0; i + 2 < text.size(); ++i)
    if (text[i] == ':' && is_upper(text[i + 1]) && is_upper(text[i + 2])) return true;
  return false;
}

// Options that the getters read otherwise than the author probably meant.
void check_options(Report& r, std::size_t line_number, const std::string& options) {
  // Holds full names, not two-letter codes, so :LE( and :LEN( in one line are not taken for a
  // repeat.
  std::set<std::string> seen;
  // Tries every colon, also those inside a value, so an option swallowed by an unclosed one before
  // it is still checked itself. A colon needs three characters after it to be looked at.
  for (std::size_t i = 0; i + 3 < options.size(); ++i) {
    if (options[i] != ':') continue;
    const char a = options[i + 1], b = options[i + 2];
    const std::string code = {a, b};
    if (is_upper(a) && is_upper(b)) {
      if (!known_codes().count(code)) {
        // Without a parenthesis right after it, an unknown pair of capitals passes as plain text.
        if (options[i + 3] == '(') r.at(line_number, "unknown option code :" + code + "(");
        continue;
      }
      const std::size_t open = options.find('(', i + 3);
      // LEN and TYPE are the two names longer than their codes, so their parenthesis may stand
      // further on. A known code with no parenthesis in its place is skipped without a report, as
      // :KY may be.
      const bool longer = (code == "LE" && options.compare(i + 1, 3, "LEN") == 0) ||
                          (code == "TY" && options.compare(i + 1, 4, "TYPE") == 0);
      if (open == std::string::npos || (open != i + 3 && !longer)) continue;
      const std::string name = options.substr(i + 1, open - i - 1);
      // For the long names the parenthesis must follow directly: in ":LEN(5)" i is 0 and open is
      // 4, which is 0 + 1 + 3. In ":LENGTH(5)" open is 7, so it is passed over.
      if (open != i + 3 && open != i + 1 + (code == "LE" ? 3 : 4)) continue;
      // A repeat gets this one report, and its value is not checked further.
      if (!seen.insert(name).second) {
        r.at(line_number, "option :" + name + "( written twice: only the first counts");
        continue;
      }
      if (code == "EQ") {
        // An equation may hold parentheses of its own, so its end can't be found by the first ")".
        // The test is instead that the line ends in ")" and that no other option begins after the
        // opening one.
        if (options.back() != ')' || holds_option(options.substr(open + 1)))
          r.at(line_number, "an equation (:EQ() must stand last in its line");
        continue;
      }
      if (code == "RT" && options.compare(open + 1, 4, "MASK") == 0) {
        // Two closing marks are needed, one for MASK( and one for :RT(.
        if (!options.ends_with("))") || holds_option(options.substr(open + 1)))
          r.at(line_number, "a mask (:RT(MASK()) must stand last, closed by \"))\"");
        continue;
      }
      // Other values run to the first ")". In ":FL(NAME:CA(1)" that is the one after the 1, so the
      // value reads as "NAME:CA(1"; it holds ":CA" and is reported.
      const std::size_t close = options.find(')', open);
      if (close == std::string::npos) {
        r.at(line_number, "option :" + name + "( is not closed: it reads as empty");
      } else if (holds_option(std::string_view(options).substr(open + 1, close - open - 1))) {
        r.at(line_number, "option :" + name + "( runs into the next option: it reads as \"" +
                              utf8(options.substr(open + 1, close - open - 1)) + "\"");
      } else if (code == "RT") {
        const std::string t = options.substr(open + 1, 4);
        static const std::set<std::string> types = {"MASK", "DAT2", "DAT4", "NONE",
                                                    "ALNU", "ALPH", "NUMB"};
        // Types are told apart by four characters. Outside the list, a text found anywhere in the
        // joined string counts as read: "EALN" matches at position 3, across NONE and ALNU, though
        // it is no type.
        if (!types.count(t))
          r.at(line_number, "response type \"" + utf8(t) + "\" is " +
                                (std::string_view("NONEALNUALPHNUMB").find(t) != std::string::npos
                                     ? "read as written, though no such type exists"
                                     : "unknown: the program's default type is used"));
      }
    } else if (is_lower(a) && is_lower(b) && options[i + 3] == '(' &&
               known_codes().count(upper(code)) && upper(code) != "FT") {
      // Asks for two small letters, a known code and a parenthesis together, so that ordinary text
      // with a colon is not reported. A mixed pair such as :Ca( passes without a report, and :ft(
      // is left out on purpose.
      r.at(line_number, "option :" + code + "( is not found: codes are upper case");
    }
  }
}

struct Ddef {
  Text name, key;
};

// The check of one file; returns the number of problems.
int check(const std::string& file, const std::string& bytes, std::optional<bool> datavex) {
  // Follows the loader's path through the file: signature, count, DDEF lines, then entries. A
  // fault that would end the load ends the walk too, since line roles after it would be guesswork;
  // lesser ones are counted and passed.
  Report r{file};
  const std::vector<std::string> lines = split_lines(bytes);
  if (lines.empty() || lines[0].empty() || lines[0][0] != 'Q') {
    r.at(1, "not a questionnaire: the first byte must be \"Q\"");
    return r.problems;
  }
  const std::string rest = upper(lines[0].substr(1));
  // Searched for rather than compared at the start, so other text may stand between the Q and the
  // signature.
  const std::size_t sig = rest.find(kSignature);
  if (sig == std::string::npos) {
    r.at(1, "not a questionnaire: line 1 must hold \"Quillistrander Questionnaire V\"");
    return r.problems;
  }
  const bool ordinary = rest.find(std::string(kSignature) + "N") != std::string::npos;
  const bool addon = with_addon(lines, datavex);
  if (!addon && !ordinary)
    r.at(1, "the signature does not continue with \"n\": refused without the database add-on");
  std::cout << file << ": read " << (addon ? "with" : "without")
            << " the database add-on\n";

  if (lines.size() < 4) {
    r.at(lines.size() + 1, "the header needs four lines: the load fails here");
    return r.problems;
  }
  // Empty means a number beyond 16 bits, 0 means no count line or a count of nothing. Both leave
  // out the comparison with the entries at the end.
  std::optional<Int> count;
  const std::size_t count_at = lines[1].find("QTNS(");
  if (count_at == std::string::npos) {
    r.at(2, "no count line (\"QTNS(n)\"): the busy box counts against 500");
    count = 0;
  } else {
    Text line = lines[1];
    // "QTNS(" is five characters, so count_at + 5 is the index of the first one after the
    // parenthesis, and + 6 is the same place counted from 1.
    Int start = Int(count_at + 6);
    Text value;
    qx::PAREN_VALUE(line, start, value);
    count = whole_number(value);
    if (!count) r.at(2, "the count is beyond 16 bits: the load fails");
    if (count && *count > kQtnMax)
      r.at(2, "the count is above " + std::to_string(kQtnMax) + ": it is cut down");
  }

  std::size_t at = 3;  // 0-based: line 4
  std::vector<Ddef> ddefs;
  if (addon) {
    // Stops at five lines, so that a sixth falls to the test below and then takes the place of the
    // line after the header.
    while (at < lines.size() && lines[at].starts_with("DDEF:") && ddefs.size() < kMaxDdef) {
      Ddef d;
      Text line = lines[at];
      qx::GET_RN(line, d.name);
      qx::GET_MC_TEXT(line, d.key);
      if (d.name.empty()) r.at(at + 1, "DDEF line without :RN(: no DBAS line can name it");
      ddefs.push_back(d);
      ++at;
    }
    if (at < lines.size() && lines[at].starts_with("DDEF:"))
      r.at(at + 1, "a sixth DDEF line is not one: it is the line after the header");
  }
  ++at;  // the line after the header

  std::map<Int, std::size_t> key_lines;
  int entries = 0;
  // at stands on a key line here. A good key moves it once more, to the definition, and the loop
  // then steps to the next key; a bad key takes a single line.
  for (; at < lines.size(); ++at) {
    if (entries == kQtnMax) {
      r.at(at + 1, "more than " + std::to_string(kQtnMax) + " entries: the rest is not read");
      break;
    }
    // Counted before the key is judged, because a bad key line still makes an entry and must agree
    // with the count line.
    ++entries;
    const std::optional<Int> key = whole_number(lines[at]);
    if (!key) {
      r.at(at + 1, "key beyond 16 bits: the load fails here");
      break;
    }
    if (*key < 1 || *key > kHighestKey) {
      r.at(at + 1, "key line \"" + utf8(lines[at]) + "\" is no key from 1 to 500: an entry of " +
                       "this line alone, the next line is read as a key line");
      continue;
    }
    if (auto [it, fresh] = key_lines.emplace(*key, at + 1); !fresh) {
      r.at(at + 1, "key " + std::to_string(*key) + " is also used on line " +
                       std::to_string(it->second) + ": this later entry wins");
      // emplace leaves the old line in place, so it is replaced by hand: a third use of a key then
      // names the second, the one it overrides.
      it->second = at + 1;
    }
    if (++at == lines.size()) {
      // at has moved past the last line, and that index equals the key line's number counted from
      // 1, so nothing is added.
      r.at(at, "key line without its definition line: the load fails here");
      break;
    }
    const std::string& def = lines[at];
    const std::size_t sep = def.find(kSeparator);
    if (sep == std::string::npos) {
      r.at(at + 1, "no separator (two characters 15): the whole line is text, no options");
      continue;
    }
    const std::string options = def.substr(sep + kSeparator.size());
    check_options(r, at + 1, options);
    // A DBAS line with :KY needs no DDEF line. One without it must have :LEN(, and its :FL( name
    // must equal the :RN( name of a DDEF line read above; with none read, it is reported.
    if (options.starts_with("DBAS") && options.find(":KY") == std::string::npos) {
      if (options.find(":LEN(") == std::string::npos) {
        r.at(at + 1, "DBAS line with neither :KY nor :LEN(: the load fails here");
        break;
      }
      Text line = options, field;
      qx::GET_FL(line, field);
      if (std::none_of(ddefs.begin(), ddefs.end(), [&](const Ddef& d) { return d.name == field; }))
        r.at(at + 1, "DBAS line names :FL(" + utf8(field) +
                         ") but no DDEF line has that :RN(: it gets the key used last");
    }
  }
  if (count && *count != 0 && *count != entries)
    r.at(2, "the count line says " + std::to_string(*count) + " entries, the file holds " +
                std::to_string(entries));
  std::cout << file << ": " << entries << (entries == 1 ? " entry, " : " entries, ") << r.problems
            << (r.problems == 1 ? " problem\n" : " problems\n");
  return r.problems;
}

// The loader's messages: the text of the message box on row 13 at each key it took.
struct MessageWatch {
  qx::pc::FarPtr old;
  std::vector<std::string> seen;
  MessageWatch() : old(qx::pc::get_vector(0x16)) {
    const qx::pc::FarPtr entry = qx::pc::allocate_rom_entry();
    qx::pc::install_native(entry, [this](qx::pc::Registers& r) {
      // Functions 00h and 10h wait for a key, so the box is still on the screen now. The row must
      // be read before the call goes on to the old handler, after which the loader may clear it.
      if (r.ah() == 0x00 || r.ah() == 0x10) {
        std::string row = qx::pc::screen_row(13);
        // Takes the text from the first "***" to the last, both included: "*** AB ***" gives 0 and
        // 7, so 10 characters. With one mark or none the two positions are equal, and the whole
        // row is kept.
        const std::size_t first = row.find("***"), last = row.rfind("***");
        seen.push_back(first != last ? row.substr(first, last + 3 - first) : row);
      }
      qx::pc::far_call(old, r);
    });
    qx::pc::set_vector(0x16, entry);
  }
};

// A fresh folder of the tool's own, removed when it goes.
struct Scratch {
  fs::path path;
  Scratch() {
    char name[] = "/tmp/qx_qtn_XXXXXX";
    // mkdtemp writes the real name over the X's, so the array must be writable. On failure path
    // stays empty, which show() tests and the destructor respects.
    if (mkdtemp(name)) path = name;
  }
  ~Scratch() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
};

// The error file of the build or of the installed package, beside the program.
std::optional<fs::path> error_file(const char* argv0) {
  // Looks beside the running program itself, so a start through PATH or a link works. argv0 serves
  // when /proc can't be read. The error codes keep the file system calls from throwing.
  std::error_code e;
  const fs::path self = fs::canonical("/proc/self/exe", e);
  const fs::path base = e ? fs::path(argv0).parent_path() : self.parent_path();
  for (const fs::path& p : {base / ".." / "data" / "QX_ERR.FIL",
                            base / ".." / "share" / "qx" / "QX_ERR.FIL"})
    if (fs::exists(p, e)) return p;
  return std::nullopt;
}

int show(const std::string& file, const std::string& bytes, std::optional<bool> datavex,
         const char* argv0) {
  Scratch scratch;
  if (scratch.path.empty()) {
    std::cerr << "qx_qtn: cannot make a working folder\n";
    return 2;
  }
  {
    // The inner block closes the stream, so the bytes are on disk before the loader opens the
    // file. Binary mode keeps line ends and Ctrl+Z as they were.
    std::ofstream out(scratch.path / "SHOW.QTN", std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
  }
  if (auto errors = error_file(argv0)) {
    std::error_code ignored;
    fs::copy_file(*errors, scratch.path / "QX_ERR.FIL", ignored);
  }
  qx::pc::Settings settings;
  // Drive C is the scratch folder, so the loader finds the copy by its bare name and can't touch
  // the author's file. The machine must be reset before shared values, video and windows are set
  // up on it.
  settings.drives['C'] = qx::pc::DriveSpec{{scratch.path.string()}, false};
  qx::pc::reset(settings);
  qx::Shared& s = qx::shared();
  qx::set_start_up_values(s);
  const std::vector<std::string> lines = split_lines(bytes);
  // Truth is -1 here, not 1, as in BASIC.
  s.DATAVEX_ON = with_addon(lines, datavex) ? -1 : 0;
  s.DOS_MAJOR = 5;
  s.ATTR_BOX = s.ATTR_BOX_HIGH = s.ATTR_MESSAGE = s.ATTR_MESSAGE_ALT = 0x70;
  Int video = -1;
  qx::SET_VIDEO(video);
  qx::WINDOWS_INIT();
  // Each entry takes two blocks, hence twice QTN_MAX: the text part at its own number, the option
  // part QTN_MAX higher. With QTN_MAX at 500, entry 3 has blocks 3 and 503.
  Int function = 1, store = 1, highest = Int(2 * s.QTN_MAX), result = -1;
  qx::Long size = 1000000;
  qx::STORE_CTL(function, store, size, highest, result);
  if (result == 1) {
    // The paragraphs DOS could give, less 64 KB that the DOS services and dialogs still need.
    size = size * 16 - 65536;
    qx::STORE_CTL(function, store, size, highest, result);
  }

  std::string enters;
  for (int i = 0; i < 10; ++i) enters += "Enter ";
  // Nobody sits at this machine, so the script answers the loader's message boxes. It must be in
  // place before the load, or a box would have no key to wait for.
  qx::pc::use_key_script(enters);
  MessageWatch watch;
  Int mode = 3, failed = 0, count = 0, ddef_count = 0, highest_key = 0;
  Text name = "SHOW.QTN", header_line_3, line_after_header;
  // The bounds start at 1, so a key is its own index; 0 in a slot means no entry has that key.
  qx::Array<Int> key_index(1, kHighestKey);
  qx::Array<Text> ddef_lines(1, kMaxDdef);
  qx::LOAD_QTN(mode, name, key_index, failed, count, header_line_3, ddef_lines,
               line_after_header, ddef_count, highest_key);
  // Printed before the result is tested, so messages show for a refused file and for one that
  // loaded all the same.
  for (const std::string& m : watch.seen) std::cout << file << ": the loader says: " << utf8(m) << "\n";
  if (failed != 0) {
    std::cout << file << ": the loader refused the file; entries read before: " << count << "\n";
    return 1;
  }

  std::cout << file << ": " << count << " entries, highest key " << highest_key << ", read "
            << (s.DATAVEX_ON ? "with" : "without") << " the database add-on\n";
  std::cout << "Header line 3:     " << utf8(header_line_3) << "\n";
  for (Int n = 1; n <= ddef_count; ++n) std::cout << "DDEF line " << n << ":       " << utf8(ddef_lines[n]) << "\n";
  std::cout << "Line after header: " << utf8(line_after_header) << "\n\n";

  // Turns the index round. When a key is used twice, the index holds one of the entries, and the
  // other is listed with "-" for its key.
  std::map<Int, Int> key_of;  // entry: key (the entries the index points at)
  std::cout << "Key  Entry\n";
  for (Int k = 1; k <= kHighestKey; ++k)
    if (key_index[k] != 0) {
      // printf and cout share the output here, which keeps its order as long as the two stay
      // synchronised, their default.
      std::printf("%3d  %5d\n", k, key_index[k]);
      key_of[key_index[k]] = k;
    }
  std::cout << "\nEntry  Key  Text part | Option part\n";
  for (Int i = 1; i <= count; ++i) {
    // Reads a block in two steps: a call with length 0 finds the length, and a second fills a
    // buffer made to that size. The max stops a negative length from becoming a huge unsigned one.
    auto read = [&](Int block) {
      Int length = 0, st = 1, res = 0;
      Text empty;
      qx::BLOCK_READ(length, st, block, empty, res);
      Text buffer(std::size_t(std::max<Int>(length, 0)), ' ');
      qx::BLOCK_READ(length, st, block, buffer, res);
      return buffer;
    };
    auto key = key_of.find(i);
    std::printf("%5d  %3s  ", i, key == key_of.end() ? "-" : std::to_string(key->second).c_str());
    std::cout << utf8(read(i)) << " | " << utf8(read(Int(s.QTN_MAX + i))) << "\n";
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Help is looked for before anything else, so it wins even beside wrong arguments.
  if (std::find_if(args.begin(), args.end(),
                   [](const std::string& a) { return a == "--help" || a == "-h"; }) != args.end()) {
    std::cout << kUsage;
    return 0;
  }
  std::optional<bool> datavex;
  std::string command, file;
  for (const std::string& a : args) {
    if (a == "--datavex") {
      datavex = true;
    } else if (a == "--no-datavex") {
      datavex = false;
    } else if (a.starts_with("--")) {
      std::cerr << "qx_qtn: unknown option '" << a << "'\n" << kUsage;
      return 2;
    } else if (command.empty()) {
      command = a;
    } else if (file.empty()) {
      file = a;
    } else {
      std::cerr << "qx_qtn: unexpected argument '" << a << "'\n" << kUsage;
      return 2;
    }
  }
  if ((command != "check" && command != "show") || file.empty()) {
    std::cerr << (command.empty() || command == "check" || command == "show"
                      ? std::string("qx_qtn: a command and a file are needed\n")
                      : "qx_qtn: unknown command '" + command + "'\n")
              << kUsage;
    return 2;
  }
  std::error_code e;
  // Linux can open a directory for reading and fail at the first read, so it is ruled out here
  // with a clearer message.
  if (fs::is_directory(file, e)) {
    std::cerr << "qx_qtn: " << file << " is a directory\n";
    return 2;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::cerr << "qx_qtn: cannot read " << file << "\n";
    return 2;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  if (in.bad()) {
    std::cerr << "qx_qtn: cannot read " << file << "\n";
    return 2;
  }
  // The number of problems can't be the exit status itself: 2 would mean an unusable file, and 256
  // would be cut to 0, as if nothing were found.
  if (command == "check") return check(file, bytes, datavex) == 0 ? 0 : 1;
  return show(file, bytes, datavex, argv[0]);
}
