// The screen-primitives demonstration screen: the three frame styles of DRAW_BOX, a block
// moved by SCROLL_BLOCK, and a window opened inside another and closed again, drawn only
// through the library's routines. Shared by the demo program and the test that checks it.
#pragma once

#include <string>

#include "qx/pc.h"
#include "qx/routines/screen.h"
#include "qx/routines/windows.h"

namespace qx::demo {

inline constexpr Int kBackground = 0x17;  // grey on blue
inline constexpr Int kBar = 0x70;         // black on grey
inline constexpr Int kBarKey = 0x74;      // red on grey
inline constexpr Int kBox = 0x1F;         // white on blue
inline constexpr Int kBlock = 0x30;       // black on cyan
inline constexpr Int kOuter = 0x4E;       // yellow on red
inline constexpr Int kInner = 0x2F;       // white on green

inline void text_at(Int row, Int column, const std::string& text, Int attribute) {
  Int page = 0;
  Text t = text;
  PRINT_AT(page, t, row, column, attribute);
}

// Fills the inside of a rectangle with one character: a block move by distance 0.
inline void fill(Int top, Int left, Int bottom, Int right, Int character, Int attribute) {
  Int page = 0, width = Int(right - left + 1), height = Int(bottom - top + 1), up = 1, none = 0;
  SCROLL_BLOCK(page, top, left, width, height, up, none, character, attribute);
}

inline void box(Int top, Int left, Int bottom, Int right, Int style, const std::string& label) {
  Int attribute = kBox;
  DRAW_BOX(top, left, bottom, right, style, attribute);
  fill(Int(top + 1), Int(left + 1), Int(bottom - 1), Int(right - 1), ' ', kBox);
  text_at(Int(top + 1), Int(left + 2), label, kBox);
}

// Draws the demonstration screen. The window stack must be prepared (WINDOWS_INIT).
inline void draw_demo_screen() {
  qx::pc::Registers home;
  home.set_ah(0x02);  // cursor to row 1, column 1 of page 0
  qx::pc::interrupt(0x10, home);
  Int rows = 25, attribute = kBackground, shade = 176;
  CLEAR_TO_END(rows, attribute, shade);

  text_at(1, 1, std::string(80, ' '), kBar);
  text_at(1, 30, "Screen primitives", kBar);

  box(3, 3, 7, 24, 1, "DRAW_BOX style 1");
  box(3, 29, 7, 50, 2, "DRAW_BOX style 2");
  box(3, 55, 7, 76, 3, "DRAW_BOX style 3");

  // Six numbered lines, then the last four moved up by two rows over the first two.
  box(10, 3, 18, 38, 1, "");
  for (Int i = 1; i <= 6; ++i)
    text_at(Int(10 + i), 6, "Line " + std::to_string(i) + " of the block", kBlock);
  {
    Int page = 0, top = 13, left = 6, width = 20, height = 4, up = 1, by = 2, dot = 250,
        fill_attribute = kBlock;
    SCROLL_BLOCK(page, top, left, width, height, up, by, dot, fill_attribute);
  }
  text_at(17, 6, "Rows 13-16 moved up 2", kBox);

  // A window with a window inside it; closing the inner one brings the outer one back whole.
  Int status = 0, no_frame = 0, double_frame = 2, single_frame = 1;
  Int top = 10, left = 42, bottom = 20, right = 78, outer = kOuter, inner = kInner;
  OPEN_WINDOW(outer, double_frame, top, left, bottom, right, status);
  fill(11, 43, 19, 77, ' ', kOuter);
  text_at(11, 44, "Outer window", kOuter);
  for (Int row = 13; row <= 17; ++row) text_at(row, 44, "outer text outer text outer text", kOuter);
  top = 13, left = 50, bottom = 17, right = 70;
  OPEN_WINDOW(inner, single_frame, top, left, bottom, right, status);
  fill(14, 51, 16, 69, ' ', kInner);
  text_at(15, 53, "Inner window", kInner);
  CLOSE_WINDOW(inner, no_frame, top, left, bottom, right, status);
  text_at(19, 44, "Inner window opened and closed", kOuter);

  text_at(25, 1, std::string(80, ' '), kBar);
  text_at(25, 2, "Press any key to end", kBar);
  {
    Int page = 0, count = 7, row = 25, column = 8, key = kBarKey;
    ATTR_FILL(page, count, row, column, key);
  }
}

}  // namespace qx::demo
