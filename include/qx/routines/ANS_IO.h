// The answer files (module ANS_IO): answer sets of a questionnaire kept by the record manager,
// each a run of 506-byte records under a letter ("L" or "B"), an 8-character set name and a
// sequence number. docs/ANSWERS.md describes the sets, the arrays and every operation.
//
// Statuses: 0 done; the record manager's own (4 no such set, 9 no further set, 12, 84 a set
// another station holds, ...); and this routine's: 1 an unknown operation or a set-name length
// other than 8, 30 the file is not an answer file, 301 an answer text over 501 characters or
// holding character 0, 302 a set that would need more than 255 records, 303 a value index above
// 999 or a question number above 9999 that holds an entry. A save refused with 301 to 303 writes
// nothing.
#pragma once

#include "qx/values.h"

namespace qx {

// One operation on the answer file (op: 0 open, 1 close, 2 new, 3 save, 4 delete, 5 read,
// 6 next, 12 first, 14 unlock an L-set; 16 read, 17 save, 18 delete a B-set; 19 open, 20 close
// the second file, 21 find, 22 get, 23 copy one answer from it; 24 create, 25 stop, 26).
void ANS_FILE_OP(Int& op, Int& flag_a, Int& flag_b, Text& name, Array<Text>& answers,
                 Array<Int>& slots, Array<Text>& values, Int& status);

}  // namespace qx
