// The block store's memory: the table of stores, the layout of a store in emulated memory, and
// the way to its directory and heaps, in conventional memory or through the page frame.
//
// Layout of a store (words little-endian):
//   directory  capacity entries of 5 bytes {heap (1), text offset in the heap (2, 0 = empty),
//              text length (2)}, then 256 spare bytes.
//   heaps      in conventional memory 64 KB segments after the directory's paragraphs (the last
//              one whatever paragraphs remain); in expanded memory one 16 KB page each, after the
//              directory's pages. Header {size (2), free bytes at the end (2), next heap (2),
//              previous heap (2), hole flag (1), unused (1)}; blocks follow from offset 10, each
//              {flag (1: 0 live, 1 hole), back-reference n * 5 or hole length (2), text}.
//   A heap is named in a directory entry by its number counted from 1 (conventional) or by its
//   page (expanded); links between heaps hold segments or pages, 0 at either end.
//
// Invariants of a store that is set up:
//   1. A non-empty entry n names a live block whose back-reference is n * 5 and whose text lies
//      within the heap's used part (offset 10 to size - free).
//   2. Every live block is named by exactly one entry; a hole is named by none.
//   3. A heap whose hole flag is clear holds no hole.
//   4. Texts never move except by compaction, which slides the live blocks of one heap down over
//      its holes in order.
//   5. The table's copy of each heap's free bytes and hole flag equals its header's, so that
//      finding a heap with room or with holes maps no page.
//   6. In expanded memory the store maps no page into two physical pages at once: directory
//      pages go into physical pages 0 and 1, heaps into 2 and 3, each into the one of its pair
//      that it was last put in, else the one used longest ago.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <string_view>

#include "pc/machine.h"
#include "qx/values.h"

namespace qx::blockstore {

// The result codes every routine of the module returns in its last parameter.
enum Result : Int {
  kOk = 0,
  kNoMemory = 1,       // DOS or expanded memory refused, or the store is smaller than asked
  kBadStore = 3,       // store number outside 0 to 19, or the store is not set up
  kFreeRefused = 5,    // DOS refused to free a store's memory
  kZeroSize = 6,       // a size of 0 was asked for
  kTooManyBlocks = 7,  // capacity above 13050, or the directory does not fit in the store
  kBadBlock = 8,       // block number above the highest
  kStoreFull = 10,     // no room even after compaction, or no working memory for a sort
  kBadFunction = -1,   // STORE_CTL function not 1, 2, 3, 5, 6 or 7
};

inline constexpr int kStores = 20;
inline constexpr unsigned kMostBlocks = 13050;
inline constexpr unsigned kEntryBytes = 5;
inline constexpr unsigned kSpareBytes = 256;
inline constexpr unsigned kHeapHeaderBytes = 10;
inline constexpr unsigned kBlockHeaderBytes = 3;
inline constexpr unsigned kFullHeapBytes = 65535;  // a 64 KB heap's size, as a word holds it
inline constexpr unsigned kPageHeapBytes = 16383;
inline constexpr unsigned kHeapParagraphs = 4096;
inline constexpr unsigned kPageBytes = 16384;
inline constexpr unsigned kPageParagraphs = kPageBytes / 16;
inline constexpr unsigned kMostPages = 256;  // a directory entry names a page in one byte

// Heap header and block header fields.
inline constexpr unsigned kHeapSize = 0;
inline constexpr unsigned kHeapFree = 2;
inline constexpr unsigned kHeapNext = 4;
inline constexpr unsigned kHeapPrevious = 6;
inline constexpr unsigned kHeapHoles = 8;
inline constexpr std::uint8_t kLive = 0;
inline constexpr std::uint8_t kHole = 1;

enum class Medium : std::uint8_t { Conventional, Expanded };

// One store's entry in the table.
struct Store {
  std::uint32_t size_paragraphs = 0;  // 0: not set up
  Long requested_size = 0;            // bytes, as STORE_INFO reports the size
  std::uint16_t capacity = 0;         // highest block number + 1
  std::uint16_t directory = 0;        // segment of the directory, or the page frame
  std::uint16_t first_heap = 0;       // segment of the first heap, or its page
  std::uint16_t last_heap = 0;
  Medium medium = Medium::Conventional;
  std::uint16_t handle = 0;                    // expanded-memory handle, 0 for none
  std::array<std::uint16_t, 256> heap_free{};  // by heap id, as the headers hold them
  std::bitset<256> heap_holes;
  // The largest of heap_free over each run of ids, as a binary tree (node 1 covers all 256,
  // node k's children are 2k and 2k + 1, the leaves 256 + id): finding the first heap with room
  // for a text looks at a few nodes instead of every heap before it.
  std::array<std::uint16_t, 512> free_tree{};

