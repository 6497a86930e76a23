/*
 * Reads a program's start-up data straight from DOS memory, with the PSP segment from INT 21h
 * function 62h as the starting point for both readers. The command tail lies in the PSP itself,
 * while the environment is reached through the segment word at offset 2Ch.
 */
#include "ins/QX_INS/dos_env.h"

#include "qx/pc.h"

namespace ins {

namespace {

std::uint16_t psp_segment() {
  qx::pc::Registers r;
  r.set_ah(0x62);
  qx::pc::interrupt(0x21, r);
  return r.bx;
}

}  // namespace

std::string dos_command_tail() {
  const std::uint16_t psp = psp_segment();
  std::size_t length = qx::pc::peek8(psp, 0x80);
  // The tail area ends at PSP:FFh, 127 bytes after its start.
  if (length > 127) length = 127;
  std::string tail(length, '\0');
  qx::pc::read_block(psp, 0x81, tail.data(), length);
  if (auto cr = tail.find('\r'); cr != std::string::npos) tail.resize(cr);
  return tail;
}

std::optional<std::string> dos_variable(const std::string& name) {
  const std::uint16_t env = qx::pc::peek16(psp_segment(), 0x2C);
  // Strings NAME=value, each ending in a zero byte; an empty string ends the block (32 KB at
  // most).
  std::string entry;
  for (std::uint16_t off = 0; off < 0x8000; ++off) {
    char c = char(qx::pc::peek8(env, off));
    if (c != '\0') {
      entry += c;
      continue;
    }
    if (entry.empty()) break;
    // The '=' must follow the name directly, so PATH does not match PATHX=1.
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
        entry[name.size()] == '=')
      return entry.substr(name.size() + 1);
    entry.clear();
  }
  return std::nullopt;
}

}  // namespace ins
