// The library as a program that loads it at run time sees it: one C entry point that hands out
// the export table and the shared variables. A program that links the library uses qx::call
// instead; a program that loads the file (the installer, which finds it on the emulated DOS as
// QX_RUN.EXE) uses only this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "qx/call.h"
#include "qx/shared.h"

namespace qx {

// What a caller checks before trusting the table: the magic text and the layout number change
// whenever the structures below change.
inline constexpr char kBindingMagic[16] = "QX_RUN binding";
inline constexpr std::uint32_t kBindingLayout = 1;
// The name of the entry point, and the bytes the library carries in its section of this name
// so that a file can be recognised before it is loaded.
inline constexpr const char* kBindingSymbol = "qx_run_binding";
inline constexpr const char* kBindingSection = ".qx_run_binding";
inline constexpr char kBindingMark[32] = "QX_RUN library, export table 1";

struct BindingEntry {
  const char* name;   // the table's name of the number
  const Kind* kinds;  // argument kinds, in order (null when not built)
  std::size_t kind_count;
  void (*invoker)(std::span<const Arg>);  // null when the routine is not built
};

struct BindingTable {
  char magic[16];
  std::uint32_t layout;
  std::uint32_t count;  // export numbers 0 .. count - 1
  const BindingEntry* entries;
  Shared* (*shared)();  // the shared variables of this run
};

}  // namespace qx

extern "C" const qx::BindingTable* qx_run_binding();
