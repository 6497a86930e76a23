#include "pc/resident/companion.h"

#include "pc/machine.h"

namespace qx::pc {

void Companion::reset(Machine&, const Settings&) {}

}  // namespace qx::pc
