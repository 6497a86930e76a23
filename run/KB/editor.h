// The field editor's working state for one call of EDIT_FIELD, shared by its free-form and its
// masked key loops. One field is entered at a time; only the overwrite flag outlives the call.
//
// Invariants while a key loop runs:
//  1. value_ never holds more than the field can: the total length in free-form mode, the mask's
//     input count in mask mode (a paste is cut to it as well).
//  2. In free-form mode 1 <= p_ <= L + 1 at every key, and p_ <= T after each key is handled.
//  3. In mask mode the cursor fix-up leaves p_ on an input position when the mask has one, and
//     k_ is the number of input positions from 1 to p_.
#pragma once

#include "qx/values.h"
#include "run/KB/field_description.h"

namespace qx::kb {

// The scan codes that make Shift+Ins, Shift+Del, Shift+End and Shift+Home whatever character the
// key produced (with Num Lock off, Shift on the keypad gives digits).
inline constexpr int kScanIns = 82, kScanDel = 83, kScanEnd = 79, kScanHome = 71;

// The editor's module state: the overwrite flag (0 insert, 1 overwrite), kept from one field to the
// next for the whole program run.
struct KbState {
  Int overwrite = 0;
};
KbState& kb_state();

class Editor {
 public:
  Editor(Text& value, Text& layout, Text& options, Text& exit_keys, Int& position);
  // Runs the entry from its set-up to the hand-back of value, exit key and position.
  void run();

 private:
  // Screen, cursor and keys: through the library's screen, key and sound routines and the BIOS.
  void set_shape();
  void toggle_overwrite();
  void place_cursor(int row, int column, bool visible);
  Text wait_key();
  void beep();
  bool shift_combination() const;

  // Free-form drawing over the layout's segments.
  void draw(const Text& text, Int attribute);
  void draw_padded(Int attribute);
  void draw_blanks(int count);

  // Classifies a key that is not typed: a listed exit key ends the entry, and with NULL any other
  // key is refused. Returns whether the key was dealt with.
  bool exit_or_refuse(const Text& key);
  void end_with(const Text& key);
  void cut_all();
  void paste(int limit);

  // Free-form mode.
  void free_form();
  void find_segment();
  void free_form_key(const Text& key);
  void free_form_edit(const Text& key);
  void type_free(char c);
  void delete_free();
  void word_left();
  void word_right();
  void segment_up();
  void segment_down();
  int column_in_segment(int g) const;

  // Mask mode.
  void masked();
  void draw_masked(const Text& text, Int literal_attribute, Int input_attribute);
  void fix_up_cursor();
  void masked_key(const Text& key);
  void masked_edit(const Text& key);
  void type_masked(char c);
  void delete_masked(int j);
  bool is_input(int e) const;
  bool is_input_trimmed(int e) const;
  void previous_input();
  void next_input();
  void masked_cursor(int& row, int& column) const;

  int length() const { return static_cast<int>(value_.size()); }
  char typed_char(char c) const;

  Text& value_arg_;
  Text& layout_arg_;
  Text& options_arg_;
  Text& exit_arg_;
  Int& position_arg_;

  FieldSpec f_;
  Text exit_keys_;
  Text value_;
  Text cut_;
  Text separators_;
  Text exit_key_;
  int p_ = 1;
  int t_ = 0;  // the total length (free-form) or the element count W (mask mode)
  int g_ = 1;  // the cursor's segment, 1-based
  int cursor_row_ = 1;
  int cursor_column_ = 1;
  int first_line_ = 0;
  int k_ = 0;  // mask mode: the input index
  bool done_ = false;
};

}  // namespace qx::kb
