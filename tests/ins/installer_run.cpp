/*
 * Starts the installer as a child process against a temporary diskette and hard disk, and builds
 * the screens a test expects it to show. A run turns a key script, an environment and arguments
 * into an exit status, the error text and a parsed screen dump. The expected side starts from a
 * blank Canvas on which furniture functions paint frames, bands and menus, and each later call
 * overwrites the cells of an earlier one, so their order matters. The comparison at the end puts
 * the two grids and their cursors side by side.
 */
#include "ins/installer_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "pc/console/cp437.h"

// POSIX leaves the declaration of environ to the program, and it must stand outside the namespace
// to name the C library's variable.
extern char** environ;

namespace ins_test {

fs::path built_library() {
  return fs::path(QX_BINARY_DIR) / "run" / "libQX_RUN.so";
}
fs::path built_error_file() {
  return fs::path(QX_BINARY_DIR) / "data" / "QX_ERR.FIL";
}
fs::path installer_program() {
  return fs::path(QX_BINARY_DIR) / "ins" / "qx_ins";
}
fs::path sample_sets() {
  return fs::path(QX_BINARY_DIR) / "samples";
}

// A missing file inserts nothing into the stream, so it gives the same "" as an empty file. Binary
// mode and the stream buffer keep CR, LF and other control bytes as they are.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The folders are made inside dir_, which is declared first in the class and so exists before they
// are initialised.
Installation::Installation() : disk1_(dir_.make_dir("disk1")), hard_(dir_.make_dir("hard")) {
  // The freshly built library and error file go in first. The loop below skips names already
  // present, so the set's own copies do not replace them, and copy_file does not throw on an
  // existing target.
  fs::copy_file(built_library(), disk1_ / "QX_RUN.EXE");
  fs::copy_file(built_error_file(), disk1_ / "QX_ERR.FIL");
  // The rest of the sample 3.5-inch set, so that a run can copy it and complete.
  for (const auto& e : fs::directory_iterator(sample_sets() / "set35"))
    if (!fs::exists(disk1_ / e.path().filename()))
      fs::copy_file(e.path(), disk1_ / e.path().filename());
}

// Each run reuses the same three file names in dir_, so runs of one Installation must follow one
// another. The hard disk is not emptied between them: a second run finds what the first one
// installed.
RunResult Installation::run(const std::string& keys) const {
  RunResult r;
  const fs::path keys_file = dir_.write_file("keys.txt", keys + "\n");
  const fs::path screen_file = dir_.path() / "screen.txt";
  const fs::path err_file = dir_.path() / "stderr.txt";
  // Without this, a run that ends before it writes a dump would be judged by the screen of the run
  // before.
  fs::remove(screen_file);

  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::size_t eq = entry.find('=');
    // A QX_ variable set in the developer's shell would otherwise change the outcome of the tests.
    if (eq == std::string::npos || entry.rfind("QX_", 0) == 0) continue;  // only ours reach it
    vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  vars["QX_DRIVE_A"] = disk1_.string();
  vars["QX_DRIVE_C"] = hard_.string();
  vars["QX_DEFAULT_DRIVE"] = "A";
  // Applied last, so a test can replace even the drives set above, as when QX_DRIVE_A names two
  // diskette folders.
  for (const auto& [name, value] : env) vars[name] = value;
  std::vector<std::string> env_strings;
  for (const auto& [name, value] : vars) env_strings.push_back(name + "=" + value);
  std::vector<char*> envp;
  // The pointers are taken only once env_strings is complete. A later push_back could move the
  // strings and leave the pointers dangling; argv below is built in the same two stages.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> argv_strings{installer_program().string(), "--keys", keys_file.string(),
                                        "--screen-out", screen_file.string()};
  // The test's arguments follow the harness's own options, so the installer sees them as the tail
  // of its command line.
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so argv[0] has to be a path to the program. It returns the
  // error number itself, hence strerror(spawned) below. After a failed start the status stays -1
  // and the dump stays empty.
  int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    r.err = std::string("cannot start ") + argv[0] + ": " + std::strerror(spawned);
    return r;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A run killed by a signal is reported as the shell does it: signal 11 gives 139, which a test
  // expecting 0 or 2 cannot mistake for a normal exit.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.err = read_file(err_file);
  r.dump = read_file(screen_file);
  // With no dump the screen stays default-constructed, and a test that needs one can check that
  // dump is not empty.
  if (!r.dump.empty()) r.screen = qx::pc::parse_dump(r.dump);
  return r;
}

