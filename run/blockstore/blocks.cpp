// Texts in the heaps: placing a text at the first heap with room, turning replaced texts into
// holes, compacting a heap over its holes, and renumbering the directory.
#include "run/blockstore/blocks.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace qx::blockstore {

namespace {

void make_hole(Access& a, const Entry& e) {
  if (!a.valid(e)) return;
  std::uint8_t* h = a.heap(e.heap);
  h[e.offset - kBlockHeaderBytes] = kHole;
  set_word_at(h + e.offset - 2, e.length);
  a.set_holes(h, e.heap, true);
}

// Slides the heap's live blocks down over its holes, correcting each moved block's entry.
// A block it cannot make sense of (the heap's bytes changed behind the store's back) ends the
// walk; the gap made so far becomes one hole and the rest stays where it is.
void compact(Access& a, std::uint8_t id) {
  const Store& s = a.store();
  unsigned bytes = s.heap_bytes(id);
  std::uint8_t* h = a.heap(id);
  unsigned size = std::min<unsigned>(word_at(h + kHeapSize), bytes);
  unsigned end = size - heap_free(h, bytes);
  unsigned from = kHeapHeaderBytes, to = kHeapHeaderBytes;
  while (from + kBlockHeaderBytes <= end) {
    std::uint8_t flag = h[from];
    unsigned field = word_at(h + from + 1);
    unsigned length;
    Entry e;
    if (flag == kHole) {
      length = field;
    } else {
      unsigned n = field / kEntryBytes;
      if (flag != kLive || field % kEntryBytes != 0 || n >= s.capacity) break;
      e = a.entry(n);
      if (e.heap != id || e.offset != from + kBlockHeaderBytes) break;
      length = e.length;
    }
    unsigned next = from + kBlockHeaderBytes + length;
    if (next > end) break;
    if (flag == kLive) {
      if (to != from) {
        std::memmove(h + to, h + from, kBlockHeaderBytes + length);
        e.offset = std::uint16_t(to + kBlockHeaderBytes);
        a.set_entry(field / kEntryBytes, e);
      }
      to += kBlockHeaderBytes + length;
    }
    from = next;
  }
  if (from + kBlockHeaderBytes <= end) {
    if (to < from) {
      h[to] = kHole;
      set_word_at(h + to + 1, from - to - kBlockHeaderBytes);
    }
    return;
  }
  a.set_free(h, id, size - to);
  a.set_holes(h, id, false);
}

// Puts the text at the heap's used end, if the heap's free bytes exceed what it needs.
bool place(Access& a, std::uint8_t id, unsigned n, std::string_view text) {
  unsigned need = unsigned(text.size()) + kBlockHeaderBytes;
  if (a.free_bytes(id) <= need) return false;
  unsigned bytes = a.store().heap_bytes(id);
  std::uint8_t* h = a.heap(id);
  unsigned free = heap_free(h, bytes);  // the header has the last word
  if (free <= need) {
    a.set_free(h, id, free);
    return false;
  }
  unsigned at = std::min<unsigned>(word_at(h + kHeapSize), bytes) - free;
  h[at] = kLive;
  set_word_at(h + at + 1, n * kEntryBytes);
  std::memcpy(h + at + kBlockHeaderBytes, text.data(), text.size());
  a.set_free(h, id, free - need);
  a.set_entry(n, Entry{id, std::uint16_t(at + kBlockHeaderBytes), std::uint16_t(text.size())});
  return true;
}

}  // namespace

