// The pick menu and the package's main menu. PICK_MENU draws a framed list (or only the box),
// moves a highlight bar over the items by key and ends on a letter, Enter, Esc, an exit key or
// a Ctrl shortcut of the main menu; MAIN_MENU runs it over the seven parts of the package and
// turns the choice into a selection code.
//
// Keys are taken in a fixed order: the item letters first, then the help key, the cursor
// keys, Esc, Ctrl+Enter, the exit keys, Enter and the Ctrl shortcuts. Enter with Ctrl held is
// not Enter here, because Ctrl+M types the same character 13 and is a shortcut.
#include "qx/routines/menus.h"

#include <array>
#include <string_view>

#include "pc/machine.h"
#include "qx/number.h"
#include "qx/routines/help.h"
#include "qx/routines/services.h"
#include "qx/routines/windows.h"
#include "qx/shared.h"
#include "run/USUBS/menus_dialog.h"
#include "run/frame/export.h"

namespace qx {

namespace dialog {

namespace {
constexpr Int kUntouched = -1;  // no status of the window store is negative
}  // namespace

void hide_cursor() {
  pc::Registers r;
  r.set_ah(0x03);  // read the cursor of page 0
  pc::interrupt(0x10, r);
  const std::uint16_t shape = r.cx | 0x2000;  // bit 5 of the start line hides the cursor
  r = pc::Registers{};
  r.set_ah(0x01);
  r.cx = shape;
  pc::interrupt(0x10, r);
}

Window::Window(Int attribute, Int top, Int left, Int bottom, Int right) {
  Int style = 0;
  Int status = kUntouched;
  OPEN_WINDOW(attribute, style, top, left, bottom, right, status);
  opened_ = status != kUntouched;
}

void Window::close() {
  if (!opened_) return;
  opened_ = false;
  Int attribute = 0, style = 0, top = 0, left = 0, bottom = 0, right = 0, status = 0;
  CLOSE_WINDOW(attribute, style, top, left, bottom, right, status);
}

}  // namespace dialog

namespace {

using dialog::is_key;
using dialog::print;

constexpr Int kFrameStyle = 3;   // double horizontal, single vertical lines
constexpr Int kCtrlHeld = 0x04;  // the Ctrl bit of KB_SHIFT
constexpr char kCtrlEnter = '\n';

enum Mode : Int { kDrawOnly = 0, kDrawCentre = 3, kKeepBox = 2, kKeepBoxCentre = 4 };

// The main menu's parts, in item order. A null code stands for the text of KEY_ESC.
struct MainItem {
  const char* text;  // exactly 20 characters
  const char* code;
  const char* ctrl_code;
  Int ctrl_scan;  // the scan code of the item's letter, for its Ctrl shortcut
};
constexpr std::array<MainItem, 7> kMainItems{{
    {" Main menu          ", "0", "0", 50},
    {" Questionnaires     ", "1", "7", 16},
    {" Answers            ", "2", "8", 30},
    {" Form templates     ", "3", "9", 33},
    {" Complete documents ", "4", "10", 46},
    {" Word processor     ", "6", "6", 17},
    {" End Quillistrander ", nullptr, nullptr, 18},
}};
constexpr std::string_view kMainLetters = "MQAFCWE";
constexpr Int kMainHelpTopic = 17;
constexpr Int kMainTop = 11, kMainLeft = 1, kMainBottom = 22, kMainRight = 22;

char upper(char c) {
  return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

Text upper(Text text) {
  for (char& c : text) c = upper(c);
  return text;
}

// 1-based position of the first character other than a blank, 0 when there is none.
std::size_t first_nonblank(const Text& text) {
  std::size_t at = text.find_first_not_of(' ');
  return at == Text::npos ? 0 : at + 1;
}

// The position of the key among the letters (1-based), 0 when it is not there. The empty key
// of a time-out stands at position 1 of any letters.
std::size_t letter_position(const Text& key, const Text& letters) {
  if (key.empty()) return letters.empty() ? 0 : 1;
  if (key.size() != 1) return 0;
  std::size_t at = letters.find(upper(key[0]));
  return at == Text::npos ? 0 : at + 1;
}

// Whether the key is one of the exit keys. The exit-key text is read as the keys it holds,
// one character or character 0 and a scan code each, so that a typed character never matches
// the scan-code half of an extended key. The empty key matches any exit keys.
bool is_exit_key(const Text& key, const Text& exit_keys) {
  if (key.empty()) return !exit_keys.empty();
  for (std::size_t at = 0; at < exit_keys.size();) {
    std::size_t n = exit_keys[at] == '\0' && at + 1 < exit_keys.size() ? 2 : 1;
    if (exit_keys.compare(at, n, key) == 0 && key.size() == n) return true;
    at += n;
  }
  return false;
}

// The main menu's item for a Ctrl shortcut's scan code, 0 when the scan has none.
Int ctrl_shortcut(Int scan) {
  for (std::size_t i = 0; i < kMainItems.size(); ++i)
    if (kMainItems[i].ctrl_scan == scan) return Int(i + 1);
  return 0;
}

void draw_box(Text& title, Int top, Int left, Int bottom, Int right) {
  const Shared& s = shared();
  if (right - left - 1 > 0) {
    Text blanks(std::size_t(right - left - 1), ' ');
    for (int row = top; row <= bottom; ++row) print(blanks, Int(row), Int(left + 1), s.ATTR_BOX);
  }
  Int t = top, l = left, b = bottom, r = right, style = kFrameStyle, attribute = s.ATTR_BOX;
  DRAW_BOX(t, l, b, r, style, attribute);
  if (title.empty()) return;
  Int offset = centre_offset(long(title.size()), long(right) - left - 1);
  print(title, top, Int(left + offset + 1), s.ATTR_MESSAGE);
}

// Every item becomes p blanks + item + p blanks, then at least the inner width long; p comes
// from item 1, so items of one length stay in one column.
void centre_items(Array<Text>& items, Int count, Int left, Int right) {
  const long width = long(right) - left - 1;
  const long spare = width - long(items[1].size());
  if (spare < 0) throw RuntimeError(err::kIllegalFunctionCall);
  const Text pad(std::size_t(spare / 2), ' ');
  for (Int i = 1; i <= count; ++i) {
    Text item = pad + items[i] + pad;
    if (long(item.size()) < width) item.resize(std::size_t(width), ' ');
    items[i] = item;
  }
}

class ItemList {
 public:
  ItemList(const Array<Text>& items, Int top, Int left)
      : items_(items), top_(top), left_(left), letter_column_(first_nonblank(items[1])) {}

  void draw_normal(Int i) const {
    const Shared& s = shared();
    const Text& item = items_[i];
    print(item, Int(top_ + i), Int(left_ + 1), s.ATTR_BOX);
    std::size_t letter = first_nonblank(item);
    if (letter_column_ == 0 || letter == 0) return;
    print(Text(1, item[letter - 1]), Int(top_ + i), Int(left_ + letter_column_), s.ATTR_BOX_HIGH);
  }
  void draw_bar(Int i) const {
    print(items_[i], Int(top_ + i), Int(left_ + 1), shared().ATTR_BOX_KEY);
  }

 private:
  const Array<Text>& items_;
  Int top_, left_;
  std::size_t letter_column_;  // the letters' column after the left frame column; 0: none
};

// The selection loop; returns the key text that ended it for Esc and the exit keys, "" for
// a chosen item. `selection` is the item chosen, 0 after Esc.
Text select(const ItemList& list, const Text& letters, const Text& exit_keys, Int count,
            Int& selection, Int help_topic) {
  Shared& s = shared();
  Int current = selection >= 1 && selection <= count ? selection : Int(1);
  for (;;) {
    list.draw_bar(current);
    Text key;
    WAIT_KEY(key);
    list.draw_normal(current);
    const bool ctrl = (s.KB_SHIFT & kCtrlHeld) != 0;

    if (std::size_t k = letter_position(key, letters)) {
      if (k <= std::size_t(count)) {
        selection = Int(k);
        list.draw_bar(selection);
        return Text();
      }
      current = 1;
      continue;
    }
    if (is_key(key, s.KEY_F1)) {
      // A copy: the viewer sets its topic to 0, and the menu's topic serves every F1.
      Int topic = help_topic;
      HELP_SCREEN(topic);
    } else if (is_key(key, s.KEY_UP)) {
      current = current == 1 ? count : Int(current - 1);
    } else if (is_key(key, s.KEY_DOWN) || key == " ") {
      current = current == count ? Int(1) : Int(current + 1);
    } else if (is_key(key, s.KEY_HOME) || is_key(key, s.KEY_PGUP) || is_key(key, s.KEY_CTRL_HOME) ||
               is_key(key, s.KEY_CTRL_PGUP)) {
      current = 1;
    } else if (is_key(key, s.KEY_END) || is_key(key, s.KEY_PGDN) || is_key(key, s.KEY_CTRL_END) ||
               is_key(key, s.KEY_CTRL_PGDN)) {
      current = count;
    } else if (is_key(key, s.KEY_ESC)) {
      selection = 0;
      return key;
    } else if (key.size() == 1 && key[0] == kCtrlEnter) {
      selection = current;
      list.draw_bar(current);
      return Text();
    } else if (is_exit_key(key, exit_keys)) {
      selection = current;
      list.draw_bar(current);
      return key;
    } else if (is_key(key, s.KEY_ENTER) && !ctrl) {
      selection = current;
      list.draw_bar(current);
      return Text();
    } else if (ctrl && letters == kMainLetters) {
      if (Int item = ctrl_shortcut(s.KB_SCAN); item != 0 && item <= count) {
        selection = item;
        list.draw_bar(item);
        return Text();
      }
      ERROR_BEEP();
      ERROR_BEEP();
    } else {
      ERROR_BEEP();
    }
  }
}

}  // namespace

void PICK_MENU(Array<Text>& items, Text& title, Text& letters, Text& exit_keys, Int& top_row,
               Int& left_column, Int& bottom_row, Int& right_column, Int& selection, Int& count,
               Int& mode, Int& help_topic) {
  dialog::hide_cursor();
  const Text upper_letters = upper(letters);
  letters.clear();
  if (mode != kKeepBox && mode != kKeepBoxCentre)
    draw_box(title, top_row, left_column, bottom_row, right_column);
  if (mode == kDrawOnly) {
    help_topic = 0;
    return;
  }
  // A list with no item to choose, or one the frame cannot hold, is the caller's error.
  if (count < 1 || count > long(items.upper()) || bottom_row < top_row + count + 1)
    throw RuntimeError(err::kIllegalFunctionCall);
  if (mode == kDrawCentre || mode == kKeepBoxCentre)
    centre_items(items, count, left_column, right_column);

  const ItemList list(items, top_row, left_column);
  for (Int i = 1; i <= count; ++i) list.draw_normal(i);
  const Int topic = help_topic;
  letters = select(list, upper_letters, exit_keys, count, selection, topic);
  help_topic = 0;
}
QX_EXPORT(34, PICK_MENU);

void MAIN_MENU(Text& exit_keys, Text& key, Int& result) {
  Shared& s = shared();
  Int top = kMainTop, left = kMainLeft, bottom = kMainBottom, right = kMainRight;
  dialog::Window window(s.ATTR_BOX, top, left, bottom, right);

  Array<Text> items(1, Int(kMainItems.size()));
  for (std::size_t i = 0; i < kMainItems.size(); ++i) items[long(i + 1)] = kMainItems[i].text;
  Text title, letters(kMainLetters);
  Int selection = 0, count = Int(kMainItems.size()), mode = kDrawOnly, topic = 0;
  PICK_MENU(items, title, letters, exit_keys, top, left, bottom, right, selection, count, mode,
            topic);

  print(char(195) + Text(20, char(196)) + char(180), 19, 1, s.ATTR_BOX);
  print(" Ctrl+selection goes", 20, 2, s.ATTR_BOX_HIGH);
  print(" to lowest level.   ", 21, 2, s.ATTR_BOX_HIGH);

  selection = s.CURRENT_PART >= 0 && s.CURRENT_PART <= 6 ? Int(s.CURRENT_PART + 1) : Int(1);
  letters = Text(kMainLetters);
  mode = kKeepBox;
  topic = kMainHelpTopic;
  PICK_MENU(items, title, letters, exit_keys, top, left, bottom, right, selection, count, mode,
            topic);
  window.close();

  result = 0;
  key = letters;
  if (selection == 0 || !key.empty()) return;
  result = 1;
  const MainItem& item = kMainItems[std::size_t(selection - 1)];
  const char* code = (s.KB_SHIFT & kCtrlHeld) != 0 ? item.ctrl_code : item.code;
  s.MENU_CHOICE = code != nullptr ? Text(code) : s.KEY_ESC;
}
QX_EXPORT(35, MAIN_MENU);

}  // namespace qx
