// File definitions: the create block read and written, the stat layout, and the key values
// cut out of records.
#include "recman/definition.h"

#include <algorithm>

namespace qx::recman {

namespace {
// Reads two bytes without a bounds check, so the caller must have checked the length. The casts
// stop a signed char from widening: 0x80 must not become 0xFF80.
std::uint16_t word(std::string_view b, std::size_t at) {
  return std::uint16_t(std::uint8_t(b[at]) | std::uint8_t(b[at + 1]) << 8);
}
void put_word(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = char(v & 0xFF);
  b[at + 1] = char(v >> 8);
}
void put_long(Bytes& b, std::size_t at, std::uint32_t v) {
  put_word(b, at, std::uint16_t(v));
  put_word(b, at + 2, std::uint16_t(v >> 16));
}

// Flags every segment of a key must share.
constexpr std::uint16_t kKeyWideFlags =
    key_flag::kDuplicates | key_flag::kModifiable | key_flag::kNull | key_flag::kAnySegmentNull;
// The low eleven bits, 0x0001 to 0x0400, are the ones key_flag names; parse refuses a segment with
// a higher bit set.
constexpr std::uint16_t kKnownKeyFlags = 0x07FF;

// Bytes past the end of the record count as zero, as they do in key_of, so a segment wholly beyond
// a short record is null only if its null value is 0.
bool all_null(std::string_view record, const KeySegment& s) {
  for (std::size_t i = 0; i < s.length; ++i) {
    std::size_t at = s.position - 1 + i;
    std::uint8_t b = at < record.size() ? std::uint8_t(record[at]) : 0;
    if (b != s.null_value) return false;
  }
  return true;
}

// Upper case must come before the complement: with both flags 'a' (0x61) becomes 0x41 and then
// 0xBE, the same as 'A'. After a complement the letters would no longer be in the range tested.
void turn(Bytes& value, std::size_t from, std::size_t n, std::uint16_t flags) {
  for (std::size_t i = from; i < from + n && i < value.size(); ++i) {
    auto b = std::uint8_t(value[i]);
    if ((flags & key_flag::kCaseInsensitive) && b >= 'a' && b <= 'z') b = std::uint8_t(b - 32);
    if (flags & key_flag::kDescending) b = std::uint8_t(0xFF - b);
    value[i] = char(b);
  }
}
}  // namespace

std::size_t Key::length() const {
  std::size_t n = 0;
  for (const auto& s : segments) n += s.length;
  return n;
}

// out is reset and then filled as the block is read, so after a failure it holds only a part of
// the definition.
Status FileDefinition::parse(std::string_view block, FileDefinition& out) {
  out = FileDefinition{};
  if (block.size() < kSpecBytes) return status::kDataBufferTooShort;
  out.record_length = word(block, 0);
  out.page_size = word(block, 2);
  std::uint16_t keys = word(block, 4);
  out.file_flags = word(block, 10);
  out.preallocation = word(block, 14);
  if (out.record_length == 0) return status::kRecordLength;
  if (out.page_size < 512 || out.page_size > 4096 || out.page_size % 512 != 0)
    return status::kPageSize;
  if (keys == 0 || keys > kMaxKeys) return status::kNumberOfKeys;
  std::size_t at = kSpecBytes;
  for (std::uint16_t k = 0; k < keys; ++k) {
    Key key;
    // Each pass takes one 16-byte spec, and kSegmented says that the next one belongs to the same
    // key. If the block's last spec has that flag, the next pass ends in kDataBufferTooShort.
    for (;;) {
      if (block.size() < at + kSpecBytes) return status::kDataBufferTooShort;
      KeySegment s;
      s.position = word(block, at);
      s.length = word(block, at + 2);
      s.flags = word(block, at + 4);
      s.type = std::uint8_t(block[at + 10]);
      s.null_value = std::uint8_t(block[at + 11]);
      at += kSpecBytes;
      if (s.length == 0) return status::kKeyLength;
      // Positions count from 1, so the last byte is position + length - 1: position 10 with length
      // 5 ends at 14. Keys must lie within record_length, in variable length files too.
      if (s.position == 0 || std::uint32_t(s.position) + s.length - 1 > out.record_length)
        return status::kKeyPosition;
      if (s.flags & ~kKnownKeyFlags) return status::kInconsistentKeyFlags;
      if (s.flags & key_flag::kAlternateCollating) return status::kInvalidCollating;
      if ((s.flags & key_flag::kExtendedType) && s.type != 0) return status::kKeyType;
      // Key::flags() looks at the first segment alone, so these flags have to be equal in all
      // segments.
      if (!key.segments.empty() &&
          (s.flags & kKeyWideFlags) != (key.segments.front().flags & kKeyWideFlags))
        return status::kInconsistentKeyFlags;
      s.flags &= ~key_flag::kSupplemental;  // only meaningful when a key is added later
      key.segments.push_back(s);
      if (key.length() > kMaxKeyBytes) return status::kKeyLength;
      if (!(s.flags & key_flag::kSegmented)) break;
    }
    out.keys.push_back(std::move(key));
  }
  return status::kOk;
}

Bytes FileDefinition::create_block() const {
  std::size_t segments = 0;
  for (const auto& k : keys) segments += k.segments.size();
  // The zero fill supplies the reserved fields and the record count, which are not written below.
  Bytes b(kSpecBytes * (1 + segments), '\0');
  put_word(b, 0, record_length);
  put_word(b, 2, page_size);
  put_word(b, 4, std::uint16_t(keys.size()));
  put_word(b, 10, file_flags);
  put_word(b, 14, preallocation);
  std::size_t at = kSpecBytes;
  for (std::size_t k = 0; k < keys.size(); ++k)
    for (const auto& s : keys[k].segments) {
      put_word(b, at, s.position);
      put_word(b, at + 2, s.length);
      put_word(b, at + 4, s.flags);
      b[at + 10] = char(s.type);
      b[at + 11] = char(s.null_value);
      // parse does not read this number; it groups segments by kSegmented alone.
      b[at + 14] = char(k);
      at += kSpecBytes;
    }
  return b;
}

Bytes FileDefinition::stat_block(std::uint32_t records,
                                 const std::vector<std::uint32_t>& unique) const {
  Bytes b = create_block();
  // create_block wrote the number of keys as a word here. The stat layout gives it one byte, which
  // is enough for kMaxKeys, 24.
  b[4] = char(keys.size());
  b[5] = 0;  // version byte
  put_long(b, 6, records);
  put_word(b, 14, 0);  // unused pages: the database grows as needed
  std::size_t at = kSpecBytes;
  for (std::size_t k = 0; k < keys.size(); ++k)
    for (std::size_t i = 0; i < keys[k].segments.size(); ++i, at += kSpecBytes)
      put_long(b, at + 6, k < unique.size() ? unique[k] : 0);
  return b;
}

Bytes FileDefinition::stored_form(std::string_view record) const {
  if (variable_length() && (file_flags & file_flag::kBlankTruncation)) {
    // The cut never goes into the fixed part: with record_length 10, "AB" and ten blanks keep 10
    // of their 12 bytes. A record of blanks only, where npos comes back, is also kept to
    // record_length.
    std::size_t end = record.find_last_not_of(' ');
    end = end == std::string_view::npos ? 0 : end + 1;
    record = record.substr(0, std::max<std::size_t>(end, record_length));
  }
  return Bytes(record);
}

Bytes FileDefinition::key_of(std::size_t k, std::string_view record) const {
  Bytes out;
  out.reserve(keys[k].length());
  for (const auto& s : keys[k].segments)
    for (std::size_t i = 0; i < s.length; ++i) {
      std::size_t at = s.position - 1 + i;
      out += at < record.size() ? record[at] : '\0';
    }
  return out;
}

Bytes FileDefinition::index_value_of_key(std::size_t k, std::string_view key) const {
  Bytes v(key);
  // A short key is filled with zeros and a long one cut before the turn, so in a descending
  // segment a missing byte ends up as 0xFF.
  v.resize(keys[k].length(), '\0');
  std::size_t from = 0;
  for (const auto& s : keys[k].segments) {
    if (s.flags & (key_flag::kDescending | key_flag::kCaseInsensitive))
      turn(v, from, s.length, s.flags);
    from += s.length;
  }
  return v;
}

std::optional<Bytes> FileDefinition::index_value(std::size_t k, std::string_view record) const {
  const Key& key = keys[k];
  if (key.flags() & (key_flag::kNull | key_flag::kAnySegmentNull)) {
    bool any = false, all = true;
    for (const auto& s : key.segments) {
      bool n = all_null(record, s);
      any = any || n;
      all = all && n;
    }
    // kAnySegmentNull decides when both flags are set. With one null segment of two, it leaves the
    // record out, while kNull alone keeps it in the index.
    if ((key.flags() & key_flag::kAnySegmentNull) ? any : all) return std::nullopt;
  }
  return index_value_of_key(k, key_of(k, record));
}

std::vector<std::optional<Bytes>> FileDefinition::index_values(std::string_view record) const {
  std::vector<std::optional<Bytes>> out;
  out.reserve(keys.size());
  for (std::size_t k = 0; k < keys.size(); ++k) out.push_back(index_value(k, record));
  return out;
}

}  // namespace qx::recman
