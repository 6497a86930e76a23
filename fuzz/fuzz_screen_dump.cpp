// Screen dumps are outside input (files given to qx_screen): any bytes either read into a
// screen, which renders and dumps again to the same screen, or give std::invalid_argument.
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "pc/console/capture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qx::pc::Screen screen;
  try {
    screen = qx::pc::parse_dump(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const std::invalid_argument&) {
    return 0;
  }
  qx::pc::render_html(screen);
  qx::pc::render_text(screen);
  if (!(qx::pc::parse_dump(qx::pc::format_dump(screen)) == screen)) __builtin_trap();
  return 0;
}
