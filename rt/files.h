// What the run-time's file work is built on: int 21h calls with the run-time's own critical
// error handler in place, DOS errors turned into run-time error numbers, and the run-time's
// transfer area in the program's memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "qx/pc.h"

namespace qx::rt {

// Runs an int 21h call. While it runs, int 24h points at the run-time's handler, which notes
// the critical error and answers fail; the program's vector is put back afterwards. Returns 0,
// or the run-time error number the failure stands for.
int dos_call(pc::Registers& r);

// The run-time error for a DOS error code (after 59h for access denied) or a critical error
// code (the low byte of DI at int 24h).
int error_for_dos(std::uint16_t code, std::uint16_t extended);
int error_for_critical(std::uint8_t code);

// The transfer area: names and data go to DOS through it. It lies in the program's own block,
// 32 KB above its PSP.
inline constexpr std::uint16_t kTransferBytes = 0x4000;
inline constexpr std::uint16_t kNameOffset = kTransferBytes;  // 128 bytes for an ASCIIZ name
pc::FarPtr transfer_area();
// Puts an ASCIIZ name into the transfer area and points DS:DX at it.
void put_name(pc::Registers& r, const std::string& name);

}  // namespace qx::rt
