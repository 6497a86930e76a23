// The record manager calls (module rmcall): every request to the record manager goes through
// one of these two. They look that the manager is loaded (int 7Bh vector at offset 33h), build
// its 28-byte parameter block in emulated memory, pass the request on int 7Bh or, when the
// multi-user path answers on int 2Fh AB00h, on int 2Fh ABh, and hand back the status and the
// data length. The position block and key buffer are copied into emulated memory for the call
// and back afterwards, their lengths unchanged. Statuses of their own: 20 the record manager is
// not loaded, 23 the position block is shorter than 128 characters (its length's low byte is
// tested). Every other status is the record manager's.
#pragma once

#include "qx/values.h"

namespace qx {

// One request with the data buffer at an offset of the program's data segment (qx/data.h).
void RM_CALL(Int& operation, Int& status, Text& position_block, Int& data_buffer,
             Int& data_length, Text& key_buffer, Int& key_number);

// The same with the data buffer anywhere in memory, as offset and segment.
void RM_CALL_EXT(Int& operation, Int& status, Text& position_block, Int& data_offset,
                 Int& data_segment, Int& data_length, Text& key_buffer, Int& key_number);

}  // namespace qx
