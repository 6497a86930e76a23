// A record-manager file's consistency: every record's key values agree with the index entries
// that lead to it, each index walks in its order without gaps or repeats, and a key without
// duplicates holds each value once. Used by the utility's check and by the tests after faults.
#pragma once

#include <string>
#include <vector>

#include "recman/storage.h"

namespace qx::recman {

// The problems found, each a sentence; empty when the file is sound.
std::vector<std::string> check_file(StoredFile& file);

}  // namespace qx::recman
