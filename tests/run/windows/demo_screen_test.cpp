/*
 * Draws the complete demonstration screen once and compares it with two full-screen pictures, one
 * of the characters and one of the attributes. Both are needed, since a wrong colour doesn't show
 * in the text and a wrong character doesn't show in the colours. Together they cover frame
 * drawing, block moves and the saving and restoring of windows. A change to the layout or colours
 * of the demonstration screen needs the matching change in both pictures.
 */
#include <gtest/gtest.h>

#include "pc/console/capture.h"
#include "pc/machine.h"
#include "run/screen/screen_probe.h"
#include "support/testing.h"
#include "tools/qx_screen_demo_screen.h"

namespace {

class DemoScreen : public qx::testing::MachineTest {};

// The whole demonstration screen, as a person checks it by eye: the three frame styles, the
// block whose last four lines moved up by two rows, and the outer window whole again after
// the inner one closed.
TEST_F(DemoScreen, ShowsFramesAMovedBlockAndNestedWindows) {
  // The window store has to exist before the screen is drawn, because the demonstration opens
  // windows and a window can't be opened without a store.
  qx::WINDOWS_INIT();
  qx::demo::draw_demo_screen();
  const char* const picture = R"(
                             Screen primitives
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░┌────────────────────┐░░░░╔════════════════════╗░░░░╒════════════════════╕░░░░
░░│ DRAW_BOX style 1   │░░░░║ DRAW_BOX style 2   ║░░░░│ DRAW_BOX style 3   │░░░░
░░│                    │░░░░║                    ║░░░░│                    │░░░░
░░│                    │░░░░║                    ║░░░░│                    │░░░░
░░└────────────────────┘░░░░╚════════════════════╝░░░░╘════════════════════╛░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░┌──────────────────────────────────┐░░░╔═══════════════════════════════════╗░░
░░│  Line 3 of the block             │░░░║ Outer window                      ║░░
░░│  Line 4 of the block             │░░░║                                   ║░░
░░│  Line 5 of the block             │░░░║ outer text outer text outer text  ║░░
░░│  Line 6 of the block             │░░░║ outer text outer text outer text  ║░░
░░│  ····················            │░░░║ outer text outer text outer text  ║░░
░░│  ····················            │░░░║ outer text outer text outer text  ║░░
░░│  Rows 13-16 moved up 2           │░░░║ outer text outer text outer text  ║░░
░░└──────────────────────────────────┘░░░║                                   ║░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░║ Inner window opened and closed    ║░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░╚═══════════════════════════════════╝░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
 Press any key to end
)";
  // The same 25 rows with one letter for each cell's attribute, at the full width of 80. The
  // vacated rows 15 and 16 have the block's colour one cell further to the right than the moved
  // lines above them, whose colour ends with their text: attributes move together with characters.
  // In the last row the letter k marks the 7 cells of "any key", columns 8 to 14.
  const char* const attributes = R"(
iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
bbFFFFFFFFFFFFFFFFFFFFFFbbbbFFFFFFFFFFFFFFFFFFFFFFbbbbFFFFFFFFFFFFFFFFFFFFFFbbbb
bbFFFFFFFFFFFFFFFFFFFFFFbbbbFFFFFFFFFFFFFFFFFFFFFFbbbbFFFFFFFFFFFFFFFFFFFFFFbbbb
bbFFFFFFFFFFFFFFFFFFFFFFbbbbFFFFFFFFFFFFFFFFFFFFFFbbbbFFFFFFFFFFFFFFFFFFFFFFbbbb
bbFFFFFFFFFFFFFFFFFFFFFFbbbbFFFFFFFFFFFFFFFFFFFFFFbbbbFFFFFFFFFFFFFFFFFFFFFFbbbb
bbFFFFFFFFFFFFFFFFFFFFFFbbbbFFFFFFFFFFFFFFFFFFFFFFbbbbFFFFFFFFFFFFFFFFFFFFFFbbbb
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
bbFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFbbbrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrbb
bbFFFcccccccccccccccccccFFFFFFFFFFFFFFbbbrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrbb
bbFFFcccccccccccccccccccFFFFFFFFFFFFFFbbbrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrbb
bbFFFcccccccccccccccccccFFFFFFFFFFFFFFbbbrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrbb
bbFFFcccccccccccccccccccFFFFFFFFFFFFFFbbbrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrbb
bbFFFccccccccccccccccccccFFFFFFFFFFFFFbbbrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrbb
bbFFFccccccccccccccccccccFFFFFFFFFFFFFbbbrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrbb
bbFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFbbbrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrbb
bbFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFbbbrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrbb
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrbb
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrbb
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
iiiiiiikkkkkkkiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii
)";
  // The raw strings begin with a line break right after their opening bracket, so one is put in
  // front of the actual text to match. The comparison is of one long string, so a single wrong
  // cell fails it and the two pictures are printed for comparison.
  EXPECT_EQ("\n" + qx::pc::render_text(qx::pc::capture_screen(qx::pc::machine())), picture);
  // Maps each attribute to its letter in the picture. The inner window's letter g is in the map
  // but nowhere in the expected picture, so a cell left over from the closed window would be seen.
  EXPECT_EQ("\n" + qx::testing::attribute_text({{qx::demo::kBackground, 'b'},
                                                {qx::demo::kBar, 'i'},
                                                {qx::demo::kBarKey, 'k'},
                                                {qx::demo::kBox, 'F'},
                                                {qx::demo::kBlock, 'c'},
                                                {qx::demo::kOuter, 'r'},
                                                {qx::demo::kInner, 'g'}}),
            attributes);
}

}  // namespace
