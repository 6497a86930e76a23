// The library routines the installer uses, with plain values in and results out, each one call
// by number through the loaded table (ins::call). Page is always 0.
#pragma once

#include <vector>

#include "ins/QX_INS/library.h"

namespace ins::lib {

void print_at(const Text& text, int row, int column, int attribute);
void set_attr(int row, int column, int attribute, int count);
// Style 1 is a single line.
void draw_box(int top, int left, int bottom, int right, int style, int attribute);
void error_beep();
// Waits for a key; KB_SHIFT holds the shift state that came with it.
Text wait_key();
// The message number for a run-time error number and the file or directory it concerns.
int map_error(int error, const Text& name);
void show_message(int number, const Text& extra);
bool file_exists(const Text& name);
// Drive letter, colon, backslash and directory of the current drive.
Text current_path();
// Function 2: makes drive (1 = A, 0 keeps it) current and changes to path. Returns the status.
int dir_function(int function, int drive, const Text& path);
int dir_function_direct(int function, int drive, const Text& path);
void set_video(int segment);
// Free and total bytes of a drive (1 = A); the status, 0 when the drive can be used.
int disk_info(int drive, Long& free_bytes, Long& total_bytes);
void windows_init();
// Saves a rectangle (mode 0) / restores the latest one. Return the status.
int open_window(int attribute, int top, int left, int bottom, int right);
int close_window();
void busy_box(int code, int attribute);
// Fills from the cursor to the end of screen row `rows` with the character.
void clear_to_end(int rows, int attribute, int character);
void scroll_block(int top, int left, int width, int height, int direction, int distance, int fill,
                  int attribute);

// A pick menu. letters: the hot keys in, the ending key out; selection in and out (0 after ESC).
struct Pick {
  std::vector<Text> items;
  Text title;
  Text letters;
  Text exit_keys;
  int top = 0, left = 0, bottom = 0, right = 0;
  int selection = 1;
  int mode = 3;
};
void pick_menu(Pick& menu);

// One field edit: value edited in place, keys in (those that end the edit) and the ending key
// out, position in and out.
void edit_field(Text& value, const Text& layout, const Text& options, Text& keys, int& position);

}  // namespace ins::lib
