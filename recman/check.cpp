// The walk behind check_file: through every index by its own order, then over the records.
#include "recman/check.h"

#include <map>

namespace qx::recman {

namespace {
std::string hex(const Bytes& b) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : b) out += {digits[c >> 4], digits[c & 15]};
  return out;
}
}  // namespace

// Only a failed count returns early; later faults are added to the list, so one run can report
// several. The first loop fills `all` and `entries`, and the loops after it hold these against
// each other, the record count and reads by position.
std::vector<std::string> check_file(StoredFile& file) {
  std::vector<std::string> problems;
  const FileDefinition& def = file.definition();
  std::uint32_t records = 0;
  if (file.count(records) != status::kOk) {
    problems.push_back("the records cannot be counted");
    return problems;
  }
  // Each index walked in its order; the records met on the way are remembered.
  std::map<Position, Bytes> all;
  std::vector<std::uint32_t> entries(def.keys.size(), 0);
  bool some_key_not_null = false;
  for (std::size_t k = 0; k < def.keys.size(); ++k) {
    if (!(def.keys[k].flags() & (key_flag::kNull | key_flag::kAnySegmentNull)))
      some_key_not_null = true;
    Row row;
    Bytes last_value;
    Position last_position = 0;
    // Each kAfter step starts from the index value and position of the row before, so both must be
    // set before the loop goes on. Any status but kOk ends the walk of this key.
    for (Status st = file.find(k, Seek::kFirst, {}, 0, row); st == status::kOk;
         st = file.find(k, Seek::kAfter, last_value, last_position, row)) {
      std::optional<Bytes> value = def.index_value(k, row.data);
      std::string where = "key " + std::to_string(k) + ", record " + std::to_string(row.position);
      if (!value) {
        problems.push_back(where + ": in the index, but its key is null");
        break;
      }
      if (entries[k] > 0) {
        // Equal values are ordered by position: a value at record 5 may be followed by the same
        // value at 9, but not at 5 or 3.
        bool ordered =
            last_value < *value || (last_value == *value && last_position < row.position);
        if (!ordered) {
          problems.push_back(where + ": out of order");
          break;
        }
        if (last_value == *value && !def.keys[k].duplicates())
          problems.push_back(where + ": value " + hex(*value) +
                             " again in a key without duplicates");
      }
      if (def.variable_length() ? row.data.size() < def.record_length
                                : row.data.size() != def.record_length)
        problems.push_back(where + ": " + std::to_string(row.data.size()) + " bytes long");
      all[row.position] = row.data;
      last_value = *value;
      last_position = row.position;
      // This bounds the walk: an index holds a record at most once.
      if (++entries[k] > records) {
        problems.push_back("key " + std::to_string(k) + ": more entries than records");
        break;
      }
    }
  }
  // Each index holds exactly the records whose key in it is not null.
  for (std::size_t k = 0; k < def.keys.size(); ++k) {
    std::uint32_t expected = 0;
    // `all` collects records from every walk, so one met through key 0 but missing from key 1
    // still counts as expected in key 1.
    for (const auto& [p, data] : all) expected += def.index_value(k, data) ? 1 : 0;
    if (entries[k] != expected)
      problems.push_back("key " + std::to_string(k) + ": " + std::to_string(entries[k]) +
                         " entries for " + std::to_string(expected) + " records");
  }
  // When every key can leave records out, a record may be reachable through none, so the totals
  // must agree only if some key takes them all.
  if (some_key_not_null && all.size() != records)
    problems.push_back(std::to_string(records) + " records, " + std::to_string(all.size()) +
                       " reached through the keys");
  for (const auto& [p, data] : all) {
    Row row;
    if (file.read(p, row) != status::kOk || row.data != data)
      problems.push_back("record " + std::to_string(p) + ": reads back differently by position");
  }
  return problems;
}

}  // namespace qx::recman
