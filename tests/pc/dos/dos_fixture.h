// A machine with a fixed disk C: and a diskette drive A: over temporary folders, and helpers
// that call int 21h with names in emulated memory.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "qx/pc.h"
#include "support/testing.h"

namespace dos_test {

using qx::pc::Registers;

// Scratch memory for names and buffers, inside the free part of the arena.
inline constexpr std::uint16_t kScratch = 0x5000;
inline constexpr std::uint16_t kName = 0x0000, kName2 = 0x0100, kBuffer = 0x1000;

inline void put_name(std::uint16_t off, const std::string& name) {
  qx::pc::write_block(kScratch, off, name.c_str(), name.size() + 1);
}

inline Registers dos(Registers r) {
  qx::pc::interrupt(0x21, r);
  return r;
}

// A call with DS:DX at a name.
inline Registers dos_name(std::uint8_t ah, const std::string& name, std::uint8_t al = 0,
                          std::uint16_t cx = 0) {
  put_name(kName, name);
  Registers r;
  r.set_ah(ah);
  r.set_al(al);
  r.cx = cx;
  r.ds = kScratch;
  r.dx = kName;
  return dos(r);
}

// The bytes of a host file, to check what DOS did (or did not do) to it.
inline std::string host_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string describe(const Registers& r) {
  return r.cf ? "error " + std::to_string(r.ax) : "ok " + std::to_string(r.ax);
}

// 1Ah: makes the scratch area at `off` the disk transfer area.
inline void set_dta(std::uint16_t off) {
  Registers r;
  r.set_ah(0x1A);
  r.ds = kScratch;
  r.dx = off;
  dos(r);
}

// The found name (13 bytes at 1Eh) of the DTA at `off`.
inline std::string found_name(std::uint16_t off) {
  char name[14] = {};
  qx::pc::read_block(kScratch, std::uint16_t(off + 0x1E), name, 13);
  return name;
}

// 47h: the current directory of a drive (0 = default), or the error; the registers DOS handed
// back go to *out when asked.
inline std::string current_dir(std::uint8_t drive = 0, Registers* out = nullptr) {
  Registers r;
  r.set_ah(0x47);
  r.set_dl(drive);
  r.ds = kScratch;
  r.si = kBuffer;
  r = dos(r);
  if (out) *out = r;
  if (r.cf) return describe(r);
  char path[65] = {};
  qx::pc::read_block(kScratch, kBuffer, path, 64);
  return path;
}

class DosTest : public qx::testing::MachineTest {
 protected:
  qx::testing::TempDir c_;
  qx::testing::TempDir disk1_, disk2_;
  qx::pc::Settings machine_settings() override {
    qx::pc::Settings s;
    s.drives['C'] = {{c_.path().string()}, false};
    s.drives['A'] = {{disk1_.path().string(), disk2_.path().string()}, true};
    s.default_drive = 'C';
    return s;
  }

  std::uint16_t open(const std::string& name, std::uint8_t mode) {
    Registers r = dos_name(0x3D, name, mode);
    EXPECT_FALSE(r.cf) << "open " << name << ": " << describe(r);
    return r.ax;
  }
  std::uint16_t create(const std::string& name, std::uint16_t attr = 0) {
    Registers r = dos_name(0x3C, name, 0, attr);
    EXPECT_FALSE(r.cf) << "create " << name << ": " << describe(r);
    return r.ax;
  }
  Registers write(std::uint16_t handle, const std::string& bytes) {
    qx::pc::write_block(kScratch, kBuffer, bytes.data(), bytes.size());
    Registers r;
    r.set_ah(0x40);
    r.bx = handle;
    r.cx = std::uint16_t(bytes.size());
    r.ds = kScratch;
    r.dx = kBuffer;
    return dos(r);
  }
  // Reads up to n bytes; an error gives "!" and the code.
  std::string read(std::uint16_t handle, std::uint16_t n) {
    Registers r;
    r.set_ah(0x3F);
    r.bx = handle;
    r.cx = n;
    r.ds = kScratch;
    r.dx = kBuffer;
    r = dos(r);
    if (r.cf) return "!" + std::to_string(r.ax);
    std::string out(r.ax, '\0');
    qx::pc::read_block(kScratch, kBuffer, out.data(), out.size());
    return out;
  }
  Registers close(std::uint16_t handle) {
    Registers r;
    r.set_ah(0x3E);
    r.bx = handle;
    return dos(r);
  }
  std::uint16_t extended_error() {
    Registers r;
    r.set_ah(0x59);
    return dos(r).ax;
  }
};

}  // namespace dos_test
