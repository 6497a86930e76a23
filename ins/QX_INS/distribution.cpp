// The copy of the distribution diskettes (step 8): the diskette prompt, the copy of each file in
// blocks under the busy box with its progress and totals, the Retry/Skip/Abort dialog, and the
// check that the essential files are in the program directory afterwards.
#include "ins/QX_INS/distribution.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "ins/QX_INS/part_two.h"
#include "ins/QX_INS/routines.h"
#include "ins/QX_INS/screen.h"
#include "ins/QX_INS/steps.h"
#include "pc/machine.h"
#include "qx/number.h"
#include "rt/files.h"

namespace ins {

namespace {

constexpr const char* kDisk1_35[] = {"QX_RUN.EXE",  "QX.COM",     "QX_ERR.FIL", "QX_WPS.FIL",
                                     "QX_PAK1.EXE", "UNPACK.EXE", "QX_PAK2.EXE"};
constexpr const char* kDisk1_525[] = {"QX_RUN.EXE", "QX.COM",     "QX_ERR.FIL",
                                      "QX_WPS.FIL", "UNPACK.EXE", "QX_PAK1.EXE"};
constexpr const char* kDisk2_525[] = {"QX_PAK2.EXE"};
constexpr const char* kDisk3_525[] = {"QX_QST.EXE", "SAMPDB.EXE"};

const Diskette kDiskettes[] = {
    {kDistribution35, 1, "Disk 1", kDisk1_35},
    {kDistribution525, 1, "Disk 1", kDisk1_525},
    {kDistribution525, 2, "Disk 2", kDisk2_525},
    {kDistribution525, 3, "Disk 3", kDisk3_525},
};

void shade(int row, int column, int count) {
  lib::print_at(Text(std::size_t(count), kShade), row, column, shared().ATTR_NORMAL);
}

Text upper(Text t) {
  for (char& c : t) c = char(std::toupper(static_cast<unsigned char>(c)));
  return t;
}

// "  Total: 3 file(s) copied" on row 23; `just_copied` counts a file done but not yet added.
void totals_line(const InstallState& s, int just_copied = 0) {
  const qx::Shared& v = shared();
  const Text count = qx::write_number(s.files_copied + just_copied);
  lib::print_at("  Total:", 23, 5, v.ATTR_NORMAL);
  lib::print_at(count, 23, 13, v.ATTR_BRIGHT);
  lib::print_at(" file(s) copied", 23, 13 + int(count.size()), v.ATTR_NORMAL);
}

void abandon(InstallState& s) {
  s.abort_message = true;
  s.completion = kAbandoned;
}

// A text of an error box, at its place and in its attribute.
struct BoxText {
  Text text;
  int row, column, attribute;
};

// An error box from row 10: the region saved, the box with its title and texts, the menu of
// `items` (hot keys `letters`) on the rows below `menu_top`, the region restored. Returns the
// selection, 0 after ESC.
int error_box(int left, int bottom, int right, const std::vector<BoxText>& texts,
              const std::vector<Text>& items, const Text& letters, int menu_top) {
  lib::open_window(shared().ATTR_BOX, 10, left, bottom, right);
  lib::Pick box;
  box.items = items;
  box.title = " ERROR ";
  box.top = 10;
  box.left = left;
  box.bottom = bottom;
  box.right = right;
  box.mode = 0;
  lib::pick_menu(box);
  for (const BoxText& t : texts) lib::print_at(t.text, t.row, t.column, t.attribute);
  lib::Pick menu = box;
  menu.title = "";
  menu.letters = letters;
  menu.top = menu_top;
  menu.selection = 1;
  menu.mode = 4;
  lib::pick_menu(menu);
  lib::close_window();
  return menu.selection;
}

// The prompt for a diskette after the first, with the picture of the drive; true when the
// user pressed a key to go on, false when CTRL+ESC abandoned the installation.
bool ask_for_diskette(InstallState& s, const Diskette& d) {
  const qx::Shared& v = shared();
  const int normal = v.ATTR_NORMAL, bright = v.ATTR_BRIGHT;
  totals_line(s);
  lib::print_at("Insert your Quillistrander distribution disk #", 8, 10, normal);
  lib::print_at(std::to_string(d.number), 8, 56, bright);
  lib::print_at(" into drive " + s.source_drive, 8, 57, normal);
  lib::print_at("and hit any key when ready...", 9, 26, normal);
  const Text line(23, char(196));
  lib::print_at(char(218) + line + char(191), 13, 29, normal);
  lib::print_at(char(179) + Text(5, ' ') + Text(5, char(196)) + Text(3, char(219)) +
                    Text(5, char(196)) + Text(5, ' ') + char(179),
                14, 29, normal);
  lib::print_at(char(192) + line + char(217), 15, 29, normal);
  lib::print_at(s.source_drive, 14, 31, normal);
  lib::print_at(Text(" ") + char(30) + " ", 16, 40, normal);
  lib::print_at(Text(" ") + char(179) + " ", 17, 40, normal);
  lib::print_at(Text(" ") + char(179) + " ", 18, 40, normal);
  lib::print_at(d.label, 18, 43, bright);
  s.last_key = lib::wait_key();
  // ESC goes on like any other key; only CTRL+ESC is special here.
  if (is_escape(s.last_key) && abandon_on_ctrl_escape(s)) return false;
  for (int row = 8; row <= 18; ++row) shade(row, 1, 80);
  return true;
}

// The progress line: "Copying: NAME  to  DESTINATION" on row 22.
void progress_line(const Text& file, const Text& destination) {
  const qx::Shared& v = shared();
  shade(22, 1, 80);
  lib::print_at("Copying:               to   ", 22, 5, v.ATTR_NORMAL);
  lib::print_at(file, 22, 14, v.ATTR_BRIGHT);
  lib::print_at(destination, 22, 31, v.ATTR_BRIGHT);
  locate(22, 31 + int(destination.size()));
  hide_cursor();
}

// One file of a diskette under the busy box; true when it was copied.
bool copy_one_file(InstallState& s, const Diskette& d, int index) {
  const qx::Shared& v = shared();
  const Text file = d.files[std::size_t(index - 1)];
  lib::busy_box(8, v.ATTR_NORMAL);
  lib::print_at(qx::write_number(index), 14, 37, v.ATTR_BOX_HIGH);
  lib::print_at(" of" + qx::write_number(Int(d.files.size())), 14, 40, v.ATTR_BOX);
  totals_line(s);
  bool copied = false;
  const Text source = s.source_drive + file;
  if (lib::file_exists(source)) {
    const Text destination = without_trailing_backslashes(s.program_dir) + "\\" + file;
    progress_line(file, destination);
    copied = copy_in_blocks(source, destination) == 0;
    if (copied) {
      lib::print_at("D o n e", 12, 38, v.ATTR_BOX_HIGH);
      totals_line(s, 1);  // the file just copied counts, or the last one would never show
    }
  }
  hide_cursor();
  lib::close_window();
  return copied;
}

// Every file of a diskette in order; false when the installation was abandoned.
bool copy_files(InstallState& s, const Diskette& d) {
  for (int index = 1; index <= int(d.files.size());) {
    if (copy_one_file(s, d, index)) {
      ++s.files_copied;
      ++index;
      continue;
    }
    Answer a = copy_error_dialog(s, " copy ", d.files[std::size_t(index - 1)], d.label, false);
    if (a == Answer::Abort) return false;
    if (a == Answer::Skip) ++index;  // left out, and not counted
  }
  shade(22, 1, 80);
  return true;
}

// One diskette: the copy screen, the prompt for every diskette but the first, the files.
bool copy_diskette(InstallState& s, const Diskette& d) {
  shaded_background();
  header_band();
  screen_footer(23);
  if (d.number > 1 && !ask_for_diskette(s, d)) return false;
  shade(23, 30, 50);  // the CTRL+ESC part of the footer goes: the copy cannot be undone
  return copy_files(s, d);
}

// The dialog for an essential file missing after the copy; it ends the installation.
void missing_file_dialog(InstallState& s, const Text& path) {
  const qx::Shared& v = shared();
  const Text message = "*** ERROR - Can't find " + path + " ***";
  const Text line2 = " Possibility: File not copied from disk 1, check disk. ";
  const Text line3 = " Correct problem if possible. Installation will be aborted. ";
  const Text line4 = " Press <ENTER> or A to abort.                               ";
  const int width = int(std::max(message.size(), line3.size()));
  // A path fills at most 51 columns (a directory field of 39, a backslash, a name), so the
  // box fits the screen; keep it on the screen whatever comes.
  const int left = std::max(1, int(qx::centre_offset(width, 80)));
  const int right = std::min(80, width + left + 1);
  const int column = std::max(1, int(qx::centre_offset(long(message.size()), 80)));
  lib::error_beep();
  const int box = v.ATTR_BOX;
  int chosen = 0;
  do {  // ESC shows the dialog again; only Enter or A ends it
    chosen = error_box(left, 16, right,
                       {{message, 11, column, box},
                        {line2, 12, left + 1, box},
                        {line3, 13, left + 1, box},
                        {line4, 14, left + 1, box},
                        {path, 11, column + 23, v.ATTR_BOX_HIGH}},
                       {"Abort"}, "A", 14);
  } while (chosen != 1);
  abandon(s);
}

// The essential files in the program directory; false (after the dialog) when one is missing.
bool verify_program_directory(InstallState& s) {
  const Text dir = without_trailing_backslashes(s.program_dir);
  for (const char* name : kEssentialFiles) {
    const Text path = dir + "\\" + name;
    if (!lib::file_exists(path)) {
      missing_file_dialog(s, path);
      return false;
    }
  }
  lib::busy_box(1, shared().ATTR_NORMAL);  // stays on the screen to the end
  lib::dir_function_direct(2, drive_number_of(dir), dir + '\0');
  return true;
}

int close_handle(std::uint16_t handle) {
  qx::pc::Registers r;
  r.set_ah(0x3E);
  r.bx = handle;
  return qx::rt::dos_call(r);
}

// Whether a DOS name is the very file open on a handle (a set installed into the folder it is
// kept in, or two drives over one folder): creating it would empty the source before the read.
bool names_the_open_file(std::uint16_t handle, const Text& name) {
  qx::pc::Registers r;
  r.set_ah(0x3D);
  r.set_al(0x00);
  qx::rt::put_name(r, name);
  if (qx::rt::dos_call(r) != 0) return false;  // not there: nothing to lose
  const std::uint16_t other = r.ax;
  auto& dos = qx::pc::machine().dos;
  const int a = dos.host_descriptor(handle), b = dos.host_descriptor(other);
  struct stat sa {}, sb {};
  const bool same = a >= 0 && b >= 0 && ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 &&
                    sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  close_handle(other);
  return same;
}

}  // namespace

const Diskette* diskette(Int type, Int number) {
  for (const Diskette& d : kDiskettes)
    if (d.type == type && d.number == number) return &d;
  return nullptr;
}

Int diskettes_to_copy(const InstallState& s) {
  return s.distribution_type == kDistribution35 ? 1 : s.disk_count;
}

Int drive_number_of(std::string_view path) {
  if (path.empty() || path[0] < 'A' || path[0] > 'Z') return 0;
  return Int(path[0] - 64);
}

int copy_in_blocks(const Text& source, const Text& destination) {
  namespace pc = qx::pc;
  pc::Registers r;
  std::uint16_t in = 0, out = 0, buffer = 0;
  bool have_in = false, have_out = false, have_buffer = false;
  int error = 0;
  // The buffer is DOS memory of the program, taken for this one file.
  r.set_ah(0x48);
  r.bx = kCopyBlockBytes / 16;
  error = qx::rt::dos_call(r);
  if (error == 0) {
    buffer = r.ax;
    have_buffer = true;
    r = {};
    r.set_ah(0x3D);
    r.set_al(0x00);  // read, compatibility
    qx::rt::put_name(r, source);
    error = qx::rt::dos_call(r);
    in = r.ax;
    have_in = error == 0;
  }
  // A file that is its own destination is in place already: copied, and left as it is.
  const bool in_place = error == 0 && names_the_open_file(in, destination);
  if (error == 0 && !in_place) {
    r = {};
    r.set_ah(0x3C);  // created, or emptied when it is there
    r.cx = 0;
    qx::rt::put_name(r, destination);
    error = qx::rt::dos_call(r);
    out = r.ax;
    have_out = error == 0;
  }
  while (error == 0 && !in_place) {
    r = {};
    r.set_ah(0x3F);
    r.bx = in;
    r.cx = std::uint16_t(kCopyBlockBytes);
    r.ds = buffer;
    r.dx = 0;
    if ((error = qx::rt::dos_call(r)) != 0 || r.ax == 0) break;
    const std::uint16_t got = r.ax;
    r = {};
    r.set_ah(0x40);
    r.bx = out;
    r.cx = got;
    r.ds = buffer;
    r.dx = 0;
    if ((error = qx::rt::dos_call(r)) != 0) break;
    if (r.ax != got) error = qx::err::kDiskFull;  // a short write: the disk is full
  }
  if (have_out) {
    int e = close_handle(out);
    if (error == 0) error = e;
    if (error != 0) {
      // A part of a file is no file: gone, it cannot pass the check of the essential files.
      r = {};
      r.set_ah(0x41);
      qx::rt::put_name(r, destination);
      qx::rt::dos_call(r);
    }
  }
  if (have_in) close_handle(in);
  if (have_buffer) {
    r = {};
    r.set_ah(0x49);
    r.es = buffer;
    qx::rt::dos_call(r);
  }
  return error;
}

Text copy_error_text(const Text& verb, const Text& file, const Text& label) {
  return "*** ERROR - Can't" + verb + upper(file) + " from " + label + " ***";
}

Answer copy_error_dialog(InstallState& s, const Text& verb, const Text& file, const Text& label,
                         bool escape_returns) {
  const qx::Shared& v = shared();
  for (;;) {
    const Text message = copy_error_text(verb, file, label);
    const int column = std::max(1, int(qx::centre_offset(long(message.size()), 80)));
    lib::error_beep();
    const int box = v.ATTR_BOX;
    const int selection = error_box(
        4, 17, 79,
        {{message, 11, column, box},
         {" Possibilities include: open drive door, bad diskette, write protect tab. ", 12, 5, box},
         {" Correct problem if possible, skip it, or abort the installation. ", 13, 5, box},
         {label, 11, column + int(message.size()) - 10, v.ATTR_BOX_HIGH}},
        {"Retry", "Skip", "Abort"}, "RSA", 13);
    switch (selection) {
      case 1:
        return Answer::Retry;
      case 2:
        return Answer::Skip;
      case 3:
        abandon(s);
        return Answer::Abort;
      default:
        if (escape_returns) return Answer::Escape;
    }
  }
}

void probe_distribution_type(InstallState& s) {
  s.distribution_type =
      lib::file_exists(s.source_drive + "QX_TYP.DAT") ? kDistribution35 : kDistribution525;
}

void run_copy(InstallState& s) {
  s.files_copied = 0;
  const Int last = diskettes_to_copy(s);
  for (s.current_disk = s.first_disk; s.current_disk <= last; ++s.current_disk) {
    hide_cursor();
    const Diskette* d = diskette(s.distribution_type, s.current_disk);
    if (!d) break;  // no list for it in this edition
    if (!copy_diskette(s, *d)) return;
  }
  if (verify_program_directory(s)) s.step = 9;
}

}  // namespace ins
