// The block store's routines (exports 78 to 84) and its table of twenty stores: setting stores
// up in DOS memory or in expanded memory, freeing and emptying them, and the block operations.
#include "qx/routines/blockstore.h"

#include <algorithm>
#include <cstring>

#include "run/blockstore/blocks.h"
#include "run/frame/export.h"
#include "run/frame/module_state.h"

namespace qx {

namespace {

using namespace blockstore;

frame::ModuleState<State> state;

pc::Registers ems(std::uint16_t ax, std::uint16_t bx = 0, std::uint16_t dx = 0) {
  pc::Registers r;
  r.ax = ax;
  r.bx = bx;
  r.dx = dx;
  pc::interrupt(0x67, r);
  return r;
}

pc::Registers dos(std::uint16_t ax, std::uint16_t bx = 0, std::uint16_t dx = 0,
                  std::uint16_t ds = 0) {
  pc::Registers r;
  r.ax = ax;
  r.bx = bx;
  r.dx = dx;
  r.ds = ds;
  pc::interrupt(0x21, r);
  return r;
}

// The device must open and report ready, the manager status 0 and version 3.0 or later; then
// the page frame is read. The device name goes to DOS from a paragraph borrowed for the call.
bool find_expanded_memory() {
  std::uint16_t name = dos_allocate(1);
  if (name == 0) return false;
  std::memcpy(conventional(name), "EMMXXXX0", 9);
  pc::Registers r = dos(0x3D00, 0, 0, name);
  dos_free(name);
  if (r.cf) return false;
  std::uint16_t file = r.ax;
  pc::Registers info = dos(0x4400, file);
  pc::Registers ready = dos(0x4407, file);
  dos(0x3E00, file);
  if (info.cf || !(info.dx & 0x80) || ready.cf || ready.al() != 0xFF) return false;
  if (ems(0x4000).ah() != 0) return false;
  pc::Registers version = ems(0x4600);
  if (version.ah() != 0 || version.al() < 0x30) return false;
  pc::Registers frame = ems(0x4100);
  if (frame.ah() != 0) return false;
  state->ems_found = true;
  state->frame_segment = frame.bx;
  return true;
}

// Gives the store's memory back and clears its entry; false when DOS refused.
bool release(Store& s) {
  bool freed = true;
  if (s.set_up()) {
    if (s.expanded())
      ems(0x4500, 0, s.handle);
    else
      freed = dos_free(s.directory);
  }
  s = Store{};
  return freed;
}

// Fixes the capacity and where the heaps lie in the store's memory; kTooManyBlocks when the
// capacity is too large or the directory leaves no room for a heap.
Result configure(Store& s, Int highest_block) {
  if (highest_block < 0 || unsigned(highest_block) >= kMostBlocks) return kTooManyBlocks;
  unsigned capacity = unsigned(highest_block) + 1;
  unsigned directory_bytes = capacity * kEntryBytes + kSpareBytes;
  if (s.expanded()) {
    unsigned directory_pages = (directory_bytes + kPageBytes - 1) / kPageBytes;
    unsigned pages = s.size_paragraphs / kPageParagraphs;
    if (directory_pages >= pages) return kTooManyBlocks;
    s.first_heap = std::uint16_t(directory_pages);
    s.last_heap = std::uint16_t(pages - 1);
  } else {
    unsigned directory_paragraphs = (directory_bytes + 15) / 16;
    if (directory_paragraphs >= s.size_paragraphs) return kTooManyBlocks;
    unsigned heaps =
        (s.size_paragraphs - directory_paragraphs + kHeapParagraphs - 1) / kHeapParagraphs;
    s.first_heap = std::uint16_t(s.directory + directory_paragraphs);
    s.last_heap = std::uint16_t(s.first_heap + (heaps - 1) * kHeapParagraphs);
  }
  s.capacity = std::uint16_t(capacity);
  return kOk;
}

// The common end of functions 1, 2 and 7: capacity, directory and heaps; size := free bytes.
Result lay_out_store(Store& s, Int highest_block, Long* size) {
  Result r = configure(s, highest_block);
  if (r != kOk) {
    release(s);
    return r;
  }
  Access a(s, *state);
  std::uint32_t free = lay_out(a);
  if (size) *size = Long(free);
  return kOk;
}

// Paragraphs for a size in bytes; sizes DOS cannot be asked for come out above 65535.
std::uint32_t paragraphs_for(Long size) {
  if (size < 0) return 0xFFFFFFFF;
  return (std::uint32_t(size) + 15) / 16;
}

Result set_up_conventional(Store& s, Long& size, Int highest_block) {
  if (size == 0) return kZeroSize;
  std::uint32_t paragraphs = paragraphs_for(size);
  if (s.set_up()) {
    if (s.size_paragraphs < paragraphs) return kNoMemory;
    return lay_out_store(s, highest_block, &size);
  }
  std::uint16_t largest = 0;
  std::uint16_t segment =
      dos_allocate(std::uint16_t(std::min<std::uint32_t>(paragraphs, 0xFFFF)), &largest);
  if (paragraphs > 0xFFFF && segment != 0) {  // cannot happen below 1 MB; give it back
    dos_free(segment);
    segment = 0;
  }
  if (segment == 0) {
    size = largest;
    return kNoMemory;
  }
  s = Store{};
  s.size_paragraphs = paragraphs;
  s.requested_size = size;
  s.directory = segment;
  s.medium = Medium::Conventional;
  return lay_out_store(s, highest_block, &size);
}

Result set_up_expanded(Store& s, Long& size, Int highest_block) {
  if (size == 0) return kZeroSize;
  if (s.set_up() && s.size_paragraphs >= paragraphs_for(size))
    return lay_out_store(s, highest_block, &size);
  // A size no store can have is refused before the store's present memory goes.
  if (size < 0) return kNoMemory;
  std::uint32_t pages = (std::uint32_t(size) + kPageBytes - 1) / kPageBytes;
  if (pages > kMostPages) return kNoMemory;
  release(s);
  if (!state->ems_found && !find_expanded_memory()) return kNoMemory;
  pc::Registers r = ems(0x4300, std::uint16_t(pages));
  if (r.ah() != 0) return kNoMemory;
  s.size_paragraphs = pages * kPageParagraphs;
  s.requested_size = Long(pages * kPageBytes);
  s.directory = state->frame_segment;
  s.medium = Medium::Expanded;
  s.handle = r.dx;
  return lay_out_store(s, highest_block, &size);
}

Result store_ctl(Int function, Int store, Long& size, Int highest_block) {
  if (store < 0 || store >= kStores) return kBadStore;
  Store& s = state->stores[std::size_t(store)];
  switch (function) {
    case 1:
      return set_up_conventional(s, size, highest_block);
    case 2:
      return set_up_expanded(s, size, highest_block);
    case 3:
      if (!s.set_up()) return kBadStore;
      return release(s) ? kOk : kFreeRefused;
    case 5: {
      bool refused = false;
      for (Store& each : state->stores)
        if (each.set_up() && !each.expanded()) refused |= !release(each);
      return refused ? kFreeRefused : kOk;
    }
    case 6:
      for (Store& each : state->stores)
        if (each.set_up() && each.expanded()) release(each);
      return kOk;
    case 7: {
      if (!s.set_up()) return kBadStore;
      Access a(s, *state);
      lay_out(a);
      return kOk;
    }
    default:
      return kBadFunction;
  }
}

// The store a block routine works on, or null with the result to report.
Store* block_store(Int store, Int block, Int& result) {
  if (store < 0 || store >= kStores || !state->stores[std::size_t(store)].set_up()) {
    result = kBadStore;
    return nullptr;
  }
  Store* s = &state->stores[std::size_t(store)];
  if (block < 0 || unsigned(block) >= s->capacity) {
    result = kBadBlock;
    return nullptr;
  }
  return s;
}

// A text the language cannot hold cannot be stored either.
void check_text(const Text& text) {
  if (text.size() > kMaxTextLength) throw RuntimeError(err::kOutOfStringSpace);
}

// Copies block n's text into the buffer as BLOCK_READ does; returns the length to report.
Int read_into(Access& a, unsigned n, Text& buffer) {
  std::string_view text = a.text(a.entry(n));
  if (buffer.empty()) return Int(text.size());
  std::size_t copied = std::min(text.size(), buffer.size());
  std::copy_n(text.data(), copied, buffer.begin());
  std::fill(buffer.begin() + std::ptrdiff_t(copied), buffer.end(), ' ');
  return Int(copied);
}

// Runs a block operation; a store whose pages can no longer be mapped reports result 1.
template <class F>
void with_store(Int store, Int block, Int& result, F operation) {
  Store* s = block_store(store, block, result);
  if (!s) return;
  try {
    Access a(*s, *state);
    result = operation(a, unsigned(block));
  } catch (const MapRefused&) {
    result = kNoMemory;
  }
}

}  // namespace

void STORE_CTL(Int& function, Int& store, Long& size, Int& highest_block, Int& result) {
  try {
    result = store_ctl(function, store, size, highest_block);
  } catch (const MapRefused&) {
    result = kNoMemory;
  }
}
QX_EXPORT(78, STORE_CTL);

void BLOCK_WRITE(Int& store, Int& block, Text& text, Int& result) {
  check_text(text);
  with_store(store, block, result, [&](Access& a, unsigned n) { return write_block(a, n, text); });
}
QX_EXPORT(79, BLOCK_WRITE);

void BLOCK_READ(Int& length, Int& store, Int& block, Text& buffer, Int& result) {
  with_store(store, block, result, [&](Access& a, unsigned n) {
    length = read_into(a, n, buffer);
    return kOk;
  });
}
QX_EXPORT(80, BLOCK_READ);

void BLOCK_SORT(Int& count, Int& store, Int& direction, Int& start_column, Int& compare_length,
                Int& result) {
  Int last = std::max<Int>(count, 0);
  with_store(store, last, result, [&](Access& a, unsigned n) {
    return sort_blocks(a, n, direction == 2, unsigned(std::max<Int>(start_column, 1)),
                       unsigned(std::max<Int>(compare_length, 0)));
  });
}
QX_EXPORT(81, BLOCK_SORT);

void STORE_INFO(Int& handle, Int& store, Int& highest_block, Long& size, Long& free, Int& directory,
                Int& first_heap, Int& result) {
  with_store(store, 0, result, [&](Access& a, unsigned) {
    const Store& s = a.store();
    free = Long(compact_all(a));
    handle = Int(s.handle);
    highest_block = Int(s.capacity - 1);
    size = s.requested_size;
    directory = Int(s.directory);
    first_heap = Int(s.first_heap);
    return kOk;
  });
}
QX_EXPORT(82, STORE_INFO);

void BLOCK_INSERT(Int& store, Int& block, Text& text, Int& result) {
  check_text(text);
  with_store(store, block, result, [&](Access& a, unsigned n) {
    insert_empty(a, n);
    return write_block(a, n, text);
  });
}
QX_EXPORT(83, BLOCK_INSERT);

void BLOCK_DELETE(Int& store, Int& block, Text& buffer, Int& result) {
  with_store(store, block, result, [&](Access& a, unsigned n) {
    delete_block(a, n);
    read_into(a, n, buffer);
    return kOk;
  });
}
QX_EXPORT(84, BLOCK_DELETE);

}  // namespace qx
