// A record-manager file's definition: record length, page size, file flags and keys, read from
// the create block a program hands to operation 14 and written back in the stat layout of
// operation 15. Also how a record's key values are cut out of it.
//
// Create block: a 16-byte file spec (record length, page size, number of keys, 4 bytes of
// record count, file flags, 2 reserved, preallocation), then one 16-byte spec per key segment
// (position from 1, length, flags, 4 reserved, extended type, null value, 2 reserved, key
// number, collating number). A key's segments follow one another while the segmented flag is
// set. Words are little-endian.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recman/status.h"

namespace qx::recman {

using Bytes = std::string;  // records and keys: bytes, compared unsigned

namespace key_flag {
inline constexpr std::uint16_t kDuplicates = 0x0001;
inline constexpr std::uint16_t kModifiable = 0x0002;
inline constexpr std::uint16_t kBinary = 0x0004;
inline constexpr std::uint16_t kNull = 0x0008;
inline constexpr std::uint16_t kSegmented = 0x0010;
inline constexpr std::uint16_t kAlternateCollating = 0x0020;
inline constexpr std::uint16_t kDescending = 0x0040;
inline constexpr std::uint16_t kSupplemental = 0x0080;
inline constexpr std::uint16_t kExtendedType = 0x0100;
inline constexpr std::uint16_t kAnySegmentNull = 0x0200;
inline constexpr std::uint16_t kCaseInsensitive = 0x0400;
}  // namespace key_flag

namespace file_flag {
inline constexpr std::uint16_t kVariableLength = 0x0001;
inline constexpr std::uint16_t kBlankTruncation = 0x0002;
inline constexpr std::uint16_t kPreallocate = 0x0004;
inline constexpr std::uint16_t kCompress = 0x0008;
inline constexpr std::uint16_t kKeyOnly = 0x0010;
}  // namespace file_flag

inline constexpr std::size_t kSpecBytes = 16;
inline constexpr std::size_t kMaxKeys = 24;
inline constexpr std::size_t kMaxKeyBytes = 255;
inline constexpr std::size_t kMaxRecordBytes = 65535;

struct KeySegment {
  std::uint16_t position = 1;  // first byte of the record, counted from 1
  std::uint16_t length = 0;
  std::uint16_t flags = 0;
  std::uint8_t type = 0;  // extended type; only 0 (a byte string) is kept
  std::uint8_t null_value = 0;
  bool operator==(const KeySegment&) const = default;
};

struct Key {
  std::vector<KeySegment> segments;
  std::uint16_t flags() const { return segments.front().flags; }
  bool duplicates() const { return flags() & key_flag::kDuplicates; }
  bool modifiable() const { return flags() & key_flag::kModifiable; }
  std::size_t length() const;
  bool operator==(const Key&) const = default;
};

struct FileDefinition {
  std::uint16_t record_length = 0;
  std::uint16_t page_size = 512;
  std::uint16_t file_flags = 0;
  std::uint16_t preallocation = 0;
  std::vector<Key> keys;

  bool variable_length() const { return file_flags & file_flag::kVariableLength; }
  // A record as the file keeps it: with blank truncation, the trailing blanks of a variable
  // length record's variable part are not kept (a read gives the record without them).
  Bytes stored_form(std::string_view record) const;

  // Reads a create block; kOk, or the status that says what is wrong with it. n is the number
  // of bytes the program gave.
  static Status parse(std::string_view block, FileDefinition& out);
  // The create block that parse reads back into the same definition.
  Bytes create_block() const;
  // The stat layout: the file spec with the record count and the number of keys (one byte,
  // then a version byte), and the key segment specs, each with its key's count of unique
  // values (one per key in unique).
  Bytes stat_block(std::uint32_t records, const std::vector<std::uint32_t>& unique) const;

  // The bytes of key k in a record, as the program sees them (the key buffer's contents).
  Bytes key_of(std::size_t k, std::string_view record) const;
  // The value key k is ordered by: the key bytes turned so that unsigned byte order is the
  // key's order (descending and case-insensitive segments). nullopt when a null key leaves the
  // record out of that key's index.
  std::optional<Bytes> index_value(std::size_t k, std::string_view record) const;
  // The same turn applied to key bytes a program gives (a get's key buffer).
  Bytes index_value_of_key(std::size_t k, std::string_view key) const;
  // Every key's index value of a record.
  std::vector<std::optional<Bytes>> index_values(std::string_view record) const;

  bool operator==(const FileDefinition&) const = default;
};

}  // namespace qx::recman
