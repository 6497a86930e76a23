// Writes the sample distribution sets: diskette folders holding the files a list names, taken
// from files the build made (the library, the installer, the error and help files), the
// word-processor list QX_WPS.FIL made from its text source, labelled sample files of given
// sizes, and markers. Usage: qx_mkdist --list FILE [--from KEY=PATH]... OUTPUT_FOLDER
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: qx_mkdist --list FILE [--from KEY=PATH]... OUTPUT_FOLDER\n"
    "Writes the diskette folders that the list FILE names below OUTPUT_FOLDER. Each line of the\n"
    "list is FOLDER NAME SOURCE, the source being 'from KEY' (a file or folder given with\n"
    "--from KEY=PATH), 'wps FILE' (the word-processor list made from a text file beside the\n"
    "list), 'sample BYTES' (a labelled sample file) or 'marker'. Each folder is emptied first.\n";

// Offsets of a 621-byte word-processor record.
constexpr std::size_t kWpRecord = 621;
constexpr std::size_t kNameOffset = 0, kNameBytes = 39;
// The program name has a length word in front, at 39, and its text fills 41 to 79. Bytes 80 to 381
// are not set by this program and stay zero.
constexpr std::size_t kProgramLengthOffset = 39, kProgramOffset = 41, kProgramBytes = 39;
constexpr std::size_t kNumberOffset = 382;
// The settings take the rest of the record: 621 - 384 = 237 bytes.
constexpr std::size_t kOwnOffset = 384, kOwnBytes = kWpRecord - kOwnOffset;
constexpr std::size_t kMaxWordProcessors = 200;

// Carries a finished message from any depth up to main, which prints it and ends with status 1.
struct Failure {
  std::string what;
};

[[noreturn]] void fail(const std::string& what) {
  throw Failure{what};
}

// Reads the bytes unchanged, so carriage returns in a text file reach the caller.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) fail("cannot read " + p.string());
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // The test follows the close, so an error while the last bytes are flushed is reported as well.
  if (!out) fail("cannot write " + p.string());
}

// Low byte first. A negative value is stored in two's complement, -1 as FF FF.
void put_word(std::string& record, std::size_t at, int value) {
  record[at] = char(value & 0xFF);
  record[at + 1] = char((value >> 8) & 0xFF);
}