// --- colours ------------------------------------------------------------------------------

// Slots from entries 8, 24, 16, 33, 35, 34, 13, 38, 17 and 24 of each list; the text colours
// from entry 8.
const Colours kColour{23, 112, 31, 48, 15, 63, 28, 110, 79, 112, 0x17};
// Many slots share a value here: box equals normal, and inverse, box_key, message, message_alt and
// field_edit are all 112. A mix-up between those shows only in tests that use kColour, where just
// inverse and field_edit coincide among them.
const Colours kMono{7, 112, 15, 7, 112, 15, 15, 112, 112, 112, 0x07};

// --- canvas -------------------------------------------------------------------------------

Canvas::Canvas(int attribute) {
  for (auto& cell : screen.cells) cell = qx::pc::ScreenCell{' ', std::uint8_t(attribute)};
  screen.cursor_row = 1;
  screen.cursor_column = 1;
}

// Rows and columns count from 1, so row 2, column 3 is cell 82. Text running past column 80 is cut
// off rather than wrapped into the next row; the row itself is not checked.
void Canvas::put(int row, int column, const std::string& cp437, int attribute) {
  for (std::size_t i = 0; i < cp437.size() && column + int(i) <= 80; ++i) {
    auto& cell = screen.cells[std::size_t((row - 1) * 80 + column - 1 + int(i))];
    // The cast matters for the line-drawing characters: where char is signed, bytes above 0x7F are
    // negative.
    cell = qx::pc::ScreenCell{std::uint8_t(cp437[i]), std::uint8_t(attribute)};
  }
}

void Canvas::fill(int row, int column, int count, char character, int attribute) {
  put(row, column, std::string(std::size_t(count), character), attribute);
}

// Draws the border only and leaves the inside as it was, so callers blank the interior themselves.
void Canvas::frame(int top, int left, int bottom, int right, int style, int attribute) {
  // Corners top-left, top-right, bottom-left, bottom-right; across; down.
  const char* single = "\xDA\xBF\xC0\xD9\xC4\xB3";
  // Both strings are indexed alike: 0 to 3 are the corners, 4 the horizontal line and 5 the
  // vertical one.
  const char* mixed = "\xD5\xB8\xD4\xBE\xCD\xB3";
  const char* g = style == 3 ? mixed : single;
  put(top, left, std::string(1, g[0]) + std::string(std::size_t(right - left - 1), g[4]) + g[1],
      attribute);
  put(bottom, left, std::string(1, g[2]) + std::string(std::size_t(right - left - 1), g[4]) + g[3],
      attribute);
  for (int r = top + 1; r < bottom; ++r) {
    put(r, left, std::string(1, g[5]), attribute);
    put(r, right, std::string(1, g[5]), attribute);
  }
}

// Bit 0x2000 of the shape hides the cursor. Only that bit changes, so the rest of the shape
// survives hiding and showing.
void Canvas::cursor(int row, int column, bool visible) {
  screen.cursor_row = row;
  screen.cursor_column = column;
  screen.cursor_shape =
      std::uint16_t(visible ? screen.cursor_shape & ~0x2000 : screen.cursor_shape | 0x2000);
}

// --- furniture ----------------------------------------------------------------------------

void shaded(Canvas& c, const Colours& k) {
  for (int row = 1; row <= 25; ++row) c.fill(row, 1, 80, char(176), k.normal);
}

