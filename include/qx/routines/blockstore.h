// The memory block store (module blockstore): twenty stores, numbered 0 to 19, of numbered texts
// in conventional memory from DOS or in expanded memory. Every routine reports its outcome in its
// last parameter: 0 success, 1 not enough memory, 3 bad store, 5 DOS refused to free, 6 size 0,
// 7 too many blocks, 8 bad block number, 10 store full, -1 unknown STORE_CTL function.
#pragma once

#include "qx/values.h"

namespace qx {

// Sets up (1 conventional, 2 expanded memory), frees (3 one, 5 all conventional, 6 all expanded)
// or empties (7) a store; size is in bytes and is written back as the free bytes.
void STORE_CTL(Int& function, Int& store, Long& size, Int& highest_block, Int& result);
// Stores a text as a block's new content; an empty text empties the block.
void BLOCK_WRITE(Int& store, Int& block, Text& text, Int& result);
// Copies a block's text into the buffer, padded with blanks; length is the characters copied,
// or the text's whole length when the buffer is empty.
void BLOCK_READ(Int& length, Int& store, Int& block, Text& buffer, Int& result);
// Sorts blocks 1 to count by their texts, descending when direction is 2, comparing from the
// start column over compare length characters (0: the whole text).
void BLOCK_SORT(Int& count, Int& store, Int& direction, Int& start_column, Int& compare_length,
                Int& result);
// Reports a store's expanded-memory handle (0 in conventional memory), highest block number,
// size, free bytes after compaction, and where its directory and first heap lie (segments, or
// the page frame and a page in expanded memory).
void STORE_INFO(Int& handle, Int& store, Int& highest_block, Long& size, Long& free, Int& directory,
                Int& first_heap, Int& result);
// Moves every block from the given one up one number and writes the text into the freed block.
void BLOCK_INSERT(Int& store, Int& block, Text& text, Int& result);
// Discards a block, moves every block above it down one number and reads the block now there
// into the buffer.
void BLOCK_DELETE(Int& store, Int& block, Text& buffer, Int& result);

}  // namespace qx
