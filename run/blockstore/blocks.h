// What the block store does inside a store's memory: laying out the heaps, writing a text,
// compaction, renumbering and sorting.
#pragma once

#include <string_view>
#include <vector>

#include "run/blockstore/store.h"

namespace qx::blockstore {

// Clears the directory and writes every heap's header; returns the heaps' free bytes in all.
std::uint32_t lay_out(Access& a);

// Stores the text as block n's content (an empty text empties it): kOk, or kStoreFull with the
// block left empty.
Result write_block(Access& a, unsigned n, std::string_view text);

// Compacts every heap that holds holes; returns the heaps' free bytes in all.
std::uint32_t compact_all(Access& a);

// Moves blocks n and up one number higher; the highest block's text is discarded and block n is
// left empty.
void insert_empty(Access& a, unsigned n);
// Discards block n's text and moves every block above it one number lower.
void delete_block(Access& a, unsigned n);

// Sorts blocks 1 to count by their texts from the start column (from 1) over compare_length
// characters (0: to the text's end). kStoreFull when working memory cannot be had.
Result sort_blocks(Access& a, unsigned count, bool descending, unsigned start_column,
                   unsigned compare_length);

// Sets the back-reference of every non-empty block from first to last to its number.
void fix_back_references(Access& a, unsigned first, unsigned last);

// The numbers of the blocks from `first` up whose entries (indexed by block number) name text,
// grouped by heap and in block order within a heap, so that each heap's page is mapped in once.
std::vector<unsigned> blocks_by_heap(Access& a, const std::vector<Entry>& entries, unsigned first);

}  // namespace qx::blockstore