void header_band(Canvas& c, const Colours& k) {
  c.frame(1, 1, 4, 80, 1, k.inverse);
  c.fill(2, 2, 78, ' ', k.inverse);
  c.fill(3, 2, 78, ' ', k.inverse);
  c.put(2, 3, "Quillistrander Release 3.0 & DATAVEX", k.inverse);
  c.put(3, 3, "AutoInstall Program", k.inverse);
}

// Extends a box drawn before by two rows. The lower corners become tees, which turns the old
// bottom edge into a divider, and a key line and a new bottom edge follow. It must come after
// pick_box, which would draw the corners again.
void box_footer(Canvas& c, const Colours& k, int bottom, int left, int right) {
  c.put(bottom, left, "\xC6", k.box);
  c.put(bottom, right, "\xB5", k.box);
  c.put(bottom + 1, left, "\xB3" + std::string(std::size_t(right - left - 1), ' ') + "\xB3", k.box);
  c.put(bottom + 2, left, "\xD4" + std::string(std::size_t(right - left - 1), '\xCD') + "\xBE",
        k.box);
  c.put(bottom + 1, left + 3, "ESC", k.box_key);
  c.put(bottom + 1, left + 6, "=Previous screen", k.box);
  c.put(bottom + 1, right - 29, "CTRL+ESC", k.box_key);
  c.put(bottom + 1, right - 21, "=Abort installation", k.box);
}

namespace {
// Halves to the even neighbour.
int round_even(int numerator, int denominator) {
  int q = numerator / denominator, rest = numerator % denominator;
  if (2 * rest > denominator || (2 * rest == denominator && q % 2 != 0)) ++q;
  return q;
}
}  // namespace

void pick_box(Canvas& c, const Colours& k, int top, int left, int bottom, int right,
              const std::string& title) {
  // The body is blanked before the frame, and the title comes last because it overwrites part of
  // the top edge. For " EDIT DIRECTORIES " (18 characters) between columns 12 and 70, the spare 39
  // halves to 20 and the title starts at column 33.
  for (int r = top; r <= bottom; ++r) c.fill(r, left + 1, right - left - 1, ' ', k.box);
  c.frame(top, left, bottom, right, 3, k.box);
  if (!title.empty())
    c.put(top, left + round_even(right - left - int(title.size()) - 1, 2) + 1, title, k.message);
}

void pick_items(Canvas& c, const Colours& k, int top, int left, int right,
                const std::vector<std::string>& items, int selected) {
  const int w = right - left - 1;
  // The first item alone sets the indent, so the items line up on their first letter. With "Yes"
  // and "No" between columns 29 and 52, w is 22 and p is 9, and both start at column 39.
  const int p = (w - int(items[0].size())) / 2;
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::string item =
        std::string(std::size_t(p), ' ') + items[i] + std::string(std::size_t(p), ' ');
    // An odd remainder or a shorter item leaves the text short of the box; the padding makes the
    // highlight bar reach the right edge.
    if (int(item.size()) < w) item.resize(std::size_t(w), ' ');
    const int row = top + 1 + int(i);
    c.put(row, left + 1, item, int(i) + 1 == selected ? k.box_key : k.box);
    // The first letter is picked out only on items without the bar; the selected one keeps a
    // single colour throughout.
    if (int(i) + 1 != selected)
      c.put(row, left + 1 + p, item.substr(std::size_t(p), 1), k.box_high);
  }
}

Canvas introduction(const Colours& k) {
  static const char* const lines[12] = {
      " This program automatically sets up the directories on your hard   ",
      " drive, and then automatically copies the Quillistrander program   ",
      " files from the floppy disks to your hard drive.                   ",
      "",
      " NOTE: Normally, Quillistrander must be configured to run with     ",
      " your word processing program.  So, if you desire QX to work with  ",
      " your WP program, it should be installed before continuing.        ",
      " This install program will ask you for the location (directory)    ",
      " and name of your word processor.  Therefore, you should know this ",
      " information before you continue.                                  ",
      "    ESC=Previous screen           CTRL+ESC=Abort installation      ",
      "                                                 Press any key...  ",
  };
  Canvas c(k.text);
  shaded(c, k);
  header_band(c, k);
  // The lines fill rows 9 to 20 from column 7. The empty fourth one writes nothing, so the shading
  // shows through in row 12.
  for (int i = 0; i < 12; ++i) c.put(9 + i, 7, lines[i], k.normal);
  // Recolours the key names already written by the eleventh line: four blanks after column 7 put
  // "ESC" at column 11.
  c.put(19, 11, "ESC", k.inverse);
  c.put(19, 41, "CTRL+ESC", k.inverse);
  c.cursor(1, 1, false);
  return c;
}

