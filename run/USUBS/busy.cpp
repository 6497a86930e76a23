// The busy box: a window in the middle of the screen with a letter-spaced status text whose
// three closing dots blink. The caller's next CLOSE_WINDOW takes it away.
#include <array>
#include <cstdlib>

#include "qx/number.h"
#include "qx/routines/menus.h"
#include "qx/routines/windows.h"
#include "qx/shared.h"
#include "run/USUBS/menus_dialog.h"
#include "run/frame/export.h"

namespace qx {

namespace {

constexpr Int kTop = 11, kLeft = 20, kBottom = 15, kRight = 61, kTextRow = 13;
constexpr Int kFirstCode = 2;

// Status texts for codes 2 to 18; letters one blank apart, words three.
constexpr std::array<const char*, 17> kStatusTexts{
    "S e a r c h i n g...",   "C a l c u l a t i n g...",
    "U p d a t i n g...",     "S a v i n g...",
    "I n s e r t i n g...",   "D e l e t i n g...",
    "C o p y i n g...",       "L o a d i n g...",
    "W r i t i n g...",       "H o t   l i n k i n g...",
    "F o r m a t t i n g...", "C o n v e r t i n g...",
    "B a c k u p...",         "C r e a t i n g   B u f f e r...",
    "I m p o r t i n g...",   "U n p a c k i n g...",
    "S o r t i n g...",
};
constexpr const char* kOtherText = "O n e   m o m e n t   p l e a s e...";

const char* status_text(Int code) {
  const int at = code - kFirstCode;
  return at >= 0 && at < int(kStatusTexts.size()) ? kStatusTexts[std::size_t(at)] : kOtherText;
}

}  // namespace

void BUSY_BOX(Int& code, Int& attribute) {
  Shared& s = shared();
  Int top = kTop, left = kLeft, bottom = kBottom, right = kRight, style = 0, status = 0;
  Int window_attribute = attribute;
  OPEN_WINDOW(window_attribute, style, top, left, bottom, right, status);

  Array<Text> no_items(1, 0);
  Text title, letters, exit_keys;
  Int selection = 0, count = 0, mode = 0, topic = 0;
  PICK_MENU(no_items, title, letters, exit_keys, top, left, bottom, right, selection, count, mode,
            topic);

  const Text text = status_text(code);
  const Int length = Int(text.size());
  const Int offset = centre_offset(0, std::abs(kRight - length - kLeft));
  dialog::print(text, kTextRow, Int(kLeft + offset + 1), s.ATTR_BOX_HIGH);
  dialog::print("...", kTextRow, Int(length + kLeft + offset - 2), s.ATTR_BLINK);
}
QX_EXPORT(33, BUSY_BOX);

}  // namespace qx
