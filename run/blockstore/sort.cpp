// Sorting blocks 1 to N: an iterative quicksort over the directory entries with a stack of
// pending ranges. Texts stay where they are; only entries are exchanged, and the moved blocks'
// back-references are set at the end. An expanded-memory store's directory is sorted in a copy
// in DOS memory, as the page frame cannot hold a whole directory beside a heap.
#include <algorithm>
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
// of texts equal over the compared part the shorter comes first.
struct Key {
  std::string_view bytes;
  std::size_t length = 0;
};

class Sorter {
 public:
  Sorter(std::uint8_t* entries, std::vector<Key>& keys, bool descending)
      : entries_(entries), keys_(keys), descending_(descending) {}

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
  static bool less(const Key& a, const Key& b) {
    int order = a.bytes.compare(b.bytes);
    return order != 0 ? order < 0 : a.length < b.length;
  }
  void exchange(int a, int b) {
    std::swap_ranges(entries_ + a * kEntryBytes, entries_ + (a + 1) * kEntryBytes,
                     entries_ + b * kEntryBytes);
    std::swap(keys_[a], keys_[b]);
  }

  std::uint8_t* entries_;
  std::vector<Key>& keys_;
  bool descending_;
};

// The part of each text that decides, copied out of the heaps heap by heap: from the start
// column over the compare length, ending early where the text ends. A text ends before any
// character, so bytes past a text's end never take part.
std::vector<Key> sort_keys(Access& a, unsigned count, unsigned start_column,
                           unsigned compare_length, std::string& bytes) {
  std::vector<std::pair<std::uint8_t, unsigned>> order;  // heap, block
  std::vector<Entry> entries(count + 1);
  for (unsigned n = 1; n <= count; ++n) {
    entries[n] = a.entry(n);
    if (a.valid(entries[n])) order.emplace_back(entries[n].heap, n);
  }
  std::sort(order.begin(), order.end());
  std::vector<std::pair<std::size_t, std::size_t>> spans(count + 1);  // offset, length
  unsigned skip = start_column > 1 ? start_column - 1 : 0;
  for (auto [heap, n] : order) {
    std::string_view text = a.text(entries[n]);
    std::string_view key = skip < text.size() ? text.substr(skip) : std::string_view{};
    if (compare_length != 0 && key.size() > compare_length) key = key.substr(0, compare_length);
    spans[n] = {bytes.size(), key.size()};
    bytes.append(key);
  }
  std::vector<Key> keys(count + 1);
  for (unsigned n = 1; n <= count; ++n)
    keys[n] = {std::string_view(bytes).substr(spans[n].first, spans[n].second),
               a.valid(entries[n]) ? entries[n].length : 0u};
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
  Sorter(entries, keys, descending).sort(1, int(count));
  if (s.expanded()) a.copy_entries_in(entries);
  fix_back_references(a, 1, count);
  return kOk;
}

}  // namespace qx::blockstore