namespace {
// A question box with its footer and its answers below the text lines.
void question(Canvas& c, const Colours& k, const std::string& title, int top, int left, int bottom,
              int right, const std::vector<std::string>& lines,
              const std::vector<std::string>& answers, int selected) {
  pick_box(c, k, top, left, bottom, right, title);
  for (std::size_t i = 0; i < lines.size(); ++i) c.put(top + 1 + int(i), left + 1, lines[i], k.box);
  box_footer(c, k, bottom, left, right);
  // The answers start right below the text: with three lines and top 10, pick_items gets 13 and
  // writes rows 14 and 15.
  pick_items(c, k, top + int(lines.size()), left, right, answers, selected);
  c.cursor(1, 1, false);
}
}  // namespace

Canvas display_question(const Colours& header, int selected) {
  Canvas c(header.text);
  header_band(c, header);
  // The box is drawn in the monochrome list whatever the header uses, since the question comes
  // before the colours are settled.
  question(c, kMono, " DISPLAY TYPE ", 10, 13, 14, 66,
           {" Do you have a color or monochrome monitor ? "}, {"Monochrome", "Color     "},
           selected);
  return c;
}

Canvas edit_question(const Colours& k, int selected) {
  Canvas c(k.text);
  header_band(c, k);
  question(c, k, " EDIT DIRECTORIES ", 10, 12, 16, 70,
           {" Do you wish to review or edit the default directories ",
            " which will be created by Quillistrander Autoinstall ? ",
            "   ------------------------------------------------    "},
           {"Yes (To review and edit default directories)",
            "No  (To begin Autoinstall)                  "},
           selected);
  return c;
}

Plan default_plan(char drive) {
  const std::string root = std::string(1, drive) + ":\\QX30";
  return Plan{root, root + "\\QTNDIR", root + "\\ANSDIR", root + "\\FORMS"};
}

Canvas plan_editor(const Colours& k, const Plan& plan, int field, int cursor_column,
                   std::initializer_list<int> left) {
  Canvas c(k.text);
  header_band(c, k);
  c.put(8, 13, "Assuming the hard drive is ", k.normal);
  // The drive shown follows the program directory as edited; an empty one falls back to C.
  c.put(8, 40, std::string(1, plan.program.empty() ? 'C' : plan.program[0]) + ":", k.bright);
  c.put(8, 42, " Quillistrander AutoInstall", k.normal);
  c.put(9, 13, "will create the following directories and subdirectories:", k.normal);
  c.frame(10, 1, 22, 80, 1, k.normal);
  c.put(20, 1, "\xC3" + std::string(78, '\xC4') + "\xB4", k.normal);
  c.put(12, 4, "Quillistrander program files  = ", k.normal);
  c.put(14, 4, "Questionnaire directory       = ", k.normal);
  c.put(16, 4, "Answer directory              = ", k.normal);
  c.put(18, 4, "Default Forms Directory       = ", k.normal);
  c.put(25, 28, "Please select \x18 \x19 and edit", k.status);
  const std::string* dirs[4] = {&plan.program, &plan.questionnaire, &plan.answer, &plan.forms};
  for (int n = 1; n <= 4; ++n) {
    std::string shown = *dirs[n - 1];
    const bool done = std::find(left.begin(), left.end(), n) != left.end();
    // A field not yet edited covers only its own characters, and the cells after it keep the
    // cleared screen's attribute. An edited one colours all 39 columns, 38 to 76.
    if (n == field || done) shown.resize(39, ' ');  // drawn by the editor in its whole length
    // Having been left wins over being current, so a field just ended with F10 shows the finished
    // colour. The four fields fall on rows 12, 14, 16 and 18.
    c.put(2 * n + 10, 38, shown, done ? k.bright : n == field ? k.field_edit : k.bright);
  }
  c.put(21, 4, "ESC", k.inverse);
  c.put(21, 7, "=Previous screen", k.normal);
  c.put(21, 25, "CTRL+ESC", k.inverse);
  c.put(21, 33, "=Abort installation", k.normal);
  c.put(21, 54, "F10", k.inverse);
  c.put(21, 57, "=Continue Installation", k.normal);
  c.cursor(2 * field + 10, cursor_column, true);
  return c;
}

