// The data stream of an answer set: its "RB" values section (or the older "RA" form, read only)
// and its "AN" answers section, built from the caller's arrays and read back into them. The
// stream is read as the reader needs bytes, so a set's later records are fetched only when the
// stream reaches them.
#pragma once

#include <functional>
#include <string>

#include "qx/values.h"

namespace qx::ans_io {

inline constexpr std::size_t kChunkBytes = 493;   // stream bytes per record
inline constexpr int kMaxRecords = 255;          // sequence numbers keep key order up to 255
inline constexpr std::size_t kMaxAnswerBytes = 501;
inline constexpr char kStoredBlank = char(250);  // stored and read as a blank

// This routine's own refusals of a save.
inline constexpr Int kAnswerNotStorable = 301;
inline constexpr Int kSetTooLarge = 302;
inline constexpr Int kNumberTooLarge = 303;

// Builds the stream of the arrays; 0, or the refusal status when the arrays cannot be stored
// whole. Indexes beyond the arrays are run-time error 9, a value shorter than 4 bytes (and not
// empty) error 5. The arrays are not changed.
Int build_stream(const Array<Text>& answers, const Array<Int>& slots, const Array<Text>& values,
                 std::string& stream);

// The bytes of a stream as they arrive. `more` appends the next record's stream bytes and
// answers true, or answers false when the set has no further record.
class StreamCursor {
 public:
  using More = std::function<bool(std::string&)>;
  StreamCursor(std::string first, More more) : bytes_(std::move(first)), more_(std::move(more)) {}

  // True when n more bytes are there (fetching records as needed).
  bool need(std::size_t n);
  std::string take(std::size_t n);
  // A digit group read as a whole number (blanks read as 0); false at the end of the stream.
  bool number(std::size_t digits, long& value);
  // The bytes up to the next zero byte, which is taken too; false when the stream ends first
  // (the bytes up to its end are then in text).
  bool text_to_zero(std::string& text);

 private:
  std::string bytes_;
  std::size_t at_ = 0;
  More more_;
};

// Reads a stream into the arrays: every value from 1 to the upper bound first becomes four zero
// bytes; answers the stream does not mention keep their texts.
void read_into_arrays(StreamCursor& stream, Array<Text>& answers, const Array<Int>& slots,
                      Array<Text>& values);

// Looks for question `question` in the answers section, skipping the values; true and its text
// (character 250 left as it is) when found.
bool find_answer(StreamCursor& stream, long question, std::string& text);

}  // namespace qx::ans_io
