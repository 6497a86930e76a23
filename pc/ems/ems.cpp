// The expanded-memory manager: status, page frame, page counts, allocation, mapping, release,
// version, handle count and handle pages (int 67h 40h to 46h, 4Bh, 4Ch).
#include "pc/ems/ems.h"

#include <algorithm>
#include <cstring>

#include "pc/machine.h"

namespace qx::pc {

namespace {
// The device header that int 67h's segment starts with, and the code bytes behind it.
constexpr char kDeviceName[8] = {'E', 'M', 'M', 'X', 'X', 'X', 'X', '0'};
constexpr std::uint16_t kAttrOffset = 0x04;
constexpr std::uint16_t kStrategyOffset = 0x06;
constexpr std::uint16_t kInterruptOffset = 0x08;
constexpr std::uint16_t kNameOffset = 0x0A;
// The eight name bytes fill 0Ah to 11h, so the first code byte can follow at 12h.
constexpr std::uint16_t kRetfOffset = 0x12;         // strategy and interrupt routines: a bare RETF
constexpr std::uint16_t kEntryOffset = 0x14;        // the int 67h handler
constexpr std::uint16_t kCharacterDevice = 0xC000;  // character device with IOCTL
constexpr std::uint16_t kUnmapPage = 0xFFFF;
}  // namespace

void Ems::reset(Machine& m, const Settings& s) {
  total_pages_ = std::min(s.ems_pages, kMostPages);
  free_pages_ = total_pages_;
  // One entry more than kMostHandles, because index 0 is the system's: 43h can give out 1 to 255.
  handles_.assign(kMostHandles + 1, Handle{});
  handles_[kSystemHandle].open = true;
  slots_ = {};
  if (!present()) return;

  FarPtr rom = m.allocate_rom_entry(kEntryOffset + 2);
  // allocate_rom_entry() hands out offsets that are multiples of 16, so the division loses nothing
  // and the header starts at offset 0 of its own segment: F000:0120 becomes F012:0000.
  std::uint16_t segment = std::uint16_t(rom.segment + rom.offset / 16);
  auto& mem = m.memory;
  mem.write16(segment, 0, 0xFFFF);  // next driver: none
  mem.write16(segment, 2, 0xFFFF);
  mem.write16(segment, kAttrOffset, kCharacterDevice);
  mem.write16(segment, kStrategyOffset, kRetfOffset);
  mem.write16(segment, kInterruptOffset, kRetfOffset);
  for (int i = 0; i < 8; ++i)
    mem.write8(FarPtr{segment, std::uint16_t(kNameOffset + i)}, std::uint8_t(kDeviceName[i]));
  mem.write8(FarPtr{segment, kRetfOffset}, 0xCB);
  mem.write8(FarPtr{segment, kEntryOffset}, 0xCF);
  FarPtr entry{segment, kEntryOffset};
  m.install_native(entry, [this, &m](Registers& r) { answer(m, r); });
  // Machine::reset() looks up the handler behind this vector right afterwards, so the vector and
  // the installed entry must be the same address.
  m.set_vector(0x67, entry);
}

void Ems::int67(Machine& m, Registers& r) {
  std::uint8_t status = kOk;
  switch (r.ah()) {
    case 0x40:  // status
      break;
    case 0x41:  // page frame segment
      r.bx = kFrameSegment;
      break;
    case 0x42:  // unallocated and total pages
      r.bx = free_pages_;
      r.dx = total_pages_;
      break;
    case 0x43:
      status = allocate(r);
      break;
    case 0x44:
      status = map(m, r);
      break;
    case 0x45:
      status = deallocate(r);
      break;
    case 0x46:  // version, BCD
      r.set_al(kVersion);
      break;
    case 0x4B:  // open handles
      // The system handle counts too, so the answer is 1 before any allocation.
      r.bx = std::uint16_t(
          std::count_if(handles_.begin(), handles_.end(), [](const Handle& h) { return h.open; }));
      break;
    case 0x4C:  // pages of a handle
      if (Handle* h = find(r.dx))
        r.bx = h->pages();
      else
        status = kBadHandle;
      break;
    default:
      status = kUndefinedFunction;
      break;
  }
  r.set_ah(status);
}

// Null for a number out of range or a closed handle. The pointer stays good until reset(), the
// only place that resizes handles_.
Ems::Handle* Ems::find(std::uint16_t handle) {
  if (handle >= handles_.size() || !handles_[handle].open) return nullptr;
  return &handles_[handle];
}

std::uint8_t Ems::allocate(Registers& r) {
  std::uint16_t pages = r.bx;
  // With 100 pages in total and 40 free, a request for 120 gets 87h and one for 60 gets 88h.
  if (pages == 0) return kZeroPages;
  if (pages > total_pages_) return kMoreThanTotal;
  if (pages > free_pages_) return kMoreThanFree;
  // The search starts past the system handle and takes the lowest closed number, so released
  // numbers are reused.
  auto it =
      std::find_if(handles_.begin() + 1, handles_.end(), [](const Handle& h) { return !h.open; });
  if (it == handles_.end()) return kNoHandles;
  it->open = true;
  it->bytes.assign(std::size_t(pages) * kPageBytes, 0);
  free_pages_ = std::uint16_t(free_pages_ - pages);
  r.dx = std::uint16_t(it - handles_.begin());
  return kOk;
}

std::uint8_t Ems::deallocate(Registers& r) {
  Handle* h = find(r.dx);
  if (!h) return kBadHandle;
  // Slots must let go before the bytes are freed, or a later write_back() would copy into storage
  // that is gone. Nothing is written back, since the pages are being discarded.
  for (Slot& s : slots_)
    if (s.mapped && s.handle == r.dx) s = Slot{};
  // The page count comes from the size of the handle's bytes, so it is read before the handle is
  // cleared.
  free_pages_ = std::uint16_t(free_pages_ + h->pages());
  *h = Handle{};
  h->open = r.dx == kSystemHandle;  // released, the system's handle stays open with no pages
  return kOk;
}

std::uint8_t* Ems::frame(Machine& m, int physical) {
  return m.memory.data() + (std::uint32_t(kFrameSegment) << 4) + physical * kPageBytes;
}

void Ems::write_back(Machine& m, int physical) {
  Slot& s = slots_[physical];
  if (!s.mapped) return;
  std::uint8_t* page = handles_[s.handle].bytes.data() + std::size_t(s.page) * kPageBytes;
  const std::uint8_t* bytes = frame(m, physical);
  // An empty base means that no other slot has shared this page during this mapping, so the whole
  // frame page is copied.
  if (s.shared_base.empty()) {
    std::memcpy(page, bytes, kPageBytes);
    return;
  }
  // A byte equal to the base was not changed here and must not overwrite the other copy's work: if
  // the base and this copy hold 5 and the page already holds 7, the 7 stays.
  for (std::uint32_t i = 0; i < kPageBytes; ++i)
    if (bytes[i] != s.shared_base[i]) page[i] = bytes[i];
  s.shared_base.assign(bytes, bytes + kPageBytes);
}

std::uint8_t Ems::map(Machine& m, Registers& r) {
  // The physical page is checked before the handle, the logical page last.
  int physical = r.al();
  if (physical >= kPhysicalPages) return kPhysicalPageRange;
  Handle* h = find(r.dx);
  if (!h) return kBadHandle;
  std::uint16_t logical = r.bx;
  Slot& slot = slots_[physical];
  if (logical == kUnmapPage) {
    // The slot names the page that receives the bytes, so this comes before it is cleared.
    write_back(m, physical);
    slot = Slot{};
    std::memset(frame(m, physical), 0xFF, kPageBytes);  // nothing answers there now
    return kOk;
  }
  // The system handle starts with no pages, so every logical page but FFFFh fails here for it.
  if (logical >= h->pages()) return kLogicalPageRange;
  if (slot.mapped && slot.handle == r.dx && slot.page == logical) return kOk;
  write_back(m, physical);
  slot = Slot{true, r.dx, logical, {}};
  const std::uint8_t* page = h->bytes.data() + std::size_t(logical) * kPageBytes;
  // Another slot showing this page may hold bytes not yet in host memory. They are written back
  // first, so that the copy made after the loop includes them.
  for (int other = 0; other < kPhysicalPages; ++other) {
    Slot& o = slots_[other];
    if (other == physical || !o.mapped || o.handle != r.dx || o.page != logical) continue;
    write_back(m, other);
    const std::uint8_t* shown = frame(m, other);
    // The base is what that slot shows, not the page: with three copies the page may already hold
    // a third slot's writes, which would otherwise look like changes made here.
    o.shared_base.assign(shown, shown + kPageBytes);
    slot.shared_base.assign(page, page + kPageBytes);
  }
  std::memcpy(frame(m, physical), page, kPageBytes);
  return kOk;
}

}  // namespace qx::pc
