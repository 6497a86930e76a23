// The way into a store's memory: directory entries and heaps by segment, or through the page
// frame with the pages mapped by int 67h; and the DOS memory calls.
#include "run/blockstore/store.h"

#include <algorithm>
#include <cstring>

#include "pc/machine.h"

namespace qx::blockstore {

namespace {
constexpr int kDirectoryPhysical = 0;  // and 1
constexpr int kHeapPhysical = 2;
}  // namespace

unsigned Store::heap_count() const {
  if (expanded()) return unsigned(last_heap - first_heap) + 1;
  return unsigned(last_heap - first_heap) / kHeapParagraphs + 1;
}

std::uint8_t Store::heap_id(unsigned i) const {
  return std::uint8_t(expanded() ? first_heap + i : i + 1);
}

bool Store::has_heap(unsigned id) const {
  if (expanded()) return id >= first_heap && id <= last_heap;
  return id >= 1 && id <= heap_count();
}

unsigned Store::heap_bytes(std::uint8_t id) const {
  if (expanded()) return kPageHeapBytes;
  if (id < heap_count()) return kFullHeapBytes;
  std::uint32_t last = size_paragraphs - (last_heap - directory);
  return last >= kHeapParagraphs ? kFullHeapBytes : last * 16;
}

std::uint16_t Store::heap_link(std::uint8_t id) const {
  if (expanded()) return id;
  return std::uint16_t(first_heap + (id - 1) * kHeapParagraphs);
}

unsigned heap_free(const std::uint8_t* heap, unsigned heap_bytes) {
  unsigned size = std::min<unsigned>(word_at(heap + kHeapSize), heap_bytes);
  if (size < kHeapHeaderBytes) return 0;
  return std::min<unsigned>(word_at(heap + kHeapFree), size - kHeapHeaderBytes);
}

std::uint8_t* conventional(std::uint16_t segment) {
  return pc::machine().memory.data() + (std::uint32_t(segment) << 4);
}

std::uint16_t dos_allocate(std::uint16_t paragraphs, std::uint16_t* largest) {
  pc::Registers r;
  r.set_ah(0x48);
  r.bx = paragraphs;
  pc::interrupt(0x21, r);
  if (r.cf) {
    if (largest) *largest = r.bx;
    return 0;
  }
  return r.ax;
}

bool dos_free(std::uint16_t segment) {
  pc::Registers r;
  r.set_ah(0x49);
  r.es = segment;
  pc::interrupt(0x21, r);
  return !r.cf;
}

Access::Access(Store& store, std::uint16_t frame_segment)
    : store_(store), memory_(pc::machine().memory.data()), frame_segment_(frame_segment) {}

std::uint8_t* Access::map(int physical, std::uint16_t page) {
  std::uint8_t* p = memory_ + (std::uint32_t(frame_segment_) << 4) + physical * kPageBytes;
  if (mapped_[physical] == page) return p;
  pc::Registers r;
  r.ax = std::uint16_t(0x4400 | physical);
  r.bx = page;
  r.dx = store_.handle;
  pc::interrupt(0x67, r);
  if (r.ah() != 0) throw MapRefused{};
  mapped_[physical] = page;
  return p;
}

std::uint8_t* Access::directory_page(unsigned page) {
  if (!store_.expanded()) return conventional(store_.directory) + page * kPageBytes;
  unsigned pages = (directory_bytes() + kPageBytes - 1) / kPageBytes;
  if (pages == 1) return map(kDirectoryPhysical, 0);
  // Two consecutive pages, the window moved only as far as the last pair.
  unsigned first = std::min(page, pages - 2);
  std::uint8_t* p = map(kDirectoryPhysical, std::uint16_t(first));
  map(kDirectoryPhysical + 1, std::uint16_t(first + 1));
  return p + (page - first) * kPageBytes;
}

std::uint8_t* Access::entry_pointer(unsigned n) {
  unsigned at = n * kEntryBytes;
  return directory_page(at / kPageBytes) + at % kPageBytes;
}

Entry Access::entry(unsigned n) {
  const std::uint8_t* p = entry_pointer(n);
  return Entry{p[0], word_at(p + 1), word_at(p + 3)};
}

void Access::set_entry(unsigned n, const Entry& e) {
  std::uint8_t* p = entry_pointer(n);
  p[0] = e.heap;
  set_word_at(p + 1, e.offset);
  set_word_at(p + 3, e.length);
}

void Access::copy_entries_out(std::uint8_t* dest) {
  unsigned bytes = store_.capacity * kEntryBytes;
  for (unsigned at = 0; at < bytes; at += kPageBytes)
    std::memcpy(dest + at, directory_page(at / kPageBytes), std::min(kPageBytes, bytes - at));
}

void Access::copy_entries_in(const std::uint8_t* src) {
  unsigned bytes = store_.capacity * kEntryBytes;
  for (unsigned at = 0; at < bytes; at += kPageBytes)
    std::memcpy(directory_page(at / kPageBytes), src + at, std::min(kPageBytes, bytes - at));
}

void Access::clear_directory() {
  unsigned bytes = directory_bytes();
  for (unsigned at = 0; at < bytes; at += kPageBytes)
    std::memset(directory_page(at / kPageBytes), 0, std::min(kPageBytes, bytes - at));
}

std::uint8_t* Access::heap(std::uint8_t id) {
  if (store_.expanded()) return map(kHeapPhysical, id);
  return conventional(store_.heap_link(id));
}

void Access::set_free(std::uint8_t* heap, std::uint8_t id, unsigned free) {
  set_word_at(heap + kHeapFree, free);
  store_.heap_free[id] = std::uint16_t(free);
}

void Access::set_holes(std::uint8_t* heap, std::uint8_t id, bool holes) {
  heap[kHeapHoles] = holes ? 1 : 0;
  store_.heap_holes[id] = holes;
}

bool Access::valid(const Entry& e) const {
  return !e.empty() && store_.has_heap(e.heap) &&
         e.offset >= kHeapHeaderBytes + kBlockHeaderBytes &&
         unsigned(e.offset) + e.length <= store_.heap_bytes(e.heap);
}

std::string_view Access::text(const Entry& e) {
  if (!valid(e)) return {};
  return {reinterpret_cast<const char*>(heap(e.heap) + e.offset), e.length};
}

}  // namespace qx::blockstore
