// The description of one field as the editor builds it from the caller's options and layout
// texts: the allowed characters, the behaviour flags, the mask elements and the screen segments.
#pragma once

#include <string_view>
#include <vector>

#include "qx/values.h"

namespace qx::kb {

// The editor's own element list has 56 slots; it always reads the element after the last one,
// so a mask it accepts has at most 55 elements.
inline constexpr Int kElementSlots = 56;
inline constexpr Int kMaxMaskElements = kElementSlots - 1;

// One screen segment of a field. `end` is the position in the value of the segment's last
// character: the sum of the lengths of this segment and all before it.
struct Segment {
  Int row = 0;
  Int column = 0;
  Int length = 0;
  Int end = 0;
  bool operator==(const Segment&) const = default;
};

struct FieldSpec {
  Text allowed;  // a typed key is accepted when its text occurs in here
  bool caps = false;
  bool full = false;
  bool del1 = false;
  bool null = false;
  bool all = false;
  Text fill;  // the ALL= fill character ("" when ALL= ends the options)
  bool mask = false;
  Array<Text> elements{1, kElementSlots};
  Int input_count = 0;
  Int next_index = 1;
  std::vector<Segment> segments{Segment{}};  // never empty
  Int total = 0;                             // sum of the segment lengths
};

// The mask's elements as the mask language reads them from the text after the first "MASK=".
// A text without "MASK=" has no mask: no elements.
struct MaskElements {
  std::vector<Text> elements;
  std::size_t input_count = 0;
};
MaskElements read_mask(std::string_view options);

// Upper-cases the options text, applies every option word in its order to `spec` and leaves the
// upper-cased (or date-replaced) text in `options`. A mask of more than 55 elements is
// run-time error 9, raised before `options` or `spec` are changed.
void process_options(Text& options, FieldSpec& spec);

// Reads the layout list into the segment table and the total length, and leaves the rewritten
// text (first and last character removed, "," appended) in `layout`. A number outside the
// 16-bit range, or a total length outside it, is run-time error 6.
void process_layout(Text& layout, FieldSpec& spec);

// Whether the field lies on the screen as the editor needs it: every segment that holds
// characters, segment 1 (where an empty field's cursor stands) and a mask's width from segment
// 1, each starting on the 80 x 25 screen and ending on it (a segment may run on into the next
// row), with no negative length.
bool on_screen(const FieldSpec& spec);

// Whether a key text occurs in a text; an empty key occurs nowhere.
inline bool key_in(std::string_view key, std::string_view text) {
  return !key.empty() && text.find(key) != std::string_view::npos;
}

// Upper case of the letters a to z only; every other byte stays.
Text upper_ascii(std::string_view text);

}  // namespace qx::kb