  void set_heap_free(std::uint8_t id, std::uint16_t free);
  // The lowest heap id from `from` to `to` whose free bytes exceed `need`; -1 if none.
  int first_heap_above(unsigned need, unsigned from, unsigned to) const;

  bool set_up() const { return size_paragraphs != 0; }
  bool expanded() const { return medium == Medium::Expanded; }
  unsigned heap_count() const {
    if (expanded()) return unsigned(last_heap - first_heap) + 1;
    return unsigned(last_heap - first_heap) / kHeapParagraphs + 1;
  }
  // The name of the i-th heap (from 0) as a directory entry holds it.
  std::uint8_t heap_id(unsigned i) const {
    return std::uint8_t(expanded() ? first_heap + i : i + 1);
  }
  bool has_heap(unsigned id) const {
    if (expanded()) return id >= first_heap && id <= last_heap;
    return id >= 1 && id <= heap_count();
  }
  // The heap's size in bytes, as its header holds it.
  unsigned heap_bytes(std::uint8_t id) const {
    if (expanded()) return kPageHeapBytes;
    if (id < heap_count()) return kFullHeapBytes;
    std::uint32_t last = size_paragraphs - (last_heap - directory);
    return last >= kHeapParagraphs ? kFullHeapBytes : last * 16;
  }
  // What the heap links of other heaps hold for it: a segment or a page.
  std::uint16_t heap_link(std::uint8_t id) const {
    if (expanded()) return id;
    return std::uint16_t(first_heap + (id - 1) * kHeapParagraphs);
  }
};

// A page the store put into one of the frame's physical pages, and when it last used it.
struct FramePage {
  std::uint16_t handle = 0;
  int page = -1;
  unsigned used = 0;
};

struct State {
  std::array<Store, kStores> stores{};
  bool ems_found = false;
  std::uint16_t frame_segment = 0;
  // Where the store last put its pages, so that a later call asks for a page where it may still
  // be and the manager copies nothing. Only a guess: anyone may map the frame between calls,
  // so every call still has the manager map each page it uses.
  std::array<FramePage, 4> frame{};
  unsigned frame_clock = 0;
};

struct Entry {
  std::uint8_t heap = 0;
  std::uint16_t offset = 0;  // of the text's first byte; 0 for an empty block
  std::uint16_t length = 0;
  bool empty() const { return offset == 0; }
};

// Thrown when expanded memory will not map one of a store's pages (its handle was released
// behind the store's back); the routine then reports result 1.
struct MapRefused {};

inline std::uint16_t word_at(const std::uint8_t* p) {
  return std::uint16_t(p[0] | p[1] << 8);
}
inline void set_word_at(std::uint8_t* p, unsigned v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
}

// The way into one store's memory for the length of one routine call. Pointers it gives point
// into emulated memory; a heap pointer stays good until the next heap() call.
// The physical pages of the frame a store uses: directory pages in 0 and 1, heaps in 2 and 3.
inline constexpr int kDirectoryPhysical = 0;
inline constexpr int kHeapPhysical = 2;

// Inline where a block read passes: a read is a handful of these calls.
class Access {
 public:
  Access(Store& store, State& state)
      : store_(store), state_(state), machine_(pc::machine()), memory_(machine_.memory.data()) {}

  const Store& store() const { return store_; }
  unsigned directory_bytes() const { return store_.capacity * kEntryBytes + kSpareBytes; }

  // Inline, so that an entry read on the way to its text never lands in memory.
  Entry entry(unsigned n) {
    std::uint8_t copy[kEntryBytes];
    std::uint8_t* b = entry_in_place(n);
    if (!b) copy_entry(n, b = copy, false);
    return Entry{b[0], word_at(b + 1), word_at(b + 3)};
  }
  void set_entry(unsigned n, const Entry& e);
  // Copies the directory's entries (not the spare bytes) out of or into the store.
  void copy_entries_out(std::uint8_t* dest);
  void copy_entries_in(const std::uint8_t* src);
  void clear_directory();

