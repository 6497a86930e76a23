// qx_rm: the administrator's utility for record-manager files, by host path: stat, dump,
// load, check and create. It opens the databases as the record manager does (the same
// definition, the same key order, the same locks).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "recman/check.h"
#include "recman/definition.h"
#include "recman/sqlite/sqlite_storage.h"
#include "recman/status.h"

namespace rm = qx::recman;

namespace {

// Administers record-manager files from the host command line. main picks one command and checks
// its arguments; the cmd_ functions open the file through SqliteStorage, work on it and return the
// process's exit status. Dump and load share one text format: dump writes the definition and the
// rows as hex, and load decodes them, sorts the rows by old position and inserts them in one
// transaction. Create builds a definition from a description by way of describe, then has the
// storage make the file. Results go to standard output, errors and progress to standard error, so
// a redirected dump stays loadable.
constexpr int kOk = 0, kProblem = 1, kUsage = 2;

const char* kHelp =
    "usage: qx_rm COMMAND FILE [options]\n"
    "\n"
    "Record-manager files on the host, by host path (a database per file).\n"
    "\n"
    "  stat FILE                 the definition, the record count and the keys\n"
    "  dump FILE [--key N]       the definition and every record in the order of key N\n"
    "                            (default 0): position, hex, then the printable bytes\n"
    "  load FILE [--from DUMP]   insert the records of a dump (standard input without\n"
    "                            --from) in the order of their positions there; a FILE\n"
    "                            that is not there is created from the dump's definition;\n"
    "                            all records or none (they get new positions)\n"
    "  check FILE                the database's pages and indexes, and every key's order;\n"
    "                            exit status 1 when a problem is found\n"
    "  create FILE [DESCRIPTION] a new, empty file from a description (standard input\n"
    "                            without DESCRIPTION, or '-'); refuses an existing FILE\n"
    "  --help                    this text\n"
    "\n"
    "A description has one item a line ('#' starts a comment):\n"
    "  record LENGTH             the record length (the fixed part, for variable length)\n"
    "  page SIZE                 the page size: 512, 1024, ... 4096 (default 512)\n"
    "  flags WORD,...            variable, truncate, preallocate, compress\n"
    "  key POSITION LENGTH [FLAG,...]\n"
    "                            a key, its first byte counted from 1; flags: duplicates,\n"
    "                            modifiable, binary, null=BYTE, descending, nocase\n"
    "  segment POSITION LENGTH   a further segment of the key before it\n"
    "\n"
    "Exit status: 0 done, 1 a problem in the file (check) or in what was asked,\n"
    "2 a wrong command line.\n";

// Returns the exit status as well as printing, so that a caller can end with "return usage(...)".
int usage(const std::string& message) {
  std::cerr << "qx_rm: " << message << "\n(qx_rm --help for the commands)\n";
  return kUsage;
}

// Two upper-case digits a byte, high half first: the bytes 41 0A become "410A". The loop variable
// is unsigned because a negative char would index before the digit table.
std::string hex(const std::string& b) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : b) out += {digits[c >> 4], digits[c & 15]};
  return out;
}

