#include "pc/ems/ems.h"

#include "pc/machine.h"

namespace qx::pc {

void Ems::reset(Machine&, const Settings&) {}

}  // namespace qx::pc
