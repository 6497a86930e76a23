// Each wrapper is one call by number through the loaded export table.
#include "ins/QX_INS/routines.h"

namespace ins::lib {

namespace {
// Lets the rest of the installer call the library with ordinary values, although its exports take
// everything by reference. Each wrapper copies its inputs into local variables of the exact kinds
// the export lists, since a wrong count or kind raises run-time error 5, and reads results back
// from those variables after the call. The copies also keep the routine from writing into the
// caller's values. Where the caller should see the change, as with the text in edit_field, its own
// variable is passed. The library must be loaded before the first call.
Int i16(int v) {
  return Int(v);
}
}  // namespace

void print_at(const Text& text, int row, int column, int attribute) {
  Text t = text;
  Int page = 0, r = i16(row), c = i16(column), a = i16(attribute);
  ins::call(ex::PRINT_AT, page, t, r, c, a);
}

void set_attr(int row, int column, int attribute, int count) {
  Int page = 0, r = i16(row), c = i16(column), a = i16(attribute), n = i16(count);
  ins::call(ex::SET_ATTR, page, r, c, a, n);
}

void draw_box(int top, int left, int bottom, int right, int style, int attribute) {
  Int t = i16(top), l = i16(left), b = i16(bottom), r = i16(right), s = i16(style),
      a = i16(attribute);
  ins::call(ex::DRAW_BOX, t, l, b, r, s, a);
}

void error_beep() {
  call(ex::ERROR_BEEP);
}

Text wait_key() {
  Text key;
  ins::call(ex::WAIT_KEY, key);
  return key;
}

// One variable serves both ways: the run-time error number goes in and the message number comes
// out.
int map_error(int error, const Text& name) {
  Int n = i16(error);
  Text t = name;
  ins::call(ex::MAP_ERROR, n, t);
  return n;
}

void show_message(int number, const Text& extra) {
  Int n = i16(number);
  Text t = extra;
  ins::call(ex::SHOW_MESSAGE, n, t);
}

// A status of 0 means the file was found; any other status counts as absent, whatever the reason.
bool file_exists(const Text& name) {
  Text t = name;
  Int status = 0;
  ins::call(ex::FILE_EXISTS, t, status);
  return status == 0;
}

Text current_path() {
  Text path;
  ins::call(ex::CURRENT_PATH, path);
  return path;
}

// This export lists a leading text that the direct form below does not have. It must be passed to
// match the list, and what comes back in it is dropped.
int dir_function(int function, int drive, const Text& path) {
  Text unused, p = path;
  Int f = i16(function), d = i16(drive), status = 0;
  ins::call(ex::DIR_FUNCTION, unused, f, d, p, status);
  return status;
}

int dir_function_direct(int function, int drive, const Text& path) {
  Text p = path;
  Int f = i16(function), d = i16(drive), status = 0;
  ins::call(ex::DIR_FUNCTION_DIRECT, f, d, p, status);
  return status;
}

void set_video(int segment) {
  Int s = i16(segment);
  ins::call(ex::SET_VIDEO, s);
}

// The byte counts are written straight into the caller's variables, so look at the status before
// using them. The path is passed because the export lists it; its result is dropped.
int disk_info(int drive, Long& free_bytes, Long& total_bytes) {
  Int d = i16(drive), status = 0;
  Text path(65, ' ');
  ins::call(ex::DISK_INFO, d, path, free_bytes, total_bytes, status);
  return status;
}

void windows_init() {
  call(ex::WINDOWS_INIT);
}

int open_window(int attribute, int top, int left, int bottom, int right) {
  Int a = i16(attribute), mode = 0, t = i16(top), l = i16(left), b = i16(bottom), r = i16(right),
      status = 0;
  ins::call(ex::OPEN_WINDOW, a, mode, t, l, b, r, status);
  return status;
}

// Takes the same list as OPEN_WINDOW, but the rectangle is left at zeros: the latest saved one is
// restored, so windows close in the reverse order of opening.
int close_window() {
  Int a = 0, mode = 0, t = 0, l = 0, b = 0, r = 0, status = 0;
  ins::call(ex::CLOSE_WINDOW, a, mode, t, l, b, r, status);
  return status;
}

void busy_box(int code, int attribute) {
  Int c = i16(code), a = i16(attribute);
  ins::call(ex::BUSY_BOX, c, a);
}

void clear_to_end(int rows, int attribute, int character) {
  Int r = i16(rows), a = i16(attribute), c = i16(character);
  ins::call(ex::CLEAR_TO_END, r, a, c);
}

void scroll_block(int top, int left, int width, int height, int direction, int distance, int fill,
                  int attribute) {
  Int page = 0, t = i16(top), l = i16(left), w = i16(width), h = i16(height), d = i16(direction),
      n = i16(distance), f = i16(fill), a = i16(attribute);
  ins::call(ex::SCROLL_BLOCK, page, t, l, w, h, d, n, f, a);
}

void pick_menu(Pick& menu) {
  qx::Array<Text> items(1, long(menu.items.size()));
  // The routine's array starts at 1, so items[0] of the vector becomes element 1 and a selection
  // of 1 means the first item.
  for (std::size_t i = 0; i < menu.items.size(); ++i) items[long(i) + 1] = menu.items[i];
  Int top = i16(menu.top), left = i16(menu.left), bottom = i16(menu.bottom),
      right = i16(menu.right), selection = i16(menu.selection), count = i16(int(menu.items.size())),
      mode = i16(menu.mode), help = 0;
  // title, letters and exit_keys are the menu's own fields, so letters holds the ending key
  // afterwards and must be refilled before the same Pick is used again. The numbers are copies,
  // and only the selection is carried back.
  ins::call(ex::PICK_MENU, items, menu.title, menu.letters, menu.exit_keys, top, left, bottom,
            right, selection, count, mode, help);
  menu.selection = selection;
}

// value and keys are the caller's own variables and change during the edit. Keep a separate copy
// of the key list if it is needed again.
void edit_field(Text& value, const Text& layout, const Text& options, Text& keys, int& position) {
  Text l = layout, o = options;
  Int p = i16(position);
  ins::call(ex::EDIT_FIELD, value, l, o, keys, p);
  position = p;
}

}  // namespace ins::lib
