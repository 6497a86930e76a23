// The 1 MiB real-mode address space. Addresses wrap at 1 MiB as on an 8086; words are
// little-endian and each of their bytes wraps on its own.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "qx/pc.h"

namespace qx::pc {

class Memory {
 public:
  static constexpr std::uint32_t kSize = 0x100000;
  static constexpr std::uint32_t kMask = kSize - 1;

  void clear() { bytes_.fill(0); }

  std::uint8_t read8(std::uint32_t linear) const { return bytes_[linear & kMask]; }
  void write8(std::uint32_t linear, std::uint8_t v) { bytes_[linear & kMask] = v; }
  std::uint16_t read16(std::uint32_t linear) const {
    return std::uint16_t(read8(linear) | (read8(linear + 1) << 8));
  }
  void write16(std::uint32_t linear, std::uint16_t v) {
    write8(linear, v & 0xFF);
    write8(linear + 1, v >> 8);
  }

  std::uint8_t read8(FarPtr p) const { return read8(p.linear()); }
  std::uint16_t read16(FarPtr p) const { return read16(p.linear()); }
  void write8(FarPtr p, std::uint8_t v) { write8(p.linear(), v); }
  void write16(FarPtr p, std::uint16_t v) { write16(p.linear(), v); }

  // Word at seg:off where the offset wraps within the segment, as the CPU addresses it. The
  // usual case, both bytes inside the segment and below 1 MiB, goes straight to the array.
  std::uint16_t read16(std::uint16_t seg, std::uint16_t off) const {
    std::uint32_t linear = (std::uint32_t(seg) << 4) + off;
    if (off != 0xFFFF && linear + 1 < kSize)
      return std::uint16_t(bytes_[linear] | (bytes_[linear + 1] << 8));
    return std::uint16_t(read8(FarPtr{seg, off}) |
                         (read8(FarPtr{seg, std::uint16_t(off + 1)}) << 8));
  }
  void write16(std::uint16_t seg, std::uint16_t off, std::uint16_t v) {
    std::uint32_t linear = (std::uint32_t(seg) << 4) + off;
    if (off != 0xFFFF && linear + 1 < kSize) {
      bytes_[linear] = std::uint8_t(v);
      bytes_[linear + 1] = std::uint8_t(v >> 8);
      return;
    }
    write8(FarPtr{seg, off}, v & 0xFF);
    write8(FarPtr{seg, std::uint16_t(off + 1)}, v >> 8);
  }

  // Copies that wrap at 1 MiB like byte-by-byte access, but run as memcpy where they can.
  void read(std::uint32_t linear, void* dest, std::size_t n) const;
  void write(std::uint32_t linear, const void* src, std::size_t n);

  // Direct access for hot paths that have checked their range (video memory, the page frame).
  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }

 private:
  std::array<std::uint8_t, kSize> bytes_{};
};

}  // namespace qx::pc
