// Ems: the expanded-memory manager on int 67h.
//
// The manager keeps every logical page's 16 KB in host memory. The page frame at E000:0000 holds
// four physical pages, at segments E000h, E400h, E800h and EC00h. Mapping a logical page into a
// physical page writes the frame's bytes back into the page that was mapped there and copies the
// new page in, so what a program wrote through the frame is in its logical page once it is mapped
// out. Mapping the page that is already there copies nothing. A page mapped into two physical
// pages at once is held as two copies; each hands back only the bytes written through it.
//
// Without pages (Settings::ems_pages 0) there is no manager: the int 67h vector stays as DOS left
// it, and nothing answers there. With pages, the vector points into a device header whose name
// field at offset 0Ah reads "EMMXXXX0", as programs check.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "qx/pc.h"

namespace qx::pc {

class Machine;

class Ems {
 public:
  static constexpr std::uint16_t kFrameSegment = 0xE000;
  static constexpr int kPhysicalPages = 4;
  static constexpr std::uint32_t kPageBytes = 0x4000;
  static constexpr std::uint16_t kPageParagraphs = kPageBytes / 16;
  // More pages than this (32 MB, the most the version 4.0 interface can address) are not given.
  static constexpr std::uint16_t kMostPages = 2048;
  static constexpr int kMostHandles = 255;
  static constexpr std::uint8_t kVersion = 0x40;
  // Handle 0 belongs to the operating system: open from the start with no pages, counted among
  // the open handles, never given out by 43h.
  static constexpr std::uint16_t kSystemHandle = 0;

  // The manager's status codes (AH).
  enum Status : std::uint8_t {
    kOk = 0x00,
    kInternalError = 0x80,
    kHardwareFault = 0x81,
    kBadHandle = 0x83,
    kUndefinedFunction = 0x84,
    kNoHandles = 0x85,
    kContextSaved = 0x86,
    kMoreThanTotal = 0x87,
    kMoreThanFree = 0x88,
    kZeroPages = 0x89,
    kLogicalPageRange = 0x8A,
    kPhysicalPageRange = 0x8B,
  };

  // Puts the device in its power-on state for a new program run.
  void reset(Machine& machine, const Settings& settings);

  bool present() const { return total_pages_ != 0; }
  std::uint16_t total_pages() const { return total_pages_; }
  std::uint16_t free_pages() const { return free_pages_; }

  // int 67h.
  void int67(Machine& machine, Registers& r);
  // What the handler on the vector does: a map in place inline, anything else by int67().
  void answer(Machine& machine, Registers& r) {
    if (!map_in_place(r)) int67(machine, r);
  }
  // Function 44h for a page already where it is asked for: the call a program that maps
  // before every access makes most. True when it answered the call.
  bool map_in_place(Registers& r) {
    if (r.ah() != 0x44 || !mapped_here(r.al(), r.dx, r.bx)) return false;
    r.set_ah(kOk);
    return true;
  }
  // Whether `page` of `handle` is what physical page `physical` shows.
  bool mapped_here(std::uint8_t physical, std::uint16_t handle, std::uint16_t page) const {
    if (physical >= kPhysicalPages) return false;
    const Slot& s = slots_[physical];
    return s.mapped && s.handle == handle && s.page == page;
  }

 private:
  struct Handle {
    bool open = false;
    std::vector<std::uint8_t> bytes;  // pages * 16 KB
    std::uint16_t pages() const { return std::uint16_t(bytes.size() / kPageBytes); }
  };
  struct Slot {
    bool mapped = false;
    std::uint16_t handle = 0;
    std::uint16_t page = 0;
    // A page mapped into two physical pages at once: the bytes both showed when they last
    // agreed, so that each hands back only what was written through it.
    std::vector<std::uint8_t> shared_base;
  };

  std::uint8_t allocate(Registers& r);
  std::uint8_t map(Machine& machine, Registers& r);
  std::uint8_t deallocate(Registers& r);
  Handle* find(std::uint16_t handle);
  std::uint8_t* frame(Machine& machine, int physical);
  void write_back(Machine& machine, int physical);

  std::uint16_t total_pages_ = 0;
  std::uint16_t free_pages_ = 0;
  std::vector<Handle> handles_;  // index = handle number
  std::array<Slot, kPhysicalPages> slots_{};
};

}  // namespace qx::pc