// The inverse of hex, which also takes lower-case digits. Empty text succeeds and gives no bytes.
// After a bad digit, out holds the bytes decoded up to there, so its content counts only when the
// result is true.
bool unhex(const std::string& text, std::string& out) {
  if (text.size() % 2) return false;
  out.clear();
  for (std::size_t i = 0; i < text.size(); i += 2) {
    auto nibble = [](char c) {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      return -1;
    };
    int hi = nibble(text[i]), lo = nibble(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out += char(hi << 4 | lo);
  }
  return true;
}

// Replaces each byte outside 20h to 7Eh by a dot. Line ends inside a record are replaced too,
// which keeps a dumped record on one line.
std::string printable(const std::string& b) {
  std::string out;
  for (unsigned char c : b) out += (c >= 0x20 && c < 0x7F) ? char(c) : '.';
  return out;
}

std::string flag_words(std::uint16_t f) {
  static const std::pair<std::uint16_t, const char*> kWords[] = {
      {rm::key_flag::kDuplicates, "duplicates"}, {rm::key_flag::kModifiable, "modifiable"},
      {rm::key_flag::kBinary, "binary"},         {rm::key_flag::kNull, "null"},
      {rm::key_flag::kSegmented, "segmented"},   {rm::key_flag::kDescending, "descending"},
      {rm::key_flag::kExtendedType, "extended"}, {rm::key_flag::kAnySegmentNull, "any-null"},
      {rm::key_flag::kCaseInsensitive, "nocase"}};
  std::string out;
  // Joins the words in table order: duplicates and null together give "duplicates,null". Bits
  // without a table entry are passed over, and "-" stands for no word at all; cmd_stat prints the
  // raw hex flags of the segments beside this.
  for (auto [bit, word] : kWords)
    if (f & bit) out += (out.empty() ? "" : ",") + std::string(word);
  return out.empty() ? "-" : out;
}

// Where a file's progress goes: a line on standard error that counts up, when it is a
// terminal and the work is long.
struct Progress {
  const char* what;
  std::uint64_t n = 0;
  bool shown = false;
  // Tests for a terminal only at each 5000th record, so the usual step costs just a count. The
  // carriage return makes the next figure overwrite the last.
  void step() {
    if (++n % 5000 == 0 && ::isatty(2)) {
      std::fprintf(stderr, "\r%s %llu records", what, static_cast<unsigned long long>(n));
      shown = true;
    }
  }
  // Completes the line with the exact total, for example 12345 after 10000 was last shown. It runs
  // on any return from the function that owns the object, and stays silent if no figure was shown.
  ~Progress() {
    if (shown)
      std::fprintf(stderr, "\r%s %llu records\n", what, static_cast<unsigned long long>(n));
  }
};

std::string status_text(rm::Status s) {
  switch (s) {
    case rm::status::kFileNotFound:
      return "no such file";
    case rm::status::kNotRecordFile:
      return "not a record-manager file";
    case rm::status::kDuplicateKey:
      return "a duplicate key in a key without duplicates";
    case rm::status::kDiskFull:
      return "the disk is full";
    case rm::status::kFileInUse:
      return "the file is in use (opened exclusively by a program)";
    case rm::status::kBusy:
      return "the file stayed busy";
    case rm::status::kFileExists:
      return "the file exists already";
    // A status without a text of its own still reaches the user, as its number.
    default:
      return "status " + std::to_string(s);
  }
}

// Prints the reason itself and returns an exit status, so callers just pass a non-zero result on.
// kOk is 0, which is what makes "if (int e = open_file(...)) return e" work.
int open_file(rm::sqlite::SqliteStorage& storage, const std::string& path, bool read_only,
              std::shared_ptr<rm::StoredFile>& f) {
  rm::Status st = storage.open_host(path, read_only, f);
  if (st) {
    std::cerr << "qx_rm: " << path << ": " << status_text(st) << "\n";
    return kProblem;
  }
  return kOk;
}

int cmd_stat(const std::string& path) {
  // Declared before the handle, here and in the other commands: locals are destroyed in reverse
  // order, so f is released before the storage goes.
  rm::sqlite::SqliteStorage storage;
  std::shared_ptr<rm::StoredFile> f;
  if (int e = open_file(storage, path, true, f)) return e;
  const rm::FileDefinition& d = f->definition();
  std::uint32_t records = 0;
  f->count(records);
  std::printf("file           %s\n", path.c_str());
  std::printf("record length  %u (%s)\n", d.record_length,
              d.variable_length() ? "variable, the fixed part" : "fixed");
  std::printf("page size      %u\n", d.page_size);
  std::printf("file flags     %04X\n", d.file_flags);
  std::printf("records        %u\n", records);
  for (std::size_t k = 0; k < d.keys.size(); ++k) {
    const rm::Key& key = d.keys[k];
    std::printf("key %zu          length %zu, %s\n", k, key.length(),
                flag_words(key.flags()).c_str());
    // The null byte is shown only for a segment whose own flags have kNull. The temporary string
    // behind c_str() lives until the whole printf expression ends, so the pointer stays valid
    // during the call.
    for (const auto& s : key.segments)
      std::printf(
          "  segment      position %u, length %u, flags %04X%s\n", s.position, s.length, s.flags,
          (s.flags & rm::key_flag::kNull) ? (", null byte " + std::to_string(s.null_value)).c_str()
                                          : "");
  }
  return kOk;
}

int cmd_dump(const std::string& path, int key) {
  rm::sqlite::SqliteStorage storage;
  std::shared_ptr<rm::StoredFile> f;
  if (int e = open_file(storage, path, true, f)) return e;
  const rm::FileDefinition& d = f->definition();
  // The negative test comes first, since the cast would turn -1 into a huge index. main can limit
  // the number only to 0 to 255; how many keys there are is known once the file is open.
  if (key < 0 || std::size_t(key) >= d.keys.size())
    return usage("--key must be 0 to " + std::to_string(d.keys.size() - 1) + " for this file");
  // Starts with '#', so cmd_load skips it as a comment.
  std::printf("# qx_rm dump of %s in the order of key %d\n", path.c_str(), key);
  std::printf("definition %s\n", hex(d.create_block()).c_str());
  Progress progress{"dumped"};
  rm::Row row;
  rm::Bytes value;
  // Walks the key from its first entry, each step seeking past the pair of key value and position
  // just read. The position is what tells records with equal key values apart: with the value
  // alone, the walk could not say which of them it had reached.
  for (rm::Status st = f->find(std::size_t(key), rm::Seek::kFirst, {}, 0, row); st == 0;
       st = f->find(std::size_t(key), rm::Seek::kAfter, value, row.position, row)) {
    // Kept in a variable of its own because the next find writes its result into row, while still
    // needing the old row's key value as its starting point.
    value = *d.index_value(std::size_t(key), row.data);
    std::printf("record %u %s %s\n", row.position, hex(row.data).c_str(),
                printable(row.data).c_str());
    progress.step();
  }
  return kOk;
}

int cmd_load(const std::string& path, const std::string& from) {
  std::ifstream file;
  if (!from.empty()) {
    file.open(from, std::ios::binary);
    if (!file) {
      std::cerr << "qx_rm: " << from << ": cannot be read\n";
      return kProblem;
    }
  }
  std::istream& in = from.empty() ? std::cin : file;
  // Records go in in the order of their old positions, so that duplicates keep their order.
  std::string line, definition;
  // Orders the rows by number, not by text or by line: positions 10, 9 and 2 in the dump go in as
  // 2, 9, 10. A dump taken in the order of any key therefore loads in the same sequence.
  std::map<unsigned long, std::string> by_position;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    // The words are declared anew for each line, so a missing one is left empty. The printable
    // text at the end of a record line is never read, and may hold blanks without harm.
    std::string word, position, bytes, data;
    words >> word;
    if (word == "record") words >> position;
    words >> bytes;
    char* end = nullptr;
    // On a definition line position is empty and the result goes unused. For a record, *end must
    // be the terminator, so "12x" is refused, and a position that was seen before is refused as
    // well.
    unsigned long p = std::strtoul(position.c_str(), &end, 10);
    bool ok = word == "definition" ||
              (word == "record" && !position.empty() && *end == '\0' && !by_position.count(p));
    // A record line without hex bytes passes as a record of length zero; whether the file can take
    // it is decided by the length test before the insert.
    if (!ok || !unhex(bytes, data)) {
      std::cerr << "qx_rm: line " << number << " of the dump is not a definition or a record\n";
      return kProblem;
    }
    if (word == "definition")
      definition = data;
    else
      by_position[p] = data;
  }
  std::vector<std::string> records;
  // From here on the old positions are gone; the order of the vector carries all that is needed of
  // them.
  for (auto& [p, data] : by_position) records.push_back(std::move(data));
  rm::sqlite::SqliteStorage storage;
  rm::Location where;
  where.host_path = path;
  // The dump's definition is used only to create a file. With an existing file it is ignored, and
  // the records must suit the definition that file already has.
  if (!storage.exists(where)) {
    rm::FileDefinition def;
    if (definition.empty() || rm::FileDefinition::parse(definition, def) != 0) {
      std::cerr << "qx_rm: the dump has no usable definition to create " << path << " from\n";
      return kProblem;
    }
    if (rm::Status st = storage.create(where, def, false)) {
      std::cerr << "qx_rm: " << path << ": " << status_text(st) << "\n";
      return kProblem;
    }
  }
  std::shared_ptr<rm::StoredFile> f;
  if (int e = open_file(storage, path, false, f)) return e;
  // The lock is asked for before the transaction begins, so a refusal ends the load with no record
  // inserted and nothing to roll back.
  if (rm::Status st = f->lock_file(rm::FileLock::kShared, false, 0)) {
    std::cerr << "qx_rm: " << path << ": " << status_text(st) << "\n";
    return kProblem;
  }
  const rm::FileDefinition& d = f->definition();
  if (rm::Status st = f->begin()) {
    std::cerr << "qx_rm: " << path << ": " << status_text(st) << "\n";
    return kProblem;
  }
  Progress progress{"loaded"};
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::string& r = records[i];
    // With a record length of 40, a fixed-length file takes exactly 40 bytes, while a
    // variable-length one takes 40 or more, the excess being the variable part.
    bool fits = d.variable_length() ? r.size() >= d.record_length : r.size() == d.record_length;
    rm::Position p = 0;
    // index_values is called only for a record that fits. The status in the other case merely has
    // to be non-zero to reach the error branch, which words its message by fits.
    rm::Status st = fits ? f->insert(r, d.index_values(r), p) : rm::status::kDataBufferTooShort;
    if (st) {
      // Takes back the records inserted before this one, which gives the promised all or none. The
      // number in the message counts in position order from 1; it is not a line of the dump.
      f->rollback();
      std::cerr << "qx_rm: record " << i + 1
                << " of the dump: " << (fits ? status_text(st) : "not the file's record length")
                << "; nothing loaded\n";
      return kProblem;
    }
    progress.step();
  }
  if (rm::Status st = f->commit()) {
    std::cerr << "qx_rm: " << path << ": " << status_text(st) << "; nothing loaded\n";
    return kProblem;
  }
  std::printf("%zu records loaded into %s\n", records.size(), path.c_str());
  return kOk;
}

