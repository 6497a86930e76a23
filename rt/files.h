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

// Plain handle work through dos_call. Failures of seek and read are raised as run-time errors;
// dos_open gives back the error (0 = done) instead, and dos_close ignores one.
int dos_open(const std::string& name, std::uint8_t mode, std::uint16_t& handle);
// 42h: moves the position (how: 0 from the start, 1 from here, 2 from the end); the new one.
std::uint32_t dos_seek(std::uint16_t handle, std::uint8_t how, std::int32_t offset);
// Reads up to n bytes at the DOS position and appends them to out; returns how many came.
std::size_t dos_read_into(std::uint16_t handle, std::size_t n, std::string& out);
std::string dos_read(std::uint16_t handle, std::size_t n);
void dos_close(std::uint16_t handle);

}  // namespace qx::rt
