// Frames and the window stack: DRAW_BOX, and up to ten nested windows saved in the window
// store, whose memory comes from DOS (WINDOWS_INIT) or from the resident companion
// (WINDOWS_RESIDENT).
//
// Slot k of the store serves the window at depth k. Windows are strictly nested, so each
// close releases the last slot in use and the store never fragments.
#include "qx/routines/windows.h"

#include <array>

#include "pc/machine.h"
#include "qx/routines/screen.h"
#include "run/USUBS/menus_dialog.h"
#include "run/USUBS/windows_store.h"
#include "run/frame/export.h"
#include "run/frame/module_state.h"

namespace qx {

namespace {

using windows::Status;

constexpr int kMaxDepth = 10;
constexpr Int kSlots = kMaxDepth;
constexpr std::uint16_t kInitBytes = 24000;     // 12,000 words
constexpr std::uint16_t kInitCapacity = 11960;  // the store uses the first half of them
constexpr std::uint16_t kResidentReserve = 40;  // the lent size less this is the capacity
constexpr Int kReleaseAll = 4001;               // more than any screen rectangle holds
constexpr Int kPage = 0;                        // windows are saved and restored on page 0

struct Window {
  Int top = 0, left = 0, bottom = 0, right = 0;
};

struct State {
  std::uint16_t store_segment = 0;  // 0 until WINDOWS_INIT or WINDOWS_RESIDENT prepared one
  int depth = 0;
  std::array<Window, kMaxDepth + 1> windows{};  // by depth, 1..10
  Int prepare_status = 0;                       // WINDOWS_INIT's, kept and not reported
  std::uint16_t init_buffer = 0;                // WINDOWS_INIT's DOS block, reused by later calls
};

frame::ModuleState<State> state;

// The frame characters of DRAW_BOX by style: 1 single, 2 double, any other double horizontal
// lines with single vertical ones.
struct BoxChars {
  char top_left, top_right, bottom_left, bottom_right, horizontal, vertical;
};
constexpr BoxChars kBoxSingle{char(218), char(191), char(192), char(217), char(196), char(179)};
constexpr BoxChars kBoxDouble{char(201), char(187), char(200), char(188), char(205), char(186)};
constexpr BoxChars kBoxMixed{char(213), char(184), char(212), char(190), char(205), char(179)};

// A fresh, empty window stack on the store at `segment`.
Status start_stack(std::uint16_t segment, std::uint16_t capacity) {
  state->depth = 0;
  state->windows = {};
  Status status =
      windows::window_store(0, segment, windows::kPrepare, 0, 0, 0, 0, 0, kSlots, Int(capacity));
  // A store that could not be prepared holds no valid header: no window may use it.
  state->store_segment = status == windows::kDone ? segment : 0;
  return status;
}

Status stack_op(Int operation, Int page_or_count, const Window& w, Int slot, Int style,
                Int attribute) {
  return windows::window_store(std::uint8_t(attribute), state->store_segment, operation,
                               page_or_count, w.top, w.left, w.bottom, w.right, slot, style);
}

}  // namespace

void DRAW_BOX(Int& top_row, Int& left_column, Int& bottom_row, Int& right_column, Int& style,
              Int& attribute) {
  if (right_column < left_column + 1) throw RuntimeError(err::kIllegalFunctionCall);
  const BoxChars& b = style == 1 ? kBoxSingle : style == 2 ? kBoxDouble : kBoxMixed;
  Int page = 0;
  Text line(std::size_t(right_column - left_column + 1), b.horizontal);
  line.front() = b.top_left;
  line.back() = b.top_right;
  PRINT_AT(page, line, top_row, left_column, attribute);
  Text side(1, b.vertical);
  for (int between = top_row + 1; between < bottom_row; ++between) {
    Int row = Int(between);
    PRINT_AT(page, side, row, left_column, attribute);
    PRINT_AT(page, side, row, right_column, attribute);
  }
  line.front() = b.bottom_left;
  line.back() = b.bottom_right;
  PRINT_AT(page, line, bottom_row, left_column, attribute);
}
QX_EXPORT(15, DRAW_BOX);

void WINDOWS_RESIDENT(Int& /*attribute*/, Int& size, Int& status) {
  Int function = 0, lent = size;
  RESIDENT_CALL(function, lent);
  Int segment = 0;
  if (function != 1) {
    function = 23;
    RESIDENT_CALL(function, segment);
  }
  if (function == 1 || segment == 0) {
    // No companion: take nothing and write nowhere; the stack stays without a store.
    state->depth = 0;
    state->windows = {};
    state->store_segment = 0;
    status = windows::kNoStore;
    return;
  }
  size = Int(lent - kResidentReserve);
  const std::uint16_t bytes = std::uint16_t(lent);
  // Less than the reserve leaves no capacity (the preparing step reports it), never a
  // capacity that wraps past the memory lent.
  const std::uint16_t capacity = bytes >= kResidentReserve ? bytes - kResidentReserve : 0;
  status = start_stack(std::uint16_t(segment), capacity);
}
QX_EXPORT(29, WINDOWS_RESIDENT);

void WINDOWS_INIT() {
  if (state->init_buffer == 0) {
    pc::Registers r;
    r.set_ah(0x48);  // allocate memory
    r.bx = (kInitBytes + 15) / 16;
    pc::machine().interrupt(0x21, r);
    if (r.cf || r.ax == 0) throw RuntimeError(err::kOutOfMemory);
    state->init_buffer = r.ax;
  }
  state->prepare_status = start_stack(state->init_buffer, kInitCapacity);
}
QX_EXPORT(30, WINDOWS_INIT);

void OPEN_WINDOW(Int& attribute, Int& style, Int& top_row, Int& left_column, Int& bottom_row,
                 Int& right_column, Int& status) {
  if (state->depth == kMaxDepth) return;
  const int depth = ++state->depth;
  const Window w{top_row, left_column, bottom_row, right_column};
  state->windows[depth] = w;
  status = stack_op(windows::kSave, kPage, w, Int(depth), style, attribute);
}
QX_EXPORT(31, OPEN_WINDOW);

void CLOSE_WINDOW(Int& /*attribute*/, Int& /*style*/, Int& top_row, Int& left_column,
                  Int& bottom_row, Int& right_column, Int& status) {
  const int depth = state->depth <= 1 ? 1 : state->depth;
  const Window w = state->windows[depth];
  top_row = w.top;
  left_column = w.left;
  bottom_row = w.bottom;
  right_column = w.right;
  stack_op(windows::kRestore, kPage, w, Int(depth), 0, 0);
  status = stack_op(windows::kRelease, kReleaseAll, w, Int(depth), 0, 0);
  if (state->depth > 0) --state->depth;
}
QX_EXPORT(32, CLOSE_WINDOW);

namespace dialog {
int window_depth() {
  return state->depth;
}
}  // namespace dialog

}  // namespace qx
