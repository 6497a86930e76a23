// Machine settings from the host environment. Documented in docs/SETTINGS.md.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pc/console/cp437.h"
#include "qx/pc.h"

namespace qx::pc {

namespace {

// Being noreturn, it lets parse_switch and parse_choice end on a call to it without returning a
// value. The std::invalid_argument it throws is what start_program catches to end the run with a
// message.
[[noreturn]] void bad(const std::string& name, const std::string& value, const char* expected) {
  throw std::invalid_argument(name + " must be " + expected + ", not '" + quote_bytes(value) +
                              "'");
}

std::string lower(std::string text) {
  // std::tolower is undefined for negative values other than EOF, and a plain char from 80h up can
  // be negative, hence the cast.
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool parse_switch(const std::string& name, const std::string& value) {
  std::string v = lower(value);
  if (v == "1" || v == "on" || v == "yes" || v == "true") return true;
  if (v == "0" || v == "off" || v == "no" || v == "false") return false;
  bad(name, value, "on or off");
}

// Takes text only when it is digits from end to end: std::from_chars accepts no sign for an
// unsigned type and skips no leading space, and the test of end refuses what trails, so 12x fails.
// A number too large for unsigned long fails through ec. After a failure out may still have
// changed.
bool parse_unsigned(std::string_view text, unsigned long& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// max itself is allowed. Callers that narrow the result to std::uint16_t rely on this limit to
// keep the cast from losing bits.
unsigned long parse_number(const std::string& name, const std::string& value, unsigned long max,
                           const char* expected) {
  unsigned long n = 0;
  if (!parse_unsigned(value, n) || n > max) bad(name, value, expected);
  return n;
}

// "5.0", "3.30", "6.22", "5": the minor version as DOS reports it (3.3 and 3.30 are 3 and 30).
void parse_dos_version(const std::string& name, const std::string& value, Settings& s) {
  const char* expected = "a DOS version such as 3.30 or 5.0 (2.0 to 9.99)";
  std::size_t dot = value.find('.');
  unsigned long major = 0, minor = 0;
  // With no dot, dot is npos and substr takes the whole text as the major version.
  std::string_view major_text = std::string_view(value).substr(0, dot);
  // A major version alone is that version's first release: 3 is 3.0.
  std::string_view minor_text =
      dot == std::string::npos ? std::string_view("0") : std::string_view(value).substr(dot + 1);
  // Two minor digits at most keep the number at 99 or less, so it fits in a byte. An empty part
  // fails in parse_unsigned, which refuses "3." and ".30".
  if (!parse_unsigned(major_text, major) || !parse_unsigned(minor_text, minor) ||
      minor_text.size() > 2 || major < 2 || major > 9)
    bad(name, value, expected);
  s.dos_major = std::uint8_t(major);
  // One minor digit counts as tens: 3.3 stores 30, the same as 3.30, while 3.03 stores 3.
  s.dos_minor = std::uint8_t(minor_text.size() == 1 ? minor * 10 : minor);
}

// Seconds since midnight, or HH:MM or HH:MM:SS.
double parse_time_of_day(const std::string& name, const std::string& value) {
  const char* expected = "seconds since midnight or HH:MM[:SS]";
  // Without a colon the text is whole seconds, up to 86399, which is 23:59:59.
  if (value.find(':') == std::string::npos)
    return double(parse_number(name, value, 86399, expected));
  unsigned long part[3] = {0, 0, 0};
  std::size_t start = 0;
  int fields = 0;
  for (;;) {
    std::size_t colon = value.find(':', start);
    std::string_view field = std::string_view(value).substr(start, colon - start);
    // The count is tested first, so that a fourth field is refused before it could index past the
    // end of part. An empty field, as in "12:", fails in parse_unsigned.
    if (fields == 3 || field.size() > 2 || !parse_unsigned(field, part[fields]))
      bad(name, value, expected);
    ++fields;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  if (part[0] > 23 || part[1] > 59 || part[2] > 59) bad(name, value, expected);
  // 8:05 gives 8 * 3600 + 5 * 60 + 0 = 29100; part[2] keeps its 0 when no seconds are given.
  return double(part[0] * 3600 + part[1] * 60 + part[2]);
}

// Splits value at its semicolons and keeps the folders in the order given. The letter has to be a
// capital for A and B to count as diskette drives. An empty value is refused here;
// settings_from_environment handles that case itself, as the removal of the drive.
DriveSpec parse_drive(const std::string& name, const std::string& value, char letter) {
  DriveSpec d;
  d.diskette = letter == 'A' || letter == 'B';
  std::size_t start = 0;
  for (;;) {
    std::size_t semi = value.find(';', start);
    std::string folder = value.substr(start, semi - start);
    // This also catches a semicolon at the end: the next pass then starts at the end of the text
    // and gets an empty folder.
    if (folder.empty()) bad(name, value, "host folders separated by ';', none of them empty");
    d.folders.push_back(folder);
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  if (!d.diskette && d.folders.size() > 1)
    bad(name, value, "one host folder (only the diskette drives A and B take a list)");
  return d;
}

// A number of bytes, with K (1024) or M (1024 * 1024) after it if wanted: 360K, 20M, 1000.
std::uint64_t parse_size(const std::string& name, const std::string& value) {
  const char* expected = "a number of bytes such as 1000, 360K or 20M (at most 4095M)";
  std::string digits = value;
  std::uint64_t unit = 1;
  if (!digits.empty() && (digits.back() == 'K' || digits.back() == 'k')) unit = 1024;
  if (!digits.empty() && (digits.back() == 'M' || digits.back() == 'm')) unit = 1024 * 1024;
  // One unit letter is taken off, no more, so 20MK leaves 20M, which is not a number and is
  // refused.
  if (unit != 1) digits.pop_back();
  unsigned long n = 0;
  // Dividing the limit by unit tests the product without computing it, so a huge n cannot overflow
  // first. With M the largest n is 4095, with K it is 4193280.
  if (!parse_unsigned(digits, n) || n == 0 || n > 4095ull * 1024 * 1024 / unit)
    bad(name, value, expected);
  return n * unit;
}

// One of a few words, in any case.
template <std::size_t N>
std::size_t parse_choice(const std::string& name, const std::string& value,
                         const char* const (&words)[N], const char* expected) {
  // The words have to be given in lower case, since the value is lowered before the comparison.
  // The result is an index, so callers depend on the order of their own list.
  std::string v = lower(value);
  for (std::size_t i = 0; i < N; ++i)
    if (v == words[i]) return i;
  bad(name, value, expected);
}

// Whether a libpq connection string or URI carries a password: "password=..." among its
// keywords, or a user:password@ part in a URI.
bool names_password(const std::string& conninfo) {
  std::string v = lower(conninfo);
  if (v.rfind("postgres://", 0) == 0 || v.rfind("postgresql://", 0) == 0) {
    std::size_t start = v.find("://") + 3;
    std::size_t end = v.find_first_of("/?", start);
    // The authority runs from after :// to the first / or ?, so a colon or @ in the path or the
    // query is not taken for part of it.
    std::string authority = v.substr(start, end == std::string::npos ? end : end - start);
    // The last @ ends the user part, so an @ within the password does not cut it short. Only a
    // colon before it counts: host:5432 alone has one too and names no password.
    std::size_t at = authority.rfind('@');
    if (at != std::string::npos && authority.substr(0, at).find(':') != std::string::npos)
      return true;
    std::size_t query = v.find('?');
    return query != std::string::npos && (v.find("password=", query) != std::string::npos);
  }
  // In the keyword form the word has to start the string or follow white space, and an equals sign
  // has to come next, with white space allowed between. So "password = x" counts, while
  // "sslpassword=x" and "dbname=password" do not.
  for (std::size_t i = v.find("password"); i != std::string::npos; i = v.find("password", i + 1)) {
    bool starts = i == 0 || std::isspace(static_cast<unsigned char>(v[i - 1]));
    std::size_t j = i + 8;
    while (j < v.size() && std::isspace(static_cast<unsigned char>(v[j]))) ++j;
    if (starts && j < v.size() && v[j] == '=') return true;
  }
  return false;
}

// Every QX_ variable the package reads.
std::vector<std::string> known_variables() {
  // A variable missing from this list is reported by settings_warnings even if it works, so a new
  // one has to be added here too. The list goes beyond what settings_from_environment reads:
  // load_library, for one, takes QX_RECMAN_LIBRARY straight from the environment.
  std::vector<std::string> names = {
      "QX_ADAPTER",   "QX_KEYBOARD",        "QX_DEFAULT_DRIVE", "QX_DOS_VERSION",
      "QX_SHARE",     "QX_EMS_PAGES",       "QX_RECORD_MANAGER", "QX_MULTI_USER",
      "QX_COMPANION", "QX_COMPANION_BYTES", "QX_CLOCK",          "QX_CLOCK_START",
      "QX_PATH",      "QX_DATA_DIR",        "QX_INS",            "QX_RM_SYNC",
      "QX_RM_LOCK_WAIT", "QX_RECMAN_LIBRARY", "QX_RM_SERVER",    "QX_RM_SERVER_DRIVES",
  };
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    names.push_back(std::string("QX_DRIVE_") + letter);
    names.push_back(std::string("QX_DRIVE_") + letter + "_SIZE");
  }
  return names;
}

// Edits (insert, delete, change, swap of two neighbours) from a to b.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  // d[i][j] is the number of edits from the first i characters of a to the first j of b. Row 0 is
  // insertions alone and column 0 deletions alone; every other cell builds on cells filled before
  // it.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                          d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // Two swapped neighbours cost 1 here where two changes would cost 2: QX_CLOKC is one edit
      // from QX_CLOCK.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

}  // namespace

// Collects messages and changes no setting; start_program prints them and goes on. QX_CLOK has 7
// characters and is 1 edit from QX_CLOCK, so it gets a suggestion, since 1 * 3 is not above 7.
std::vector<std::string> settings_warnings() {
  const std::vector<std::string> known = known_variables();
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry = *e;
    std::string_view name = entry.substr(0, entry.find('='));
    if (name.substr(0, 3) != "QX_" || std::find(known.begin(), known.end(), name) != known.end())
      continue;
    // Letter case counts for nothing in finding the nearest: qx_clock is QX_CLOCK mistyped.
    std::string upper(name);
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    // The first name is the starting point, and only a smaller distance replaces it, so among
    // equally near names the earliest in the list is suggested.
    const std::string* nearest = &known.front();
    std::size_t best = edit_distance(upper, *nearest);
    for (const std::string& k : known)
      if (std::size_t d = edit_distance(upper, k); d < best) nearest = &k, best = d;
    std::string warning = quote_bytes(name) + " is not a setting of the machine";
    // A name more than a third away from every known one is no typo of any.
    if (best * 3 <= name.size()) warning += "; did you mean " + *nearest + "?";
    out.push_back(warning + " (docs/SETTINGS.md lists them)");
  }
  return out;
}

// s comes in holding the defaults, and a variable that is not set leaves its field as it was;
// start_program presets the clock and the command tail this way. A bad value throws, and as s is a
// copy, the caller's settings stay untouched.
Settings settings_from_environment(Settings s) {
  std::string v;
  // The text lands in v, which the next successful call overwrites, so it has to be used before
  // another variable is read. A variable that is set but empty counts as set.
  auto get = [&v](const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value) v = value;
    return value != nullptr;
  };
  if (get("QX_ADAPTER")) {
    static const char* const kWords[] = {"colour", "color", "mono", "monochrome"};
    // The first two words are spellings of one adapter, so an index below 2 means colour.
    s.adapter = parse_choice("QX_ADAPTER", v, kWords, "colour or mono") < 2 ? Adapter::Colour
                                                                            : Adapter::Monochrome;
  }
  if (get("QX_KEYBOARD")) {
    static const char* const kWords[] = {"enhanced", "standard"};
    s.enhanced_keyboard = parse_choice("QX_KEYBOARD", v, kWords, "enhanced or standard") == 0;
  }
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string name = std::string("QX_DRIVE_") + letter;
    if (!get(name)) continue;
    // An empty value takes away a drive that the defaults gave.
    if (v.empty())
      s.drives.erase(letter);
    else
      s.drives[letter] = parse_drive(name, v, letter);
  }
  // Sizes need a pass of their own after the drives, because each is stored in the entry its drive
  // already has; a size without such a drive is an error.
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string name = std::string("QX_DRIVE_") + letter + "_SIZE";
    if (!get(name)) continue;
    auto it = s.drives.find(letter);
    if (it == s.drives.end())
      bad(name, v, (std::string("the size of a drive that QX_DRIVE_") + letter + " gives").c_str());
    it->second.size_limit_bytes = parse_size(name, v);
  }
  if (get("QX_DEFAULT_DRIVE")) {
    std::string d = v.size() == 2 && v[1] == ':' ? v.substr(0, 1) : v;
    if (d.size() != 1 || !std::isalpha(static_cast<unsigned char>(d[0])))
      bad("QX_DEFAULT_DRIVE", v, "a drive letter such as C");
    s.default_drive = char(std::toupper(static_cast<unsigned char>(d[0])));
    // This has to follow the drive loop, which settles the set of drives. When there are none at
    // all, any letter is accepted.
    if (!s.drives.empty() && !s.drives.count(s.default_drive))
      bad("QX_DEFAULT_DRIVE", v, "one of the drives that QX_DRIVE_x give");
  }
  if (get("QX_DOS_VERSION")) parse_dos_version("QX_DOS_VERSION", v, s);
  if (get("QX_SHARE")) s.file_sharing = parse_switch("QX_SHARE", v);
  if (get("QX_EMS_PAGES"))
    s.ems_pages =
        std::uint16_t(parse_number("QX_EMS_PAGES", v, 2048, "a number of pages, 0 to 2048"));
  if (get("QX_RECORD_MANAGER")) s.record_manager = parse_switch("QX_RECORD_MANAGER", v);
  if (get("QX_MULTI_USER")) s.multi_user = parse_switch("QX_MULTI_USER", v);
  if (get("QX_RM_SYNC")) {
    static const char* const kWords[] = {"full", "normal", "off"};
    // kSyncs runs parallel to kWords: the index of the word picks the value, so the two have to
    // change together.
    static const RecordSync kSyncs[] = {RecordSync::Full, RecordSync::Normal, RecordSync::Off};
    s.record_sync = kSyncs[parse_choice("QX_RM_SYNC", v, kWords, "full, normal or off")];
  }
  if (get("QX_RM_LOCK_WAIT"))
    s.record_lock_wait_seconds = std::uint16_t(
        parse_number("QX_RM_LOCK_WAIT", v, 3600, "a number of seconds, 0 to 3600"));
  if (get("QX_RM_SERVER")) {
    // The value is never shown in a message: it may be a connection string with secrets.
    if (names_password(v))
      throw std::invalid_argument(
          "QX_RM_SERVER must not hold a password; put it in the password file (~/.pgpass or "
          "PGPASSFILE) or in PGPASSWORD");
    s.record_server = v;
  }
  if (get("QX_RM_SERVER_DRIVES")) {
    std::string letters;
    for (char c : v) {
      char up = char(std::toupper(static_cast<unsigned char>(c)));
      // Letters are compared as capitals, so "Ss" is refused as a repeat. An empty value skips the
      // loop and stores an empty list.
      if (up < 'C' || up > 'Z' || letters.find(up) != std::string::npos)
        bad("QX_RM_SERVER_DRIVES", v, "drive letters C to Z, each once, such as S or ST");
      letters += up;
    }
    s.record_server_drives = letters;
  }
  if (get("QX_COMPANION")) s.companion = parse_switch("QX_COMPANION", v);
  if (get("QX_COMPANION_BYTES"))
    s.companion_bytes = std::uint16_t(
        parse_number("QX_COMPANION_BYTES", v, 65535, "a number of bytes, 0 to 65535"));
  if (get("QX_CLOCK")) {
    static const char* const kWords[] = {"virtual", "real"};
    s.virtual_clock = parse_choice("QX_CLOCK", v, kWords, "virtual or real") == 0;
  }
  if (get("QX_CLOCK_START")) s.start_seconds = parse_time_of_day("QX_CLOCK_START", v);
  if (get("QX_PATH")) {
    bool control = false;
    // The cast keeps characters from 80h up from looking negative, and so like control characters,
    // where char is signed.
    for (char c : v) control = control || static_cast<unsigned char>(c) < 0x20;
    if (control || v.size() > 127)
      bad("QX_PATH", v, "a DOS PATH of at most 127 characters without control characters");
    s.dos_path = v;
  }
  return s;
}

}  // namespace qx::pc