void message_box(Canvas& c, const Colours& k, const std::string& message) {
  std::string text = "***" + message + "- Press any key ***";
  // The fixed parts take 22 characters, so a message over 55 loses the end of the closing text.
  // One of up to 45 fits the narrow box, and a longer one gets the full-width box.
  if (text.size() > 77) text.resize(77);
  const bool wide = text.size() > 67;
  const int left = wide ? 1 : 6, right = wide ? 80 : 75, w = right - left - 2;
  Colours alt = k;
  // pick_box takes the frame and title colours from these two slots, so a changed copy recolours
  // the box and leaves the caller's list alone.
  alt.box = alt.message = k.message_alt;
  pick_box(c, alt, 11, left, 15, right, " E R R O R ");
  // A 30-character message makes 52 of text; the spare 15 of 67 halves to 8, and the line fills
  // all 68 inner columns.
  const int p = round_even(w - int(text.size()), 2);
  std::string line = std::string(std::size_t(p), ' ') + text + std::string(std::size_t(p), ' ');
  if (p % 2 != 0) line += ' ';
  c.put(13, left + 1, line, k.message_alt);
  // Hides the cursor but keeps its position, which same_screen compares even when it is hidden.
  c.cursor(c.screen.cursor_row, c.screen.cursor_column, false);
}

Canvas abandoned() {
  Canvas c(0x07);
  c.put(1, 1, "Installation aborted", 0x07);
  c.put(2, 1, "Exiting...", 0x07);
  c.cursor(1, 1, false);
  return c;
}

::testing::AssertionResult same_screen(const qx::pc::Screen& actual,
                                       const qx::pc::Screen& expected) {
  // All differing cells are counted but only the first twelve are described, which keeps a wholly
  // wrong screen readable. The attributes print in hexadecimal, and the stream returns to decimal
  // for the next row and column.
  std::ostringstream diff;
  int differences = 0;
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column) {
      const auto& a = actual.at(row, column);
      const auto& e = expected.at(row, column);
      if (a == e) continue;
      if (++differences <= 12)
        diff << "  row " << row << " column " << column << ": '" << qx::pc::cp437_utf8(a.character)
             << "' " << std::hex << int(a.attribute) << ", expected '"
             << qx::pc::cp437_utf8(e.character) << "' " << int(e.attribute) << std::dec << "\n";
    }
  // Position and visibility count, the rest of the cursor shape does not. The screen's monochrome
  // flag is not compared either, so a test that cares checks it separately.
  const bool cursor_differs = actual.cursor_row != expected.cursor_row ||
                              actual.cursor_column != expected.cursor_column ||
                              actual.cursor_visible() != expected.cursor_visible();
  if (differences == 0 && !cursor_differs) return ::testing::AssertionSuccess();
  auto result = ::testing::AssertionFailure();
  result << differences << " cells differ\n" << diff.str();
  if (cursor_differs)
    result << "cursor at " << actual.cursor_row << "," << actual.cursor_column
           << (actual.cursor_visible() ? " visible" : " hidden") << ", expected "
           << expected.cursor_row << "," << expected.cursor_column
           << (expected.cursor_visible() ? " visible" : " hidden") << "\n";
  result << "screen:\n"
         << qx::pc::render_text(actual) << "expected:\n"
         << qx::pc::render_text(expected);
  return result;
}

}  // namespace ins_test
