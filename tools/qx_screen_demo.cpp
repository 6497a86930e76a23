// qx_screen_demo: draws the screen-primitives demonstration screen (the three frame styles, a
// moved block, a window opened and closed inside another) and waits for a key, so that a person
// can check it by eye in the terminal; with --keys and --screen-out it runs headless and leaves
// the screen as a dump.
#include <cstdio>

#include "qx/program.h"
#include "tools/qx_screen_demo_screen.h"

namespace {
const char* const kUsage =
    "Usage: qx_screen_demo [options]\n"
    "Draws the screen primitives' demonstration screen: the three frame styles of DRAW_BOX, a\n"
    "block moved by SCROLL_BLOCK and a window opened and closed inside another.\n"
    "Press any key to end.";
}  // namespace

int main(int argc, char** argv) {
  qx::start_program(argc, argv, {"qx_screen_demo", kUsage, qx::no_arguments("qx_screen_demo")});
  try {
    // As the package's programs start: B000h on a monochrome adapter, else no retrace wait.
    qx::Int video =
        qx::pc::settings().adapter == qx::pc::Adapter::Monochrome ? qx::Int(0xB000) : qx::Int(-1);
    qx::SET_VIDEO(video);
    qx::WINDOWS_INIT();
    qx::demo::draw_demo_screen();
    qx::pc::Registers hide;  // int 10h 01h: start line bit 5 hides the cursor
    hide.ax = 0x0100;
    hide.cx = 0x2000;
    qx::pc::interrupt(0x10, hide);
  } catch (const qx::RuntimeError& e) {
    std::fprintf(stderr, "qx_screen_demo: run-time error %d (%s)\n", e.number(),
                 qx::runtime_error_text(e.number()));
    return 1;
  }
  qx::pc::Registers key;  // int 16h 00h: wait for a key
  qx::pc::interrupt(0x16, key);
  return 0;
}
