/*
 * Splits a block copy where it meets the end of the array: each pass masks the address and copies
 * what fits, so 4 bytes at FFFFEh go as 2 there and 2 at address 0.
 */
#include "pc/memory.h"

namespace qx::pc {

void Memory::read(std::uint32_t linear, void* dest, std::size_t n) const {
  auto* out = static_cast<std::uint8_t*>(dest);
  while (n > 0) {
    linear &= kMask;
    std::size_t run = std::min<std::size_t>(n, kSize - linear);
    std::memcpy(out, bytes_.data() + linear, run);
    out += run;
    linear += run;
    n -= run;
  }
}

void Memory::write(std::uint32_t linear, const void* src, std::size_t n) {
  const auto* in = static_cast<const std::uint8_t*>(src);
  while (n > 0) {
    linear &= kMask;
    std::size_t run = std::min<std::size_t>(n, kSize - linear);
    std::memcpy(bytes_.data() + linear, in, run);
    in += run;
    linear += run;
    n -= run;
  }
}

}  // namespace qx::pc