// Empty fields are kept, so the result has one part more than there are separators: "a||3|" gives
// "a", "", "3" and "".
std::vector<std::string> split(const std::string& line, char by) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = line.find(by, start);
    // Without a further separator the count is larger than what is left of the line, and substr
    // then takes all the rest.
    parts.push_back(line.substr(start, at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

// One record per line of the source: name | program file | number | own settings.
std::string word_processor_list(const fs::path& source) {
  std::istringstream in(read_file(source));
  std::string line, file;
  int line_number = 0, records = 0;
  while (std::getline(in, line)) {
    ++line_number;
    // The source was read in binary, so a line that ended in CR LF still has its CR here; it would
    // otherwise become part of the settings.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Skipped lines have been counted already, which keeps the line numbers in the messages true
    // to the source.
    if (line.empty() || line[0] == '#') continue;
    std::string where = source.string() + ":" + std::to_string(line_number) + ": ";
    std::vector<std::string> f = split(line, '|');
    if (f.size() != 4) fail(where + "four fields separated by '|' are needed");
    long number = 0;
    try {
      std::size_t used = 0;
      number = std::stol(f[2], &used);
      // stol stops at the first character it cannot use. Comparing the count with the length
      // refuses "12x", and the throw sends it to the same message as text with no number in it.
      if (used != f[2].size()) throw std::invalid_argument("");
    } catch (const std::exception&) {
      fail(where + "the number '" + f[2] + "' is not a number");
    }
    if (f[0].empty() || f[0].size() > kNameBytes) fail(where + "the name needs 1 to 39 characters");
    if (f[1].empty() || f[1].size() > kProgramBytes)
      fail(where + "the program file needs 1 to 39 characters");
    if (number < -32768 || number > 32767) fail(where + "the number must fit 16 bits");
    if (f[3].size() > kOwnBytes) fail(where + "the settings take at most 237 characters");
    // The count goes up before the test, so record 200 passes and record 201 fails.
    if (++records > int(kMaxWordProcessors)) fail(where + "the list holds at most 200");
    std::string r(kWpRecord, '\0');
    // The padding brings the name to exactly 39 characters. The replacement is then as long as
    // what it replaces, and the record stays at 621 bytes.
    r.replace(kNameOffset, kNameBytes, f[0] + std::string(kNameBytes - f[0].size(), ' '));
    // The word holds the length before padding: "WP.EXE" is stored as 6, followed by the name and
    // 33 blanks.
    put_word(r, kProgramLengthOffset, int(f[1].size()));
    r.replace(kProgramOffset, kProgramBytes, f[1] + std::string(kProgramBytes - f[1].size(), ' '));
    put_word(r, kNumberOffset, int(number));
    // Settings are not padded with blanks; the bytes after them stay zero.
    r.replace(kOwnOffset, f[3].size(), f[3]);
    file += r;
  }
  return file;
}

// A text file that says what it stands for, filled with numbered lines up to its size, so that
// a copy that drops, doubles or moves a block shows.
std::string sample_file(const std::string& folder, const std::string& name, std::size_t bytes) {
  std::string s = name + " - sample file of the distribution set (" + folder +
                  "), standing for a file of the package; not a program.\r\n";
  // The loop stops at the first line that reaches or passes the size. A size shorter than the
  // heading adds no lines.
  for (int n = 1; s.size() < bytes; ++n) {
    char line[64];
    std::snprintf(line, sizeof line, "%s %s line %05d\r\n", folder.c_str(), name.c_str(), n);
    s += line;
  }
  // Cuts the last line, or the heading itself, so the file has exactly the size asked for; 0 gives
  // an empty file.
  s.resize(bytes);
  return s;
}

// Accepts a relative path without "." or ".." parts. make_sets deletes the folder it is given, so
// ".." could reach outside the output folder, and "." would empty the output folder itself.
bool safe_relative(const fs::path& p) {
  if (p.empty() || p.is_absolute()) return false;
  for (const auto& part : p)
    if (part == ".." || part == ".") return false;
  return true;
}

// The line number is kept because some errors, such as an unknown key or a bad size, come up only
// in make_sets, when the list has been read to its end.
struct Entry {
  std::string folder, name, kind, argument;
  int line;
};

// Reads and checks the form of the whole list before it returns, so a malformed line stops the run
// before make_sets has deleted anything.
std::vector<Entry> read_list(const fs::path& list) {
  std::istringstream in(read_file(list));
  std::string line;
  std::vector<Entry> entries;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    std::istringstream words(line);
    Entry e{"", "", "", "", n};
    // The first read fails on a blank line, which is skipped together with comment lines.
    if (!(words >> e.folder) || e.folder[0] == '#') continue;
    words >> e.name >> e.kind;
    // The argument is the rest of the line after the blanks, so a file name may contain spaces.
    // With nothing left it stays empty.
    std::getline(words >> std::ws, e.argument);
    std::string where = list.string() + ":" + std::to_string(n) + ": ";
    if (e.name.empty() || e.kind.empty()) fail(where + "FOLDER NAME SOURCE is needed");
    // The folder may have several levels, but the name must be a single one, as only the folder is
    // created for it.
    if (!safe_relative(e.folder) || !safe_relative(e.name) || fs::path(e.name).has_parent_path())
      fail(where + "folder and name must stay below the output folder");
    bool wants_argument = e.kind != "marker";
    if (e.kind != "from" && e.kind != "wps" && e.kind != "sample" && e.kind != "marker")
      fail(where + "unknown source '" + e.kind + "'");
    // One comparison catches both mistakes. A source that wants an argument and has none compares
    // true with true; a marker that was given one compares false with false.
    if (wants_argument == e.argument.empty())
      fail(where + (wants_argument ? "the source needs its argument" : "a marker takes none"));
    entries.push_back(e);
  }
  return entries;
}

void make_sets(const fs::path& list, const std::map<std::string, fs::path>& from,
               const fs::path& out) {
  std::vector<Entry> entries = read_list(list);
  std::vector<std::string> emptied;
  for (const Entry& e : entries) {
    fs::path dir = out / e.folder;
    bool seen = false;
    // Folders are compared as written, so entries for the same folder must spell it alike to count
    // as one.
    for (const auto& f : emptied) seen = seen || f == e.folder;
    if (!seen) {
      // Only the first entry of a folder clears it, so later entries add to what is there.
      // Clearing takes subfolders along, which means an outer folder has to be listed before the
      // folders inside it.
      fs::remove_all(dir);
      fs::create_directories(dir);
      emptied.push_back(e.folder);
    }
    fs::path target = dir / e.name;
    std::string where = list.string() + ":" + std::to_string(e.line) + ": ";
    if (e.kind == "from") {
      auto it = from.find(e.argument);
      if (it == from.end()) fail(where + "nothing was given as --from " + e.argument + "=PATH");
      std::error_code ec;
      // A file is copied to the target name; for a folder, its contents go into a folder of that
      // name, subfolders included. The error code form is used so that the message can name the
      // line of the list.
      fs::copy(it->second, target,
               fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
      if (ec) fail(where + "cannot copy " + it->second.string() + ": " + ec.message());
    } else if (e.kind == "wps") {
      // The path is taken from the list's own folder, not the current one: in data/set.txt, "wps
      // names.txt" reads data/names.txt.
      write_file(target, word_processor_list(list.parent_path() / e.argument));
    } else if (e.kind == "sample") {
      std::size_t bytes = 0;
      try {
        std::size_t used = 0;
        bytes = std::stoul(e.argument, &used);
        // The limit is 64 * 1,048,576 = 67,108,864 bytes. stoul wraps a negative number round, so
        // "-1" turns into a huge value and fails here.
        if (used != e.argument.size() || bytes > (64u << 20)) throw std::out_of_range("");
      } catch (const std::exception&) {
        fail(where + "a sample size is a number of bytes up to 64 MB");
      }
      write_file(target, sample_file(e.folder, e.name, bytes));
    } else {
      // Only a marker can get here, because read_list refuses any kind but the four.
      write_file(target, e.name + " - marks the distribution set in " + e.folder + "\r\n");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  fs::path list, out;
  std::map<std::string, fs::path> from;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help") {
      std::cout << kUsage;
      return 0;
    }
    // An option that comes last, without a value, fails this test and ends up as an unexpected
    // argument, as it starts with "--".
    if ((a == "--list" || a == "--from") && i + 1 < args.size()) {
      const std::string& v = args[++i];
      if (a == "--list") {
        list = v;
        continue;
      }
      // The first equals sign separates key and path, so the path may contain more of them. An
      // empty key or an empty path is refused.
      std::size_t eq = v.find('=');
      if (eq == 0 || eq == std::string::npos || eq + 1 == v.size()) {
        std::cerr << "qx_mkdist: --from takes KEY=PATH, not '" << v << "'\n";
        return 2;
      }
      // A key given twice keeps the later path.
      from[v.substr(0, eq)] = v.substr(eq + 1);
    } else if (a.rfind("--", 0) != 0 && out.empty()) {
      // The first plain argument is the output folder; a second one is refused because out is no
      // longer empty.
      out = a;
    } else {
      std::cerr << "qx_mkdist: unexpected argument '" << a << "'\n" << kUsage;
      return 2;
    }
  }
  if (list.empty() || out.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  // Status 2 stands for a wrong command line, 1 for a set that could not be made. Folders finished
  // before an error stay on the disk.
  try {
    make_sets(list, from, out);
  } catch (const Failure& f) {
    std::cerr << "qx_mkdist: " << f.what << "\n";
    return 1;
  } catch (const fs::filesystem_error& e) {
    // Comes from the calls without an error code, such as those that clear and create the folders.
    std::cerr << "qx_mkdist: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
