// What a block store should hold, kept as plain strings: the model that tests, the fuzz target
// and the benchmark check the store against.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace blockstore_test {

// The part of a text a sort compares: from the start column (0 counts as 1) over the compare
// length (0: to the end), ending early where the text ends.
inline std::string_view sort_key(std::string_view text, int start_column, int compare_length) {
  std::size_t skip = start_column > 1 ? std::size_t(start_column - 1) : 0;
  std::string_view key = skip < text.size() ? text.substr(skip) : std::string_view{};
  if (compare_length > 0 && key.size() > std::size_t(compare_length))
    key = key.substr(0, std::size_t(compare_length));
  return key;
}

// Texts equal over their sort keys are ordered by length, the shorter first.
inline bool sorts_before(std::string_view a, std::string_view b, int start_column,
                         int compare_length) {
  int order =
      sort_key(a, start_column, compare_length).compare(sort_key(b, start_column, compare_length));
  return order != 0 ? order < 0 : a.size() < b.size();
}

struct StoreModel {
  std::vector<std::string> blocks;
  std::int64_t heap_bytes = 0;  // free bytes of the empty store

  StoreModel(std::size_t capacity, std::int64_t free) : blocks(capacity), heap_bytes(free) {}

  // Free bytes after a full compaction.
  std::int64_t free() const {
    std::int64_t used = 0;
    for (const auto& b : blocks)
      if (!b.empty()) used += std::int64_t(b.size()) + 3;
    return heap_bytes - used;
  }
  void insert(std::size_t n, std::string text) {
    blocks.pop_back();
    blocks.insert(blocks.begin() + std::ptrdiff_t(n), std::move(text));
  }
  void erase(std::size_t n) {
    blocks.erase(blocks.begin() + std::ptrdiff_t(n));
    blocks.emplace_back();
  }
  // Sorts blocks 1 to count; texts that tie keep their order, which a store need not do.
  void sort(std::size_t count, bool descending, int start_column, int compare_length) {
    std::stable_sort(blocks.begin() + 1, blocks.begin() + std::ptrdiff_t(count) + 1,
                     [&](const std::string& a, const std::string& b) {
                       return descending ? sorts_before(b, a, start_column, compare_length)
                                         : sorts_before(a, b, start_column, compare_length);
                     });
  }
};

}  // namespace blockstore_test
