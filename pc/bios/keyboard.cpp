#include "pc/bios/keyboard.h"

#include "pc/machine.h"

namespace qx::pc {

void Keyboard::reset(Machine&, const Settings&) {}

}  // namespace qx::pc
