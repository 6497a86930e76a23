/*
 * Draws boxes with DRAW_BOX on a screen filled with a known background, then compares both
 * characters and attributes with small pictures. The pictures take in a margin around the box, so
 * a cell written outside it, or inside the frame, shows as a difference. Each case starts from a
 * fresh background.
 */
#include <gtest/gtest.h>

#include "qx/call.h"
#include "qx/routines/windows.h"
#include "run/screen/screen_probe.h"
#include "support/testing.h"

namespace {

using qx::Int;
using qx::testing::attribute_text;
using qx::testing::screen_text;

class DrawBox : public qx::testing::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // Fills all 80 x 25 cells, two bytes each, with character 0xFA, which the pictures show as a
    // middle dot, and attribute 0x07.
    for (int i = 0; i < 2000; ++i) qx::pc::poke16(0xB800, std::uint16_t(2 * i), 0x07FA);
  }
};

// The default attribute 0x1F differs from the background's 0x07, so the attribute map shows
// exactly which cells were written.
void draw_box(Int top, Int left, Int bottom, Int right, Int style, Int attribute = 0x1F) {
  qx::DRAW_BOX(top, left, bottom, right, style, attribute);
}

TEST_F(DrawBox, DrawsEachStyleAroundAnUntouchedInside) {
  struct Case {
    Int style;
    const char* picture;  // rows 1 to 5, columns 1 to 8
  };
  // Styles other than 1 and 2, here also 0 and -2, give the same frame as style 3.
  const Case cases[] = {
      {1, "········\n·┌────┐·\n·│····│·\n·└────┘·\n········\n"},
      {2, "········\n·╔════╗·\n·║····║·\n·╚════╝·\n········\n"},
      {3, "········\n·╒════╕·\n·│····│·\n·╘════╛·\n········\n"},
      {0, "········\n·╒════╕·\n·│····│·\n·╘════╛·\n········\n"},
      {-2, "········\n·╒════╕·\n·│····│·\n·╘════╛·\n········\n"},
  };
  for (const auto& c : cases) {
    // Called again by hand, since the framework runs it once per test and the previous case's box
    // would still be on the screen.
    SetUp();
    draw_box(2, 2, 4, 7, c.style);
    EXPECT_EQ(screen_text(1, 5, 1, 8), c.picture) << "style " << c.style;
    EXPECT_EQ(attribute_text({{0x07, '.'}, {0x1F, 'F'}}, 1, 5, 1, 8),
              "........\n.FFFFFF.\n.F....F.\n.FFFFFF.\n........\n")
        << "style " << c.style;
  }
}

TEST_F(DrawBox, EdgeShapes) {
  struct Case {
    const char* what;
    Int top, left, bottom, right;
    const char* picture;  // rows 1 to 4, columns 1 to 6
  };
  // With bottom equal to top both lines fall on one row and the bottom corners remain, which fixes
  // the order of drawing: top line first, bottom line last.
  const Case cases[] = {
      {"bottom = top + 1: the two lines, no sides", 1, 1, 2, 6, "┌────┐\n└────┘\n······\n······\n"},
      {"right = left + 1: corners and sides", 1, 2, 4, 3, "·┌┐···\n·││···\n·││···\n·└┘···\n"},
      {"bottom = top: the bottom line over the top", 2, 1, 2, 4,
       "······\n└──┘··\n······\n······\n"},
  };
  for (const auto& c : cases) {
    SetUp();
    draw_box(c.top, c.left, c.bottom, c.right, 1);
    EXPECT_EQ(screen_text(1, 4, 1, 6), c.picture) << c.what;
  }
}

TEST_F(DrawBox, TooNarrowABoxIsError5AndDrawsNothing) {
  const std::string before = screen_text();
  // The left column is 5, so the right one must be at least 6; an equal column is already too
  // narrow.
  for (Int right : {5, 4, -3}) {
    try {
      draw_box(1, 5, 4, right, 1);
      ADD_FAILURE() << "right " << right;
    } catch (const qx::RuntimeError& e) {
      EXPECT_EQ(e.number(), 5) << "right " << right;
    }
  }
  EXPECT_EQ(screen_text(), before);
  Int top = 1, left = 1, bottom = 3, right = 1, style = 1, attribute = 7;
  // The same check must hold when the routine is called by its number.
  EXPECT_THROW(qx::call(15, top, left, bottom, right, style, attribute), qx::RuntimeError);
}

}  // namespace
