// Sorting blocks 1 to N: an iterative quicksort over the directory entries with a stack of
// pending ranges. Texts stay where they are; only entries are exchanged, and the moved blocks'
// back-references are set at the end. An expanded-memory store's directory is sorted in a copy
// in DOS memory, as the page frame cannot hold a whole directory beside a heap.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "run/blockstore/blocks.h"

namespace qx::blockstore {

namespace {

// The range waiting longest is the larger part of a split and the smaller part is sorted
// first, so the stack never holds more than log2(13050) ranges.
constexpr int kStackRanges = 49;

// What decides a block's place: the compared part of its text, then its whole length, so that
// of texts equal over the compared part the shorter comes first. The sort moves keys only; each
// remembers the block it came from, and the entries follow them once at the end.
struct Key {
  const char* bytes = nullptr;
  std::uint32_t size = 0;     // of the compared part
  std::uint16_t length = 0;   // of the whole text
  std::uint16_t block = 0;    // where the entry was before the sort
};

class Sorter {
 public:
  Sorter(std::vector<Key>& keys, bool descending) : keys_(keys), descending_(descending) {}

  void sort(int first, int last) {
    struct Range {
      int first, last;
    };
    Range stack[kStackRanges];
    int depth = 0;
    stack[depth++] = {first, last};
    while (depth > 0) {
      auto [lo, hi] = stack[--depth];
      while (hi > lo) {
        if (hi - lo == 1) {
          if (before(keys_[hi], keys_[lo])) exchange(lo, hi);
          break;
        }
        Key pivot = keys_[(lo + hi) / 2];
        int i = lo, j = hi;
        while (i <= j) {
          while (before(keys_[i], pivot)) ++i;
          while (before(pivot, keys_[j])) --j;
          if (i <= j) exchange(i++, j--);
        }
        // lo..j and i..hi remain; anything between them equals the pivot and is in place.
        if (j - lo < hi - i) {
          if (i < hi) stack[depth++] = {i, hi};
          hi = j;
        } else {
          if (lo < j) stack[depth++] = {lo, j};
          lo = i;
        }
      }
    }
  }

 private:
  bool before(const Key& a, const Key& b) const { return descending_ ? less(b, a) : less(a, b); }
  // Bytes compared as unsigned, then the shorter compared part first, then the shorter text.
  static bool less(const Key& a, const Key& b) {
    int order = std::memcmp(a.bytes, b.bytes, std::min(a.size, b.size));
    if (order != 0) return order < 0;
    if (a.size != b.size) return a.size < b.size;
    return a.length < b.length;
  }
  void exchange(int a, int b) { std::swap(keys_[a], keys_[b]); }

  std::vector<Key>& keys_;
  bool descending_;
};

// The part of each text that decides, copied out of the heaps heap by heap: from the start
// column over the compare length, ending early where the text ends. A text ends before any
// character, so bytes past a text's end never take part.
std::vector<Key> sort_keys(Access& a, unsigned count, unsigned start_column,
                           unsigned compare_length, std::string& bytes) {
  std::vector<Entry> entries(count + 1);
  for (unsigned n = 1; n <= count; ++n) entries[n] = a.entry(n);
  const std::vector<unsigned> order = blocks_by_heap(a, entries, 1);
  const unsigned skip = start_column > 1 ? start_column - 1 : 0;
  auto key_size = [&](unsigned text_size) {
    unsigned size = skip < text_size ? text_size - skip : 0;
    return compare_length != 0 ? std::min(size, compare_length) : size;
  };
  std::size_t total = 0;
  for (unsigned n : order) total += key_size(entries[n].length);
  bytes.reserve(total);  // the keys point into it: it must not move while it fills
  std::vector<std::size_t> offsets(count + 1);
  for (unsigned n : order) {
    std::string_view text = a.text(entries[n]);
    offsets[n] = bytes.size();
    bytes.append(text.data() + std::min<std::size_t>(skip, text.size()),
                 key_size(unsigned(text.size())));
  }
  std::vector<Key> keys(count + 1);
  for (unsigned n = 1; n <= count; ++n) {
    const bool valid = a.valid(entries[n]);
    keys[n] = {bytes.data() + offsets[n], valid ? key_size(entries[n].length) : 0u,
               valid ? entries[n].length : std::uint16_t(0), std::uint16_t(n)};
  }
  return keys;
}

}  // namespace

Result sort_blocks(Access& a, unsigned count, bool descending, unsigned start_column,
                   unsigned compare_length) {
  if (count < 2) return kOk;
  const Store& s = a.store();
  struct WorkingMemory {
    std::uint16_t segment = 0;
    ~WorkingMemory() {
      if (segment != 0) dos_free(segment);
    }
  } work;
  if (s.expanded()) {
    work.segment = dos_allocate(std::uint16_t((s.capacity * kEntryBytes + 15) / 16));
    if (work.segment == 0) return kStoreFull;
  }
  std::string bytes;
  std::vector<Key> keys = sort_keys(a, count, start_column, compare_length, bytes);
  std::uint8_t* entries = conventional(s.expanded() ? work.segment : s.directory);
  if (s.expanded()) a.copy_entries_out(entries);
  Sorter(keys, descending).sort(1, int(count));
  std::vector<std::uint8_t> before(entries + kEntryBytes, entries + (count + 1) * kEntryBytes);
  for (unsigned n = 1; n <= count; ++n)
    std::memcpy(entries + n * kEntryBytes, before.data() + (keys[n].block - 1) * kEntryBytes,
                kEntryBytes);
  if (s.expanded()) a.copy_entries_in(entries);
  fix_back_references(a, 1, count);
  return kOk;
}

}  // namespace qx::blockstore