std::uint32_t lay_out(Access& a) {
  const Store& s = a.store();
  a.clear_directory();
  std::uint32_t total = 0;
  unsigned count = s.heap_count();
  for (unsigned i = 0; i < count; ++i) {
    std::uint8_t id = s.heap_id(i);
    unsigned bytes = s.heap_bytes(id);
    std::uint8_t* h = a.heap(id);
    set_word_at(h + kHeapSize, bytes);
    a.set_free(h, id, bytes - kHeapHeaderBytes);
    set_word_at(h + kHeapNext, i + 1 < count ? s.heap_link(s.heap_id(i + 1)) : 0);
    set_word_at(h + kHeapPrevious, i > 0 ? s.heap_link(s.heap_id(i - 1)) : 0);
    a.set_holes(h, id, false);
    h[kHeapHoles + 1] = 0;
    total += bytes - kHeapHeaderBytes;
  }
  return total;
}

Result write_block(Access& a, unsigned n, std::string_view text) {
  const Store& s = a.store();
  Entry old = a.entry(n);
  if (!old.empty()) {
    make_hole(a, old);
    a.set_entry(n, Entry{});
  }
  if (text.empty()) return kOk;
  unsigned count = s.heap_count(), need = unsigned(text.size()) + kBlockHeaderBytes;
  // The first heap with room by the table, in heap order; a heap whose header says otherwise
  // has its table entry put right by place() and the search goes on after it.
  const unsigned last = s.heap_id(count - 1);
  for (int id = s.first_heap_above(need, s.heap_id(0), last); id >= 0;
       id = s.first_heap_above(need, unsigned(id) + 1, last))
    if (place(a, std::uint8_t(id), n, text)) return kOk;
  for (unsigned i = 0; i < count; ++i) {
    std::uint8_t id = s.heap_id(i);
    if (!a.has_holes(id)) continue;
    compact(a, id);
    if (place(a, id, n, text)) return kOk;
  }
  return kStoreFull;
}

std::uint32_t compact_all(Access& a) {
  const Store& s = a.store();
  std::uint32_t total = 0;
  for (unsigned i = 0; i < s.heap_count(); ++i) {
    std::uint8_t id = s.heap_id(i);
    if (a.has_holes(id)) compact(a, id);
    total += a.free_bytes(id);
  }
  return total;
}

std::vector<unsigned> blocks_by_heap(Access& a, const std::vector<Entry>& entries, unsigned first) {
  // A counting sort on the heap byte: two passes, no comparisons.
  std::array<unsigned, 257> starts{};
  for (std::size_t n = first; n < entries.size(); ++n)
    if (a.valid(entries[n])) ++starts[entries[n].heap + 1u];
  for (std::size_t h = 1; h < starts.size(); ++h) starts[h] += starts[h - 1];
  std::vector<unsigned> order(starts.back());
  for (std::size_t n = first; n < entries.size(); ++n)
    if (a.valid(entries[n])) order[starts[entries[n].heap]++] = unsigned(n);
  return order;
}

void fix_back_references(Access& a, unsigned first, unsigned last) {
  // Gathered first and applied heap by heap, so that each heap's page is mapped in once.
  last = std::min(last, a.store().capacity - 1u);
  if (first > last) return;
  std::vector<Entry> entries(last + 1);
  for (unsigned n = first; n <= last; ++n) entries[n] = a.entry(n);
  for (unsigned n : blocks_by_heap(a, entries, first))
    set_word_at(a.heap(entries[n].heap) + entries[n].offset - 2, n * kEntryBytes);
}

void insert_empty(Access& a, unsigned n) {
  unsigned highest = a.store().capacity - 1u;
  make_hole(a, a.entry(highest));
  for (unsigned i = highest; i > n; --i) a.set_entry(i, a.entry(i - 1));
  a.set_entry(n, Entry{});
  fix_back_references(a, n + 1, highest);
}

void delete_block(Access& a, unsigned n) {
  unsigned highest = a.store().capacity - 1u;
  make_hole(a, a.entry(n));
  for (unsigned i = n; i < highest; ++i) a.set_entry(i, a.entry(i + 1));
  a.set_entry(highest, Entry{});
  if (n < highest) fix_back_references(a, n, highest - 1);
}

}  // namespace qx::blockstore