  std::uint8_t* heap(std::uint8_t id) {
    if (!store_.expanded()) return memory_ + (std::uint32_t(store_.heap_link(id)) << 4);
    return frame_page(kHeapPhysical, id, -1);
  }
  // A heap's free bytes and hole flag, from the table; setting them writes the header too.
  unsigned free_bytes(std::uint8_t id) const { return store_.heap_free[id]; }
  bool has_holes(std::uint8_t id) const { return store_.heap_holes[id]; }
  void set_free(std::uint8_t* heap, std::uint8_t id, unsigned free);
  void set_holes(std::uint8_t* heap, std::uint8_t id, bool holes);
  // Whether an entry names text that lies inside one of the store's heaps.
  bool valid(const Entry& e) const {
    return !e.empty() && store_.has_heap(e.heap) &&
           e.offset >= kHeapHeaderBytes + kBlockHeaderBytes &&
           unsigned(e.offset) + e.length <= store_.heap_bytes(e.heap);
  }
  // The entry's text; good until the next heap() call.
  std::string_view text(const Entry& e) {
    if (!valid(e)) return {};
    return {reinterpret_cast<const char*>(heap(e.heap) + e.offset), e.length};
  }

 private:
  // The start of a directory page; in expanded memory it stays mapped until the next directory
  // access but one, and never goes into physical page `keep`.
  std::uint8_t* directory_page(unsigned page, int keep = -1) {
    if (!store_.expanded())
      return memory_ + (std::uint32_t(store_.directory) << 4) + page * kPageBytes;
    return frame_page(kDirectoryPhysical, std::uint16_t(page), keep);
  }
  // Maps the page into the physical page `first` or `first` + 1 (see invariant 6). Inline for
  // what nearly every access finds: the page where the store last put it, and the manager
  // still showing it there.
  std::uint8_t* frame_page(int first, std::uint16_t page, int keep) {
    auto& frame = state_.frame;
    for (int p = first; p < first + 2; ++p) {
      if (frame[p].handle != store_.handle || frame[p].page != page) continue;
      if (mapped_[p] != page && !machine_.ems_map_in_place(std::uint8_t(p), store_.handle, page))
        break;
      mapped_[p] = page;
      frame[p].used = ++state_.frame_clock;
      return frame_address(p);
    }
    return frame_page_by_call(first, page, keep);
  }
  std::uint8_t* frame_address(int physical) const {
    return memory_ + (std::uint32_t(state_.frame_segment) << 4) + physical * kPageBytes;
  }
  // frame_page() for a page that must be mapped by int 67h function 44h.
  [[gnu::noinline]] std::uint8_t* frame_page_by_call(int first, std::uint16_t page, int keep);
  std::uint8_t* map(int physical, std::uint16_t page);
  // Copies entry n's bytes out of the directory, or into it when `into`.
  void copy_entry(unsigned n, std::uint8_t* bytes, bool into);
  // Entry n's bytes in the directory when they lie in one page; null otherwise.
  std::uint8_t* entry_in_place(unsigned n) {
    unsigned at = n * kEntryBytes, offset = at % kPageBytes;
    if (store_.expanded() && offset + kEntryBytes > kPageBytes) return nullptr;
    return directory_page(at / kPageBytes) + offset;
  }

  Store& store_;
  State& state_;
  pc::Machine& machine_;
  std::uint8_t* memory_;
  std::array<int, 4> mapped_{-1, -1, -1, -1};  // logical page in each physical page
};

// A heap's free bytes and the end of its used part, kept inside the heap whatever its header
// holds.
unsigned heap_free(const std::uint8_t* heap, unsigned heap_bytes);

// DOS memory through int 21h: a segment, or 0 with the largest block DOS could give.
std::uint16_t dos_allocate(std::uint16_t paragraphs, std::uint16_t* largest = nullptr);
bool dos_free(std::uint16_t segment);
// Points the caller at emulated conventional memory by segment.
std::uint8_t* conventional(std::uint16_t segment);

}  // namespace qx::blockstore