int cmd_check(const std::string& path) {
  rm::sqlite::SqliteStorage storage;
  std::shared_ptr<rm::StoredFile> f;
  if (int e = open_file(storage, path, true, f)) return e;
  // Gathers the findings of both checks, first the database's and then those on the record file,
  // before judging, so one run reports problems of both kinds.
  std::vector<std::string> problems = rm::sqlite::SqliteStorage::integrity(path);
  for (const auto& p : rm::check_file(*f)) problems.push_back(p);
  for (const auto& p : problems) std::printf("%s: %s\n", path.c_str(), p.c_str());
  if (!problems.empty()) return kProblem;
  std::uint32_t records = 0;
  f->count(records);
  std::printf("%s: sound, %u records\n", path.c_str(), records);
  return kOk;
}

// Reads a description into a definition; "" or the message naming the line.
std::string describe(std::istream& in, rm::FileDefinition& def) {
  // Starts from the defaults, so nothing the caller had in def survives, and an item the
  // description omits keeps its default value.
  def = rm::FileDefinition{};
  std::string line;
  int number = 0;
  // Accepts a number only if the whole word is used up and it is at most max. "12x" stops at the x
  // and fails; "-1" wraps to the largest value and fails the limit. out is written even on
  // failure.
  auto number_of = [](const std::string& w, unsigned long max, unsigned long& out) {
    char* end = nullptr;
    out = std::strtoul(w.c_str(), &end, 10);
    return !w.empty() && *end == '\0' && out <= max;
  };
  while (std::getline(in, line)) {
    ++number;
    std::string where = "line " + std::to_string(number) + ": ";
    // Without a '#', find gives npos and substr keeps the whole line. A line of comment alone
    // becomes empty and is skipped below, though it still counts in the line numbers.
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string item;
    if (!(words >> item)) continue;
    unsigned long a = 0, b = 0;
    std::string w1, w2, flags, extra;
    if (item == "record" || item == "page") {
      words >> w1;
      // The limit of 65535 is what makes the cast to 16 bits lossless: 65536 would otherwise
      // become 0.
      if (!number_of(w1, 65535, a) || (words >> extra)) return where + item + " takes one number";
      (item == "record" ? def.record_length : def.page_size) = std::uint16_t(a);
    } else if (item == "flags") {
      words >> flags;
      std::stringstream list(flags);
      std::string f;
      while (std::getline(list, f, ',')) {
        if (f == "variable")
          def.file_flags |= rm::file_flag::kVariableLength;
        else if (f == "truncate")
          def.file_flags |= rm::file_flag::kBlankTruncation;
        else if (f == "preallocate")
          def.file_flags |= rm::file_flag::kPreallocate;
        else if (f == "compress")
          def.file_flags |= rm::file_flag::kCompress;
        else
          return where + "no file flag '" + f + "'";
      }
    } else if (item == "key" || item == "segment") {
      // The flags word may be missing; it is then empty, the loop over its parts does not run and
      // the key has no flags.
      words >> w1 >> w2 >> flags;
      if (!number_of(w1, 65535, a) || !number_of(w2, 65535, b) || (words >> extra))
        return where + item + " takes a position, a length and flags";
      rm::KeySegment s;
      s.position = std::uint16_t(a);
      s.length = std::uint16_t(b);
      if (item == "segment") {
        if (def.keys.empty()) return where + "a segment needs a key before it";
        // The last key is sure to have a segment, as keys are added with one. Flags and null byte
        // must be copied out of this reference before push_back, which may move the segments and
        // leave it dangling.
        rm::KeySegment& before = def.keys.back().segments.back();
        before.flags |= rm::key_flag::kSegmented;
        // A further segment inherits the flags of the one before, without the mark that another
        // follows. After "key 1 4 duplicates" and "segment 9 2", the first has duplicates and
        // segmented, the second duplicates alone.
        s.flags = before.flags & ~rm::key_flag::kSegmented;
        s.null_value = before.null_value;
        def.keys.back().segments.push_back(s);
        continue;
      }
      std::stringstream list(flags);
      std::string f;
      while (std::getline(list, f, ',')) {
        if (f == "duplicates")
          s.flags |= rm::key_flag::kDuplicates;
        else if (f == "modifiable")
          s.flags |= rm::key_flag::kModifiable;
        else if (f == "binary")
          s.flags |= rm::key_flag::kBinary;
        else if (f == "descending")
          s.flags |= rm::key_flag::kDescending;
        else if (f == "nocase")
          s.flags |= rm::key_flag::kCaseInsensitive;
        else if (f.rfind("null=", 0) == 0 && number_of(f.substr(5), 255, a)) {
          // number_of has just put the null byte into a, overwriting the key position, which was
          // stored in the segment before the flags were read.
          s.flags |= rm::key_flag::kNull;
          s.null_value = std::uint8_t(a);
        } else {
          return where + "no key flag '" + f + "'";
        }
      }
      def.keys.push_back(rm::Key{{s}});
    } else {
      return where + "no item '" + item + "' (record, page, flags, key, segment)";
    }
  }
  // The same checks as the record manager's create, through its own reading of the block.
  rm::FileDefinition checked;
  if (rm::Status st = rm::FileDefinition::parse(def.create_block(), checked))
    return "the description makes no file (status " + std::to_string(st) + ")";
  // The caller gets the definition as parsed back from the block, not as typed.
  def = checked;
  return "";
}

