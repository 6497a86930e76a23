#include "pc/speaker.h"

#include "pc/machine.h"

namespace qx::pc {

void Speaker::reset(Machine&, const Settings&) {}

}  // namespace qx::pc
