// EDIT_FIELD: the entry steps, the key loop with its classification of keys, the free-form keys
// (typing, deleting, word and segment movement, cut and paste), drawing over the layout's segments,
// the cursor shapes and the exit protocol. The masked loop is in masked.cpp.
#include "run/KB/editor.h"

#include <algorithm>

#include "qx/pc.h"
#include "qx/routines/field.h"
#include "qx/routines/screen.h"
#include "qx/routines/services.h"
#include "qx/shared.h"
#include "run/frame/export.h"
#include "run/frame/module_state.h"

namespace qx {

namespace kb {

namespace {

frame::ModuleState<KbState> g_state;

constexpr int kScreenCells = 80 * 25;
constexpr int kLastScanLine = 13;
constexpr std::uint8_t kCursorHidden = 0x20;  // bit 5 of the start line turns the cursor off
constexpr std::uint8_t kShiftBits = 0x03;     // right and left Shift in the BIOS shift byte

}  // namespace

KbState& kb_state() {
  return *g_state;
}

Editor::Editor(Text& value, Text& layout, Text& options, Text& exit_keys, Int& position)
    : value_arg_(value),
      layout_arg_(layout),
      options_arg_(options),
      exit_arg_(exit_keys),
      position_arg_(position) {}

// --- screen, cursor, keys ---------------------------------------------------------------------

void Editor::set_shape() {
  const bool colour = shared().COLOUR_DISPLAY != 0;
  if (kb_state().overwrite == 0)
    first_line_ = colour ? 1 : 0;  // a block for insert
  else
    first_line_ = colour ? 6 : 11;  // a low cursor for overwrite
}

void Editor::toggle_overwrite() {
  kb_state().overwrite = kb_state().overwrite == 0 ? 1 : 0;
  set_shape();
}

void Editor::place_cursor(int row, int column, bool visible) {
  pc::Registers r;
  r.set_ah(0x01);
  r.set_ch(static_cast<std::uint8_t>(first_line_ | (visible ? 0 : kCursorHidden)));
  r.set_cl(kLastScanLine);
  pc::interrupt(0x10, r);
  // A position past column 80 lies on the next row, where the screen writes put it.
  int cell = std::clamp((row - 1) * 80 + (column - 1), 0, kScreenCells - 1);
  pc::Registers q;
  q.set_ah(0x02);
  q.set_bh(0);
  q.set_dh(static_cast<std::uint8_t>(cell / 80));
  q.set_dl(static_cast<std::uint8_t>(cell % 80));
  pc::interrupt(0x10, q);
}

Text Editor::wait_key() {
  Text key;
  WAIT_KEY(key);
  if (shared().KB_TIMEOUT != 0) {
    end_with(key);
    return key;
  }
  if (f_.caps && key.size() == 1) key = upper_ascii(key);
  return key;
}

void Editor::beep() {
  ERROR_BEEP();
}

bool Editor::shift_combination() const {
  if (f_.null || (shared().KB_SHIFT & kShiftBits) == 0) return false;
  const int scan = shared().KB_SCAN;
  return scan == kScanIns || scan == kScanDel || scan == kScanEnd || scan == kScanHome;
}

char Editor::typed_char(char c) const {
  const Text& space = shared().SPACE_CHAR;
  return c == ' ' && !space.empty() ? space[0] : c;
}

// --- drawing ------------------------------------------------------------------------------------

void Editor::draw(const Text& text, Int attribute) {
  Text shown = text;
  if (f_.all) {
    // The value's characters stay hidden: one fill character for each once outer blanks go.
    std::size_t first = text.find_first_not_of(' ');
    std::size_t count = first == Text::npos ? 0 : text.find_last_not_of(' ') - first + 1;
    char fill = f_.fill.empty() ? ' ' : f_.fill[0];
    shown = Text(count, fill) + Text(text.size() - count, ' ');
  }
  Int page = 0;
  std::size_t from = 0;
  for (const Segment& seg : f_.segments) {
    if (from >= shown.size()) break;
    if (seg.length <= 0) continue;
    Text part = shown.substr(from, static_cast<std::size_t>(seg.length));
    Int row = seg.row, column = seg.column, attr = attribute;
    PRINT_AT(page, part, row, column, attr);
    from += part.size();
  }
}

void Editor::draw_padded(Int attribute) {
  draw(value_ + Text(static_cast<std::size_t>(std::max(0, t_ - length())), ' '), attribute);
}

void Editor::draw_blanks(int count) {
  draw(Text(static_cast<std::size_t>(std::max(0, count)), ' '), shared().ATTR_FIELD_EDIT);
}

// --- shared actions -----------------------------------------------------------------------------

bool Editor::exit_or_refuse(const Text& key) {
  const Shared& s = shared();
  const bool listed = key_in(key, exit_keys_);
  // Up and Down keep their own handling even when listed.
  if (listed && key != s.KEY_UP && key != s.KEY_DOWN) {
    end_with(key);
    return true;
  }
  if (f_.null && !listed) {
    beep();
    return true;
  }
  return false;
}

void Editor::end_with(const Text& key) {
  exit_key_ = key;
  done_ = true;
}

void Editor::cut_all() {
  cut_ = value_;
  draw_blanks(t_);
  value_.clear();
  p_ = 1;
}

void Editor::paste(int limit) {
  if (cut_.empty()) {
    beep();
    return;
  }
  draw_blanks(t_);
  value_ = cut_.substr(0, static_cast<std::size_t>(std::max(0, limit)));
}

// --- entry --------------------------------------------------------------------------------------

void Editor::run() {
  Shared& s = shared();
  cut_ = value_arg_;
  if (s.ATTR_FIELD_EDIT == 0) s.ATTR_FIELD_EDIT = s.ATTR_INVERSE;
  if (s.ATTR_FIELD_DONE == 0) s.ATTR_FIELD_DONE = s.ATTR_BRIGHT;
  separators_ = ",.<>/?';:[]\\=-)(*&^%$#@!~`" + s.SPACE_CHAR;

  process_options(options_arg_, f_);
  process_layout(layout_arg_, f_);
  if (!on_screen(f_)) throw RuntimeError(err::kIllegalFunctionCall);

  exit_keys_ = exit_arg_;
  if (!key_in(s.KEY_ESC, exit_keys_)) exit_keys_ += s.KEY_ESC;  // Esc always ends the entry
  value_ = value_arg_.substr(0, static_cast<std::size_t>(f_.total));
  set_shape();
  if (f_.total <= 1) f_.del1 = true;
  p_ = std::clamp<int>(position_arg_, 1, length() + 1);

  if (f_.mask)
    masked();
  else
    free_form();

  exit_arg_ = exit_key_;
  value_arg_ = value_;
  position_arg_ = static_cast<Int>(p_);
}

// --- free-form mode -----------------------------------------------------------------------------

void Editor::find_segment() {
  g_ = 1;
  for (std::size_t g = 0; g < f_.segments.size(); ++g) {
    if (f_.segments[g].end >= p_) {
      g_ = static_cast<int>(g) + 1;
      break;
    }
  }
  const Segment& seg = f_.segments[std::size_t(g_ - 1)];
  const int before = g_ == 1 ? 0 : f_.segments[std::size_t(g_ - 2)].end;
  cursor_row_ = seg.row;
  cursor_column_ = seg.column + p_ - before - 1;
}

void Editor::free_form() {
  t_ = f_.total;
  find_segment();
  draw_padded(shared().ATTR_FIELD_EDIT);
  while (!done_) {
    if (p_ > t_) p_ = std::max(1, length());
    find_segment();
    place_cursor(cursor_row_, cursor_column_, !f_.null);
    Text key = wait_key();
    if (done_) break;
    free_form_key(key);
    if (t_ != 1) f_.del1 = false;  // DEL1 acts on the first key, except in a one-character field
    if (!done_ && f_.full && length() >= t_) end_with(shared().KEY_ENTER);
  }
  draw_padded(shared().ATTR_FIELD_DONE);
}

void Editor::free_form_key(const Text& key) {
  const Shared& s = shared();
  if (shift_combination()) {
    const int L = length();
    switch (s.KB_SCAN) {
      case kScanDel:
        cut_all();
        break;
      case kScanIns:
        paste(t_);
        if (!cut_.empty()) draw(value_, s.ATTR_FIELD_EDIT);
        // Also after a refused paste: a cursor past the value's end goes back to the start.
        if (length() < p_) p_ = 1;
        break;
      case kScanEnd:
        if (p_ >= L) {
          beep();
          break;
        }
        cut_ = value_.substr(std::size_t(p_ - 1));
        draw_blanks(L);
        value_.resize(std::size_t(p_ - 1));
        draw(value_, s.ATTR_FIELD_EDIT);
        break;
      default:  // Home
        if (p_ <= 1) {
          beep();
          break;
        }
        cut_ = value_.substr(0, std::size_t(p_ - 1));
        draw_blanks(L);
        value_.erase(0, std::size_t(p_ - 1));
        draw(value_, s.ATTR_FIELD_EDIT);
        p_ = 1;
        break;
    }
    return;
  }
  // Only a one-character key can be typed; a longer text that happens to occur in the set goes on
  // to be classified as the key it is.
  if (key.size() == 1 && key_in(key, f_.allowed)) {
    if (f_.del1) cut_all();
    type_free(key[0]);
    draw(value_, s.ATTR_FIELD_EDIT);
    return;
  }
  if (!exit_or_refuse(key)) free_form_edit(key);
}

void Editor::free_form_edit(const Text& key) {
  const Shared& s = shared();
  const int L = length();
  if (key == s.KEY_BACKSPACE) {
    if (--p_ < 1) {
      p_ = 1;
      beep();
    } else {
      delete_free();
    }
  } else if (key == s.KEY_DEL) {
    // The beep follows the deletion: taking the last character sounds it too.
    delete_free();
    if (value_.empty()) beep();
  } else if (key == s.KEY_LEFT) {
    if (--p_ < 1) {
      p_ = 1;
      beep();
    }
  } else if (key == s.KEY_RIGHT) {
    ++p_;
    if (p_ > t_) {
      p_ = std::max(1, t_);
      beep();
    } else if (p_ > L + 1) {
      p_ = L + 1;
      beep();
    }
  } else if (key == s.KEY_HOME) {
    p_ = 1;
  } else if (key == s.KEY_END) {
    p_ = L + 1;
  } else if (key == s.KEY_CTRL_LEFT) {
    word_left();
  } else if (key == s.KEY_CTRL_RIGHT) {
    word_right();
  } else if (key == s.KEY_UP) {
    segment_up();
  } else if (key == s.KEY_DOWN) {
    segment_down();
  } else if (key == s.KEY_INS) {
    toggle_overwrite();
  } else {
    beep();
  }
}

void Editor::type_free(char key) {
  if (p_ > t_) {
    beep();
    return;
  }
  const char c = typed_char(key);
  const int L = length();
  const std::size_t at = std::size_t(std::min(p_, L + 1) - 1);
  if (kb_state().overwrite != 0) {
    if (t_ != 1 && p_ == t_ && L == t_) beep();  // the last place of a full field: still replaced
    if (at < value_.size())
      value_[at] = c;
    else
      value_ += c;
    ++p_;
  } else {
    if (L >= t_) {
      beep();
      return;
    }
    value_.insert(at, 1, c);
    ++p_;
  }
  if (p_ > t_) p_ = t_;
}

void Editor::delete_free() {
  if (p_ < 1 || p_ > length()) return;
  value_.erase(std::size_t(p_ - 1), 1);
  draw(value_ + ' ',
       shared().ATTR_FIELD_EDIT);  // the blank clears the character that moved off
}

void Editor::word_left() {
  auto is_separator = [this](char c) { return separators_.find(c) != Text::npos; };
  bool seen_word = false;
  for (int i = std::min(p_ - 1, length()); i >= 1; --i) {
    if (!is_separator(value_[std::size_t(i - 1)])) {
      seen_word = true;
    } else if (seen_word) {
      p_ = i + 1;
      return;
    }
  }
  p_ = 1;
}

void Editor::word_right() {
  auto is_separator = [this](char c) { return separators_.find(c) != Text::npos; };
  bool seen_separator = false;
  for (int i = p_ + 1; i <= length(); ++i) {
    if (is_separator(value_[std::size_t(i - 1)])) {
      seen_separator = true;
    } else if (seen_separator) {
      p_ = i;
      return;
    }
  }
  if (!seen_separator) p_ = length() + 1;
}

// The character of segment g (1-based) that lies in the cursor's screen column, or the nearer end
// of the segment when the column is outside it.
int Editor::column_in_segment(int g) const {
  const Segment& seg = f_.segments[std::size_t(g - 1)];
  const int first = seg.end - seg.length + 1;
  const int p = first + (cursor_column_ - seg.column);
  // The end bounds last: a segment of no characters has its first character after its end.
  // Position 1 bounds after it, for such a segment at the start of the field.
  return std::max(1, std::min(std::max(p, first), static_cast<int>(seg.end)));
}

void Editor::segment_up() {
  if (g_ - 1 < 1) {
    g_ = 1;
    end_with(shared().KEY_UP);
    return;
  }
  --g_;
  p_ = column_in_segment(g_);
}

void Editor::segment_down() {
  if (f_.segments[std::size_t(g_ - 1)].end >= length() ||
      g_ + 1 > static_cast<int>(f_.segments.size())) {
    end_with(shared().KEY_DOWN);
    return;
  }
  ++g_;
  p_ = std::min(column_in_segment(g_), length());
}

}  // namespace kb

void EDIT_FIELD(Text& value, Text& layout, Text& options, Text& exit_keys, Int& position) {
  kb::Editor(value, layout, options, exit_keys, position).run();
}
QX_EXPORT(1, EDIT_FIELD);

}  // namespace qx
