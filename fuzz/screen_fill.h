// The screen that the dialog fuzz targets start from, so that any cell a dialog fails to put
// back shows.
#pragma once

#include <cstdint>
#include <string>

#include "qx/pc.h"

namespace fuzz {

// Gives every cell its own word and hides the cursor, as the dialogs leave it; the dump.
inline std::string fill_screen() {
  for (int i = 0; i < 2000; ++i) qx::pc::poke16(0xB800, std::uint16_t(2 * i), std::uint16_t(i));
  qx::pc::Registers r;
  r.set_ah(0x01);
  r.cx = 0x2607;
  qx::pc::interrupt(0x10, r);
  return qx::pc::screen_dump();
}

}  // namespace fuzz
