// Masked entry: the mask mode of EDIT_FIELD (the cursor fix-up that keeps the cursor off the
// literals, the mask-mode keys and typing at an input index) and SHOW_MASKED, through which every
// masked drawing goes.
#include <algorithm>

#include "qx/routines/field.h"
#include "qx/routines/screen.h"
#include "qx/shared.h"
#include "run/KB/editor.h"
#include "run/frame/export.h"

namespace qx {

namespace kb {

bool Editor::is_input(int e) const {
  return f_.elements[e].size() != 1;
}

// The look-back for an input position ignores outer blanks and wants more than one character.
bool Editor::is_input_trimmed(int e) const {
  const Text& t = f_.elements[e];
  std::size_t first = t.find_first_not_of(' ');
  if (first == Text::npos) return false;
  return t.find_last_not_of(' ') - first + 1 > 1;
}

void Editor::draw_masked(const Text& text, Int literal_attribute, Int input_attribute) {
  Text shown = text;
  Int count = static_cast<Int>(t_);
  Int column = f_.segments[0].column, row = f_.segments[0].row;
  SHOW_MASKED(shown, f_.elements, count, column, row, literal_attribute, input_attribute);
}

void Editor::masked_cursor(int& row, int& column) const {
  row = f_.segments[0].row;
  column = f_.segments[0].column + p_ - 1;
}

void Editor::fix_up_cursor() {
  const int w = t_;
  if (p_ < 1) p_ = 1;
  while (p_ < w && !is_input(p_)) ++p_;
  if (p_ > w) p_ = w;
  k_ = 0;
  for (int e = 1; e <= p_; ++e)
    if (is_input(e)) ++k_;
  int q = p_;
  while (q >= 1 && !is_input_trimmed(q)) --q;
  p_ = q >= 1 ? q : 1;
}

void Editor::previous_input() {
  int q = p_ - 1;
  while (q >= 1 && !is_input(q)) --q;
  if (q >= 1) p_ = q;
}

void Editor::next_input() {
  int q = p_ + 1;
  while (q <= t_ && !is_input(q)) ++q;
  p_ = std::min(q, t_);
}

void Editor::masked() {
  const Shared& s = shared();
  t_ = std::max(0, f_.next_index - 1);
  if (length() > f_.input_count) value_.resize(std::size_t(f_.input_count));
  while (!done_) {
    draw_masked(value_, s.ATTR_FIELD_DONE, s.ATTR_FIELD_EDIT);
    fix_up_cursor();
    int row, column;
    masked_cursor(row, column);
    place_cursor(row, column, true);  // a masked field shows its cursor, NULL or not
    Text key = wait_key();
    if (done_) break;
    masked_key(key);
    if (t_ != 1) f_.del1 = false;  // in a one-element mask every key replaces the value
    if (!done_ && f_.full && length() >= f_.input_count) end_with(s.KEY_ENTER);
  }
  draw_masked(value_, s.ATTR_FIELD_DONE, s.ATTR_FIELD_DONE);
}

void Editor::masked_key(const Text& key) {
  const Shared& s = shared();
  if (shift_combination()) {
    switch (s.KB_SCAN) {
      case kScanDel:
        cut_all();
        break;
      case kScanIns:
        paste(t_);
        // Drawn as in free-form entry, over the layout's segments, before the mask redraws it.
        if (!cut_.empty()) draw(value_, shared().ATTR_FIELD_EDIT);
        // The paste takes W characters, literals counted; the value keeps what the mask holds.
        if (length() > f_.input_count) value_.resize(std::size_t(f_.input_count));
        if (length() < p_) p_ = 1;
        break;
      case kScanEnd:
        if (p_ >= t_) {
          beep();
          p_ = t_;
        } else if (k_ <= 1) {
          beep();
        } else {
          value_.resize(std::min(value_.size(), std::size_t(k_ - 1)));
        }
        break;
      default:  // Home
        if (k_ <= 1) {
          beep();
        } else {
          value_.erase(0, std::min(value_.size(), std::size_t(k_ - 1)));
          p_ = 1;
        }
        break;
    }
    return;
  }
  // Only the characters of the current position's own set can be typed.
  if (key.size() == 1 && key_in(key, f_.elements[p_])) {
    if (f_.del1) {
      cut_all();
      fix_up_cursor();
      if (!key_in(key, f_.elements[p_])) {
        beep();
        return;
      }
    }
    type_masked(key[0]);
    return;
  }
  if (!exit_or_refuse(key)) masked_edit(key);
}

void Editor::masked_edit(const Text& key) {
  const Shared& s = shared();
  const int L = length();
  if (key == s.KEY_BACKSPACE) {
    if (k_ <= 1) {
      beep();
    } else {
      delete_masked(k_ - 1);
      previous_input();
    }
  } else if (key == s.KEY_DEL) {
    if (L == 0)
      beep();
    else
      delete_masked(k_);
  } else if (key == s.KEY_LEFT) {
    if (k_ <= 1)
      beep();
    else
      previous_input();
  } else if (key == s.KEY_RIGHT) {
    if (k_ >= f_.input_count || k_ > L)
      beep();
    else
      next_input();
  } else if (key == s.KEY_HOME) {
    p_ = 1;
  } else if (key == s.KEY_END) {
    // Input position L + 1, or the last one when the value is full.
    const int target = std::min<int>(L + 1, f_.input_count);
    int seen = 0;
    p_ = t_;
    for (int e = 1; e <= t_; ++e) {
      if (is_input(e) && ++seen == target) {
        p_ = e;
        break;
      }
    }
  } else if (key == s.KEY_UP || key == s.KEY_DOWN) {
    end_with(key);
  } else if (key == s.KEY_INS) {
    toggle_overwrite();
  } else {
    beep();  // the word moves among them: a mask has no words
  }
}

void Editor::type_masked(char key) {
  if (p_ > t_ || k_ < 1) {
    beep();
    return;
  }
  const char c = typed_char(key);
  const int L = length();
  const int inputs = f_.input_count;
  const std::size_t at = std::size_t(std::min(k_, L + 1) - 1);
  if (kb_state().overwrite != 0) {
    if (k_ >= inputs && L == inputs) beep();  // the last place of a full value: still replaced
    if (at < value_.size())
      value_[at] = c;
    else
      value_ += c;
  } else {
    if (L >= inputs) {
      beep();
      return;
    }
    value_.insert(at, 1, c);
  }
  ++p_;
  ++k_;
  if (p_ > t_) {
    p_ = t_;
    if (length() > inputs) value_.resize(std::size_t(inputs));
  }
}

void Editor::delete_masked(int j) {
  if (j < 1 || j > length()) return;
  value_.erase(std::size_t(j - 1), 1);
  draw_masked(value_ + ' ', shared().ATTR_FIELD_DONE, shared().ATTR_FIELD_EDIT);
}

}  // namespace kb

void SHOW_MASKED(Text& value, Array<Text>& elements, Int& count, Int& column, Int& row,
                 Int& literal_attribute, Int& input_attribute) {
  const int n = count;
  // The list must hold every element drawn; checked first, so nothing is drawn otherwise.
  if (n > 0 && (!elements.contains(1) || !elements.contains(n)))
    throw RuntimeError(err::kSubscriptOutOfRange);
  Int page = 0;
  std::size_t k = 0;
  for (int i = 1; i <= n; ++i) {
    const int at = column + i - 1;
    if (at > 32767) break;
    const Text& e = elements[i];
    Text cell;
    Int attr;
    if (e.size() == 1) {
      cell = e;
      attr = literal_attribute;
    } else {
      cell = Text(1, k < value.size() ? value[k] : ' ');
      ++k;
      attr = input_attribute;
    }
    Int r = row, c = static_cast<Int>(at);
    PRINT_AT(page, cell, r, c, attr);
  }
}
QX_EXPORT(3, SHOW_MASKED);

}  // namespace qx
