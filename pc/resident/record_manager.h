// The record manager's place in the machine's start-up. It is a resident program of its own
// library (qx_recman), loaded the first time the settings ask for it, as a user loads it
// before starting the package; at every reset it is told the new settings, so that a new
// program run starts with no file open, and it hooks its interrupts when the settings say so.
#pragma once

#include "qx/pc.h"

namespace qx::pc {

class Machine;

// Called by the reset after the other resident programs. Throws std::runtime_error when the
// settings ask for the record manager and its library cannot be loaded.
void reset_record_manager(Machine& machine, const Settings& settings);

// The entry point the record manager's library exports.
using RecordManagerInstall = void (*)(Machine& machine, const Settings& settings);
inline constexpr const char* kRecordManagerLibrary = "libqx_recman.so";
inline constexpr const char* kRecordManagerEntry = "qx_recman_install";

}  // namespace qx::pc
