// Screen furniture and the program's own screen work (BIOS int 10h, as the language's screen
// statements do it).
#include "ins/QX_INS/screen.h"

#include "ins/QX_INS/routines.h"
#include "qx/pc.h"

namespace ins {

namespace {

// Paints the installer's common screen parts and handles what every step shares: asking a
// question, leaving with ESC and reporting an error. Clearing and the cursor go through BIOS int
// 10h, while text, boxes and menus go through the library. The colours kept here affect only
// clear_screen; library output takes its attributes from the shared variables. Rows and columns
// count from 1 throughout and are converted in locate.
struct TextColours {
  int foreground = 7, background = 0;
};
TextColours& colours() {
  static TextColours c;
  return c;
}

// The cursor's start and end lines, read from the BIOS.
qx::pc::Registers cursor_shape() {
  qx::pc::Registers r;
  r.set_ah(0x03);
  r.set_bh(0);
  qx::pc::interrupt(0x10, r);
  return r;
}

void set_cursor_shape(std::uint8_t start, std::uint8_t end) {
  qx::pc::Registers r;
  r.set_ah(0x01);
  r.set_ch(start);
  r.set_cl(end);
  qx::pc::interrupt(0x10, r);
}

}  // namespace

// The masks keep the attribute byte in shape: foreground 0 to 15, background 0 to 7, so the top
// bit stays clear.
void set_colours(int foreground, int background) {
  colours() = TextColours{foreground & 15, background & 7};
}

void clear_screen() {
  qx::pc::Registers r;
  r.set_ah(0x06);
  r.set_al(0);  // the whole window
  // Background in the high half, foreground in the low: 7 on 1 gives 0x17.
  r.set_bh(std::uint8_t(colours().background << 4 | colours().foreground));
  r.cx = 0;
  r.dx = 0x184F;  // row 24, column 79
  qx::pc::interrupt(0x10, r);
  // The BIOS scroll leaves the cursor where it was, so it is sent home separately.
  locate(1, 1);
}

void locate(int row, int column) {
  qx::pc::Registers r;
  r.set_ah(0x02);
  r.set_bh(0);
  // The BIOS counts from 0: row 1, column 1 goes out as 0, 0.
  r.set_dh(std::uint8_t(row - 1));
  r.set_dl(std::uint8_t(column - 1));
  qx::pc::interrupt(0x10, r);
}

void hide_cursor() {
  qx::pc::Registers r = cursor_shape();
  // Bit 5 of the start line hides the cursor. The line numbers are kept, so show_cursor can bring
  // the same shape back: 6 becomes 0x26, then 6 again.
  set_cursor_shape(std::uint8_t(r.ch() | 0x20), r.cl());
}

void show_cursor() {
  qx::pc::Registers r = cursor_shape();
  set_cursor_shape(std::uint8_t(r.ch() & 0x1F), r.cl());
}

void shaded_background() {
  // clear_to_end fills from the cursor, so anything above or before it would stay unshaded.
  locate(1, 1);
  hide_cursor();
  lib::clear_to_end(25, shared().ATTR_NORMAL, 176);
}

void header_band() {
  const int inverse = shared().ATTR_INVERSE;
  lib::draw_box(1, 1, 4, 80, 1, inverse);
  lib::print_at(Text(78, ' '), 2, 2, inverse);
  lib::print_at(Text(78, ' '), 3, 2, inverse);
  lib::print_at("Quillistrander Release 3.0 & DATAVEX", 2, 3, inverse);
  lib::print_at("AutoInstall Program", 3, 3, inverse);
}

void screen_footer(int row) {
  const qx::Shared& v = shared();
  lib::print_at("ESC", row, 6, v.ATTR_INVERSE);
  lib::print_at("=Previous screen", row, 9, v.ATTR_NORMAL);
  lib::print_at("CTRL+ESC", row, 51, v.ATTR_INVERSE);
  lib::print_at("=Abort installation", row, 59, v.ATTR_NORMAL);
}

// Adds two rows below a box: tees turn its bottom edge into a divider, then come the key help and
// a new bottom edge. bottom + 2 must still be on the screen, and right - left must exceed 50 or
// the two key hints overlap.
void box_footer(int bottom, int left, int right) {
  const qx::Shared& v = shared();
  const int box = v.ATTR_BOX;
  lib::print_at(Text(1, char(198)), bottom, left, box);
  lib::print_at(Text(1, char(181)), bottom, right, box);
  lib::print_at(Text(1, char(179)) + Text(std::size_t(right - left - 1), ' ') + Text(1, char(179)),
                bottom + 1, left, box);
  lib::print_at(
      Text(1, char(212)) + Text(std::size_t(right - left - 1), char(205)) + Text(1, char(190)),
      bottom + 2, left, box);
  lib::print_at("ESC", bottom + 1, left + 3, v.ATTR_BOX_KEY);
  lib::print_at("=Previous screen", bottom + 1, left + 6, box);
  lib::print_at("CTRL+ESC", bottom + 1, right - 29, v.ATTR_BOX_KEY);
  lib::print_at("=Abort installation", bottom + 1, right - 21, box);
}

int box_question(const Text& title, int top, int left, int bottom, int right,
                 const std::vector<Text>& lines, const std::vector<Text>& answers,
                 const Text& letters, int selection) {
  // This first call puts up the box. The text is printed after it, and the second call takes the
  // answer.
  lib::Pick box{answers, title, "", "", top, left, bottom, right, selection, /*mode=*/0};
  lib::pick_menu(box);
  for (std::size_t i = 0; i < lines.size(); ++i)
    lib::print_at(lines[i], top + 1 + int(i), left + 1, shared().ATTR_BOX);
  box_footer(bottom, left, right);
  // The answers in the box already drawn, below the text.
  lib::Pick menu{answers, title,  letters, "",        top + int(lines.size()),
                 left,    bottom, right,   selection, 4};
  lib::pick_menu(menu);
  return menu.selection;
}

void clear_status_line() {
  lib::print_at(Text(80, ' '), 25, 1, shared().ATTR_NORMAL);
}

void status_prompt(const Text& text, int column) {
  lib::print_at(text, 25, column, shared().ATTR_STATUS);
}

bool is_escape(const Text& key) {
  return key == "\x1B";
}

// Bit 2 of the shift state is Ctrl. Ask right after the ESC, since the next key replaces KB_SHIFT.
// On true the caller must return at once; s.step is left alone.
bool abandon_on_ctrl_escape(InstallState& s) {
  if ((shared().KB_SHIFT & 4) == 0) return false;
  s.abort_message = true;
  s.completion = kAbandoned;
  return true;
}

int report_error(int error, const Text& name, int message, const Text& extra) {
  int shown = 71;
  try {
    shown = lib::map_error(error, name);
  } catch (const qx::RuntimeError&) {
    shown = 71;  // the mapping itself failed: reported as a disk that is not ready
  }
  // A message chosen by the caller wins over the mapped one; 0 keeps the mapping.
  if (message != 0) shown = message;
  lib::show_message(shown, extra);
  return shown;
}

}  // namespace ins
