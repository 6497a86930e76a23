#include "pc/bios/video.h"

#include "pc/machine.h"

namespace qx::pc {

void Video::reset(Machine&, const Settings&) {}

}  // namespace qx::pc
