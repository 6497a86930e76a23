// The installer's check of a file found as QX_RUN.EXE, before anything of it is loaded: any
// bytes give a verdict, never a read outside them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ins/QX_INS/library.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string verdict = ins::check_library_image([&](std::uint64_t offset, std::uint64_t count) {
    if (count == 0 || offset > bytes.size() || count > bytes.size() - offset) return std::string();
    return bytes.substr(offset, count);
  });
  // Only a file with the mark passes; the fuzzer may find one, but never without the bytes.
  if (verdict.empty() && bytes.find("QX_RUN library, export table 1") == std::string::npos)
    __builtin_trap();
  return 0;
}
