// Questionnaire loading (module HEADER).
#pragma once

#include "qx/values.h"

namespace qx {

// Opens a questionnaire file as file number 2, checks its signature and reads its header; then,
// for any mode but 1, enters every entry's key in the key index (element K := the number of the
// entry whose key is K, for K from 1 to 500), and in mode 3 also stores each definition line's
// text and option parts as blocks i and QTN_MAX + i of store 1 under a busy box. Every failure
// is shown as a message and gives failed -1; the file is closed again in every case.
void LOAD_QTN(Int& mode, Text& file_name, Array<Int>& key_index, Int& failed, Int& count,
              Text& header_line_3, Array<Text>& ddef_lines, Text& line_after_header,
              Int& ddef_count, Int& highest_key);

}  // namespace qx
