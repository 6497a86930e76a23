#include "pc/dos/dos.h"

#include "pc/machine.h"

namespace qx::pc {

void Dos::reset(Machine&, const Settings&) {}

}  // namespace qx::pc
