// The equipment list and memory size of the BIOS: the words at 0040:0010 and 0040:0013 and the
// services int 11h and int 12h that report them.
#pragma once

#include "qx/pc.h"

namespace qx::pc {

class Machine;

// Conventional memory the BIOS reports, in KB.
inline constexpr std::uint16_t kConventionalMemoryKb = 640;

// Writes the equipment word for the settings (diskette drives, initial video mode of the
// adapter) and the memory size, and installs int 11h and int 12h.
void install_equipment(Machine& machine, const Settings& settings);

}  // namespace qx::pc
