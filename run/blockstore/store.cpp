// The way into a store's memory: directory entries and heaps by segment, or through the page
// frame with the pages mapped by int 67h; and the DOS memory calls.
#include "run/blockstore/store.h"

#include <algorithm>
#include <cstring>

#include "pc/machine.h"

namespace qx::blockstore {

void Store::set_heap_free(std::uint8_t id, std::uint16_t free) {
  heap_free[id] = free;
  unsigned node = 256u + id;
  free_tree[node] = free;
  // Up to the first node whose largest stays what it was: above it nothing changes.
  for (node /= 2; node >= 1; node /= 2) {
    std::uint16_t largest = std::max(free_tree[2 * node], free_tree[2 * node + 1]);
    if (free_tree[node] == largest) break;
    free_tree[node] = largest;
  }
}

int Store::first_heap_above(unsigned need, unsigned from, unsigned to) const {
  if (from > to || from > 255) return -1;
  unsigned node = 256u + from;
  // Climb until a subtree at or right of `from` has a heap with room: from a left child step
  // over to its right sibling, from a right child go up and try again.
  while (free_tree[node] <= need) {
    while (node & 1) {
      node /= 2;
      if (node <= 1) return -1;  // came up the right edge: nothing further right
    }
    ++node;
  }
  // Down to the leftmost heap of that subtree with room.
  while (node < 256) {
    node *= 2;
    if (free_tree[node] <= need) ++node;
  }
  unsigned id = node - 256;
  return id <= to ? int(id) : -1;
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

std::uint8_t* Access::map(int physical, std::uint16_t page) {
  std::uint8_t* p = frame_address(physical);
  if (mapped_[physical] == page) return p;
  pc::Registers r;
  r.ax = std::uint16_t(0x4400 | physical);
  r.bx = page;
  r.dx = store_.handle;
  machine_.ems_interrupt(r);
  if (r.ah() != 0) throw MapRefused{};
  mapped_[physical] = page;
  return p;
}

std::uint8_t* Access::frame_page_by_call(int first, std::uint16_t page, int keep) {
  auto& frame = state_.frame;
  int physical = -1;
  for (int p = first; p < first + 2; ++p)
    if (frame[p].handle == store_.handle && frame[p].page == page) physical = p;
  if (physical < 0) {
    physical = frame[first].used <= frame[first + 1].used ? first : first + 1;
    if (physical == keep) physical = 2 * first + 1 - keep;
  }
  std::uint8_t* p = map(physical, page);
  frame[physical] = {store_.handle, page, ++state_.frame_clock};
  return p;
}

void Access::copy_entry(unsigned n, std::uint8_t* bytes, bool into) {
  auto move = [into](std::uint8_t* memory, std::uint8_t* b, unsigned count) {
    std::memmove(into ? memory : b, into ? b : memory, count);
  };
  unsigned at = n * kEntryBytes, page = at / kPageBytes, offset = at % kPageBytes;
  // In expanded memory an entry across a page end goes on at the start of the next page.
  unsigned here = store_.expanded() ? std::min(kEntryBytes, kPageBytes - offset) : kEntryBytes;
  std::uint8_t* p = directory_page(page) + offset;
  if (here == kEntryBytes) return move(p, bytes, kEntryBytes);
  move(p, bytes, here);
  const auto& frame = state_.frame;
  int just_used = frame[kDirectoryPhysical].used > frame[kDirectoryPhysical + 1].used
                      ? kDirectoryPhysical
                      : kDirectoryPhysical + 1;
  move(directory_page(page + 1, just_used), bytes + here, kEntryBytes - here);
}

// An entry inside one page (every entry in conventional memory, all but one in four thousand in
// expanded memory) is read and written in place; one across a page end goes through a copy.
void Access::set_entry(unsigned n, const Entry& e) {
  std::uint8_t copy[kEntryBytes];
  std::uint8_t* in_place = entry_in_place(n);
  std::uint8_t* b = in_place ? in_place : copy;
  b[0] = e.heap;
  set_word_at(b + 1, e.offset);
  set_word_at(b + 3, e.length);
  if (!in_place) copy_entry(n, b, true);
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

void Access::set_free(std::uint8_t* heap, std::uint8_t id, unsigned free) {
  set_word_at(heap + kHeapFree, free);
  store_.set_heap_free(id, std::uint16_t(free));
}

void Access::set_holes(std::uint8_t* heap, std::uint8_t id, bool holes) {
  heap[kHeapHoles] = holes ? 1 : 0;
  store_.heap_holes[id] = holes;
}

}  // namespace qx::blockstore
