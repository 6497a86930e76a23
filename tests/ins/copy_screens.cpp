/*
 * Makes the input of installer runs and the results they are held against. Sample files and list
 * records are built from fixed rules, so a test can work out the same bytes again. Expected
 * screens are painted in layers on a Canvas: a base screen first, then a box or line over it, and
 * later calls overwrite earlier ones, the cursor included. The order of the calls is therefore
 * part of the result. The Colours argument picks the attributes, and the functions at the end read
 * back what a run left on disk.
 */
#include "ins/copy_screens.h"

#include <cstdio>
#include <fstream>

namespace ins_test {

// With nothing skipped, a file's index is the total on the screen when its copy fails: 4 for
// QX_PAK1.EXE. The 5.25-inch set has the same seven names, but UNPACK.EXE comes before
// QX_PAK1.EXE.
const std::vector<std::string> kSet35 = {"QX_RUN.EXE",  "QX.COM",     "QX_ERR.FIL", "QX_WPS.FIL",
                                         "QX_PAK1.EXE", "UNPACK.EXE", "QX_PAK2.EXE"};
const std::vector<std::string> kSet525Disk1 = {"QX_RUN.EXE", "QX.COM",     "QX_ERR.FIL",
                                               "QX_WPS.FIL", "UNPACK.EXE", "QX_PAK1.EXE"};
const std::vector<std::string> kSet525Disk2 = {"QX_PAK2.EXE"};

namespace {

int blink(const Colours& k) {
  // Both values have bit 7 set, the blink bit of a text-mode attribute. The palette is recognised
  // by its normal attribute, so that must differ between mono and colour.
  return k.normal == kMono.normal ? 143 : 191;
}

// n / 2 rounded to the nearest whole number, halves to the even one.
int half_even(int n) {
  // Halves go to the even neighbour: 5 gives 2, while 7 gives 4. Plain division would put some
  // centred texts one column too far left.
  int q = n / 2;
  if (n % 2 != 0 && q % 2 != 0) ++q;
  return q;
}

void put_word(std::string& s, std::size_t at, int v) {
  // Low byte first: 621 (0x026D) is stored as 6D 02. Both positions must already exist in the
  // string.
  s[at] = char(v & 0xFF);
  s[at + 1] = char((v >> 8) & 0xFF);
}

}  // namespace

std::string sample_bytes(const std::string& name, std::size_t size) {
  std::string s = name + "\r\n";
  for (int n = 1; s.size() < size; ++n) {
    // Holds names of up to 38 characters beside the blank, six digits, CR LF and the closing zero.
    char line[48];
    std::snprintf(line, sizeof line, "%s %06d\r\n", name.c_str(), n);
    s += line;
  }
  // The loop may overshoot, so the cut makes the size exact. Size 0 gives an empty file, and
  // NOTES.TXT at size 10 is the name and a lone CR.
  s.resize(size);
  return s;
}

void put_files(const fs::path& folder, const std::vector<std::string>& names, std::size_t size) {
  for (const std::string& name : names) {
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    const std::string bytes = sample_bytes(name, size);
    out.write(bytes.data(), std::streamsize(bytes.size()));
  }
}

std::string wp_list(const std::vector<Wp>& entries, std::size_t tail) {
  std::string file;
  for (const Wp& e : entries) {
    // Bytes not set below stay zero. The name is at 0 and the program at 41, both blank-padded or
    // cut to 39 characters; their neighbours at 39 and 382 are two-byte words.
    std::string r(621, '\0');
    std::string name = e.name;
    name.resize(39, ' ');
    r.replace(0, 39, name);
    // The length is taken before padding, so WP1.EXE stores 7. A length given in the entry may
    // disagree with the name on purpose.
    put_word(r, 39, e.program_length >= 0 ? e.program_length : int(e.program.size()));
    std::string program = e.program;
    program.resize(39, ' ');
    r.replace(41, 39, program);
    put_word(r, 382, e.number);
    file += r;
  }
  // The tail makes the file something other than whole records: two entries and a tail of 10 give
  // 1252 bytes.
  for (std::size_t i = 0; i < tail; ++i) file += char('a' + i % 26);
  return file;
}

std::vector<Wp> numbered_wps(int n) {
  std::vector<Wp> list;
  for (int i = 1; i <= n; ++i)
    list.push_back({"Word processor " + std::to_string(i), "WP" + std::to_string(i) + ".EXE", i});
  return list;
}

namespace {

// The footer of the list, the drive screen and the copy screen, on a row.
void screen_footer(Canvas& c, const Colours& k, int row) {
  c.put(row, 6, "ESC", k.inverse);
  c.put(row, 9, "=Previous screen", k.normal);
  c.put(row, 51, "CTRL+ESC", k.inverse);
  c.put(row, 59, "=Abort installation", k.normal);
}

// The copy screen of a diskette: shaded, the header band, the footer (its CTRL+ESC part shaded
// again once the copy has begun) and the totals line over it.
Canvas copy_base(const Colours& k, int total, bool copying) {
  Canvas c(k.text);
  shaded(c, k);
  header_band(c, k);
  screen_footer(c, k, 23);
  // Must follow the footer, since it covers the CTRL+ESC part, and precede the totals, which reach
  // column 30 once the count has two digits.
  if (copying) c.fill(23, 30, 50, char(176), k.normal);
  const std::string count = " " + std::to_string(total);
  c.put(23, 5, "  Total:", k.normal);
  c.put(23, 13, count, k.bright);
  c.put(23, 13 + int(count.size()), " file(s) copied", k.normal);
  c.cursor(1, 1, false);
  return c;
}

}  // namespace

Canvas copy_screen(const Colours& k, int total, const std::string& last_destination) {
  Canvas c = copy_base(k, total, true);
  // Destinations start in column 31, so C:\QX30\QX_PAK2.EXE, 19 characters long, leaves the cursor
  // in column 50.
  if (!last_destination.empty()) c.cursor(22, 31 + int(last_destination.size()), false);
  return c;
}

void busy_box(Canvas& c, const Colours& k, const std::string& text) {
  pick_box(c, k, 11, 20, 15, 61, "");
  const int length = int(text.size());
  const int offset = half_even(41 - length);
  c.put(13, 21 + offset, text, k.box_high);
  // Draws the text's last three characters again, blinking, so the text has to end in three dots.
  // A text of 36 characters gets offset 2, fills columns 23 to 58 and blinks at 56 to 58.
  c.put(13, length + 20 + offset - 2, "...", blink(k));
}

Canvas completed(const Colours& k, int total) {
  Canvas c = copy_screen(k, total);  // the end puts the cursor at 1,1
  busy_box(c, k, "O n e   m o m e n t   p l e a s e...");
  return c;
}

Canvas diskette_prompt(const Colours& k, int number, const std::string& label, int total) {
  // The footer keeps its CTRL+ESC part, because that key still abandons the installation at this
  // prompt.
  Canvas c = copy_base(k, total, false);
  c.put(8, 10, "Insert your Quillistrander distribution disk #", k.normal);
  // The text before ends in column 55 and the text after starts in 57, which leaves room for one
  // digit.
  c.put(8, 56, std::to_string(number), k.bright);
  c.put(8, 57, " into drive A:", k.normal);
  c.put(9, 26, "and hit any key when ready...", k.normal);
  c.put(13, 29, "\xDA" + std::string(23, '\xC4') + "\xBF", k.normal);
  c.put(14, 29, "\xB3     \xC4\xC4\xC4\xC4\xC4\xDB\xDB\xDB\xC4\xC4\xC4\xC4\xC4     \xB3", k.normal);
  c.put(15, 29, "\xC0" + std::string(23, '\xC4') + "\xD9", k.normal);
  // Goes over the blanks at the left of the drive just drawn, so it has to come after it. The
  // arrow below stands in column 41, the middle of the box.
  c.put(14, 31, "A:", k.normal);
  c.put(16, 40, " \x1E ", k.normal);
  c.put(17, 40, " \xB3 ", k.normal);
  c.put(18, 40, " \xB3 ", k.normal);
  c.put(18, 43, label, k.bright);
  return c;
}

void copy_error_dialog(Canvas& c, const Colours& k, const std::string& verb,
                       const std::string& file, const std::string& label) {
  // The verb brings its own blanks on both sides, as in " copy ".
  const std::string m = "*** ERROR - Can't" + verb + file + " from " + label + " ***";
  const int column = half_even(80 - int(m.size()));
  pick_box(c, k, 10, 4, 17, 79, " ERROR ");
  c.put(11, column, m, k.box);
  c.put(12, 5, " Possibilities include: open drive door, bad diskette, write protect tab. ", k.box);
  c.put(13, 5, " Correct problem if possible, skip it, or abort the installation. ", k.box);
  // Steps back over the closing " ***" and a label of six characters. For QX.COM from Disk 1 the
  // message is 45 long and starts in column 18, so the label is at 53.
  c.put(11, column + int(m.size()) - 10, label, k.box_high);
  pick_items(c, k, 13, 4, 79, {"Retry", "Skip", "Abort"}, 1);
}

void progress_line(Canvas& c, const Colours& k, const std::string& file,
                   const std::string& destination) {
  // Shading the full row first removes what a longer name from the file before would leave behind.
  c.fill(22, 1, 80, char(176), k.normal);
  c.put(22, 5, "Copying:               to   ", k.normal);
  c.put(22, 14, file, k.bright);
  c.put(22, 31, destination, k.bright);
  c.cursor(22, 31 + int(destination.size()), false);
}

void missing_file_dialog(Canvas& c, const Colours& k, const std::string& path) {
  const std::string m = "*** ERROR - Can't find " + path + " ***";
  const std::string l3 = " Correct problem if possible. Installation will be aborted. ";
  const int w = int(std::max(m.size(), l3.size()));
  // The longer of the two lines sets the width. With a 19-character path that is the 60 of l3,
  // giving borders in columns 10 and 71.
  const int left = half_even(80 - w), right = w + left + 1;
  const int column = half_even(80 - int(m.size()));
  pick_box(c, k, 10, left, 16, right, " ERROR ");
  c.put(11, column, m, k.box);
  c.put(12, left + 1, " Possibility: File not copied from disk 1, check disk. ", k.box);
  c.put(13, left + 1, l3, k.box);
  c.put(14, left + 1, " Press <ENTER> or A to abort.                               ", k.box);
  // 23 is the length of the message up to the path.
  c.put(11, column + 23, path, k.box_high);
  pick_items(c, k, 14, left, right, {"Abort"}, 1);
}

std::pair<int, int> entry_at(int entry, int page) {
  // Two entries share a row, even numbers on the left: on page 0, entry 5 is in row 5, column 42.
  return {3 + (entry - page) / 2, entry % 2 == 0 ? 4 : 42};
}

std::string entry_label(const std::vector<std::string>& names, int entry, std::size_t width) {
  // Entry 0 is not in the names, so entry n is names[n - 1]; at() throws on a number past the end.
  const std::string name = entry == 0 ? "* No word processor *" : names.at(std::size_t(entry - 1));
  return std::to_string(entry) + ". " + name.substr(0, width);
}

Canvas wp_list_screen(const Colours& k, const std::vector<std::string>& names, int page,
                      int selected) {
  const int n = int(names.size());
  Canvas c(k.text);
  c.frame(1, 1, 24, 80, 1, k.normal);
  c.put(1, 18, " S E L E C T   W O R D   P R O C E S S O R ", k.inverse);
  // The tee pieces replace the frame's sides in columns 1 and 80, so this line has to follow the
  // frame.
  c.put(22, 1, "\xC3" + std::string(78, '\xC4') + "\xB4", k.normal);
  screen_footer(c, k, 23);
  for (int row = 3; row <= 21; ++row) c.fill(row, 2, 77, ' ', k.normal);
  int last = page;
  // A page takes 38 entries, two in each of rows 3 to 21.
  for (int i = page; i <= n && i - page <= 37; ++i) {
    auto [row, column] = entry_at(i, page);
    c.put(row, column, entry_label(names, i, 32), k.normal);
    last = i;
  }
  // Shown when entries lie before or after the page: 37 names fit beside entry 0, a 38th brings it
  // up.
  if (page > 0 || n > last) c.put(22, 65, "more...", k.bright);
  c.put(25, 15, "Move cursor to word processor selection and press \x11\xD9", k.status);
  auto [row, column] = entry_at(selected, page);
  // Changes the attributes and leaves the text. The bar covers columns 3 to 40 or 41 to 78, and
  // the entry must be on this page.
  for (int col = column - 1; col < column + 37; ++col) {
    auto& cell = c.screen.cells[std::size_t((row - 1) * 80 + col - 1)];
    cell.attribute = std::uint8_t(k.inverse);
  }
  c.cursor(1, 1, false);
  return c;
}

Canvas wp_drive_screen(const Colours& k, const std::string& listed) {
  Canvas c(k.text);
  header_band(c, k);
  c.frame(8, 1, 22, 80, 1, k.normal);
  c.put(20, 1, "\xC3" + std::string(78, '\xC4') + "\xB4", k.normal);
  screen_footer(c, k, 21);
  c.put(10, 24, "Valid drives are: " + listed, k.normal);
  c.put(12, 14, "Enter the letter of the drive that contains your word", k.normal);
  c.put(13, 24, "processing program:", k.normal);
  return c;
}

std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).generic_string();
    // The slash keeps empty folders in the result and tells a folder from a file of the same name.
    // The map sorts by path, so two trees compare equal whatever order the disk lists them in.
    files[e.is_directory() ? rel + "/" : rel] = e.is_directory() ? "" : read_file(e.path());
  }
  return files;
}

std::string setting(const fs::path& settings_file, int number) {
  const std::string bytes = read_file(settings_file);
  if (bytes.size() < 5) return "";
  // Values start at byte 5 and each ends with CR CR LF. A value of two characters there puts the
  // next one at 10. A value without that ending gives "", as does a number outside 1 to 19.
  std::size_t at = 5;
  for (int n = 1; n <= 19; ++n) {
    std::size_t end = bytes.find("\r\r\n", at);
    if (end == std::string::npos) return "";
    if (n == number) return bytes.substr(at, end - at);
    at = end + 3;
  }
  return "";
}

}  // namespace ins_test
