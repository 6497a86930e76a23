// The keyed file (module KEY_IO): one file of unique 8-character keys kept by the record
// manager, reached through RM_CALL. Statuses: 0 done, 1 an unknown operation, 20 the record
// manager is not loaded, 23 no file was ever opened; every other status is the record
// manager's (3 not open, 4 not found, 5 duplicate key, 9 end of file, ...).
#pragma once

#include "qx/values.h"

namespace qx {

// One operation on the keyed file: 0 open (creating it when missing), 1 close, 2 insert, 3 delete,
// 4 to 12 find equal, next, previous, greater, greater or equal, less, less or equal, first,
// last, 14 release the record lock of the current key. The key comes back as found or inserted,
// 8 characters, only when the status is 0; the flag is set to -1 by 3 and 14.
void KEY_FILE_OP(Int& operation, Text& key, Int& status, Int& flag);

}  // namespace qx