int cmd_create(const std::string& path, const std::string& description) {
  std::ifstream file;
  if (!description.empty() && description != "-") {
    file.open(description);
    if (!file) {
      std::cerr << "qx_rm: " << description << ": cannot be read\n";
      return kProblem;
    }
  }
  std::istream& in = description.empty() || description == "-" ? std::cin : file;
  rm::FileDefinition def;
  // The description is read and checked in full before the storage is touched, so a mistake in it
  // leaves no file behind.
  std::string wrong = describe(in, def);
  if (!wrong.empty()) {
    std::cerr << "qx_rm: " << (description.empty() ? "the description" : description) << ": "
              << wrong << "\n";
    return kProblem;
  }
  rm::sqlite::SqliteStorage storage;
  rm::Location where;
  where.host_path = path;
  if (rm::Status st = storage.create(where, def, false)) {
    std::cerr << "qx_rm: " << path << ": " << status_text(st) << "\n";
    return kProblem;
  }
  std::printf("%s created\n", path.c_str());
  return kOk;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Looks through all arguments before anything else, so a --help after a command prints the text
  // and the command does not run.
  for (const auto& a : args)
    if (a == "--help" || a == "-h") {
      std::fputs(kHelp, stdout);
      return kOk;
    }
  if (args.empty()) return usage("a command is needed");
  const std::string command = args[0];
  static const char* const kCommands[] = {"stat", "dump", "load", "check", "create"};
  if (std::find(std::begin(kCommands), std::end(kCommands), command) == std::end(kCommands))
    return usage("no command '" + command + "' (stat, dump, load, check, create)");
  if (args.size() < 2) return usage(command + " needs a FILE");
  const std::string path = args[1];
  std::vector<std::string> rest(args.begin() + 2, args.end());
  if (command == "stat" || command == "check") {
    if (!rest.empty()) return usage(command + " takes only a FILE");
    return command == "stat" ? cmd_stat(path) : cmd_check(path);
  }
  if (command == "dump") {
    int key = 0;
    if (rest.size() == 2 && rest[0] == "--key") {
      char* end = nullptr;
      long k = std::strtol(rest[1].c_str(), &end, 10);
      // The upper limit keeps the narrowing to int below harmless. Whether the file has such a key
      // is left to cmd_dump.
      if (rest[1].empty() || *end || k < 0 || k > 255) return usage("--key takes a key number");
      key = int(k);
    } else if (!rest.empty()) {
      return usage("dump takes a FILE and --key N");
    }
    return cmd_dump(path, key);
  }
  if (command == "load") {
    // An empty name means standard input. Unlike create, load gives '-' no special meaning and
    // would open a file of that name.
    if (rest.empty()) return cmd_load(path, "");
    if (rest.size() == 2 && rest[0] == "--from") return cmd_load(path, rest[1]);
    return usage("load takes a FILE and --from DUMP");
  }
  if (command == "create") {
    if (rest.size() > 1) return usage("create takes a FILE and a DESCRIPTION");
    return cmd_create(path, rest.empty() ? "" : rest[0]);
  }
  return kUsage;
}
