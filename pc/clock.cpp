#include "pc/clock.h"

#include "pc/machine.h"

namespace qx::pc {

void Clock::reset(Machine&, const Settings&) {}

}  // namespace qx::pc
