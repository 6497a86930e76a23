// qx_screen_demo: draws the screen-primitives demonstration screen (frame styles, a moved
// block, nested windows) and waits for a key, so that a person can check it by eye. Without a
// console to show it, the screen is printed to standard output as text.
#include <cstdio>
#include <exception>

#include "pc/console/capture.h"
#include "pc/machine.h"
#include "tools/qx_screen_demo_screen.h"

int main() {
  try {
    qx::pc::reset(qx::pc::settings_from_environment());
    // As the package's programs start: B000h on a monochrome adapter, else no retrace wait.
    qx::Int video =
        qx::pc::settings().adapter == qx::pc::Adapter::Monochrome ? qx::Int(0xB000) : qx::Int(-1);
    qx::SET_VIDEO(video);
    qx::WINDOWS_INIT();
    qx::demo::draw_demo_screen();
    auto& machine = qx::pc::machine();
    if (machine.console()) {
      qx::pc::Registers r;  // wait for a key (int 16h 00h)
      machine.interrupt(0x16, r);
    } else {
      std::fputs(qx::pc::render_text(qx::pc::capture_screen(machine)).c_str(), stdout);
    }
    return 0;
  } catch (const qx::RuntimeError& e) {
    std::fprintf(stderr, "qx_screen_demo: run-time error %d\n", e.number());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qx_screen_demo: %s\n", e.what());
  }
  return 1;
}
