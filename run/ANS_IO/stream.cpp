// Building and reading the data stream of an answer set.
#include "run/ANS_IO/stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "qx/number.h"

namespace qx::ans_io {

namespace {

constexpr std::size_t kValueBytes = 4;
constexpr std::size_t kOldNameBytes = 15;
constexpr long kMaxIndex = 999, kMaxQuestion = 9999;

// n in `width` digits with leading zeros (the groups are wide enough for every n stored).
void put_digits(std::string& out, long n, int width) {
  char buf[24];
  const int len = std::snprintf(buf, sizeof buf, "%0*ld", width, n);
  out.append(buf, std::size_t(len));
}
void overwrite_digits(std::string& out, std::size_t at, long n, int width) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%0*ld", width, n);
  out.replace(at, std::size_t(width), buf, std::size_t(width));
}

void blank_stored_blanks(std::string& text) {
  std::replace(text.begin(), text.end(), kStoredBlank, ' ');
}

// Reads the values section when the stream begins with one, handing each entry to `store` with
// the index it goes to, and returns the two bytes that follow it (or the stream's first two
// bytes when it has no values section); "" at the end of the stream.
template <class Store>
std::string read_values(StreamCursor& s, Store store) {
  if (!s.need(2)) return "";
  std::string tag = s.take(2);
  long count = 0;
  if (tag == "RB") {
    if (!s.number(3, count)) return "";
    for (long n = 0; n < count; ++n) {
      long index = 0;
      if (!s.number(3, index) || !s.need(kValueBytes)) return "";
      const std::string value = s.take(kValueBytes);
      if (index >= 1) store(index, value);
    }
  } else if (tag == "RA") {
    if (!s.number(2, count)) return "";
    for (long n = count; n >= 1; --n) {
      if (!s.need(kOldNameBytes + kValueBytes)) return "";
      s.take(kOldNameBytes);
      store(n, s.take(kValueBytes));
    }
  } else {
    return tag;
  }
  return s.need(2) ? s.take(2) : "";
}

// The answers section after its tag: each entry's question number and text go to `answer`,
// which returns true to stop there. False when the section ends without a stop.
template <class Answer>
bool read_answers(StreamCursor& s, Answer answer) {
  long count = 0;
  if (!s.number(4, count)) return false;
  for (; count > 0; --count) {
    long k = 0;
    std::string text;
    if (!s.number(4, k)) return false;
    const bool whole = s.text_to_zero(text);
    if (answer(k, text)) return true;
    if (!whole) return false;
  }
  return false;
}

}  // namespace

bool StreamCursor::need(std::size_t n) {
  while (bytes_.size() - at_ < n) {
    if (at_ > 0) {
      bytes_.erase(0, at_);
      at_ = 0;
    }
    if (!more_ || !more_(bytes_)) return false;
  }
  return true;
}

std::string StreamCursor::take(std::size_t n) {
  n = std::min(n, bytes_.size() - at_);
  std::string out = bytes_.substr(at_, n);
  at_ += n;
  return out;
}

bool StreamCursor::number(std::size_t digits, long& value) {
  if (!need(digits)) return false;
  // A damaged group such as "9E9" reads as a number no index reaches, never as an overflow.
  const double v = std::clamp(read_number(take(digits)), -1e9, 1e9);
  value = make_long(v);
  return true;
}

bool StreamCursor::text_to_zero(std::string& text) {
  text.clear();
  for (;;) {
    if (!need(1)) return false;
    const char* start = bytes_.data() + at_;
    const void* zero = std::memchr(start, 0, bytes_.size() - at_);
    if (zero != nullptr) {
      const std::size_t n = std::size_t(static_cast<const char*>(zero) - start);
      text.append(start, n);
      at_ += n + 1;
      return true;
    }
    text.append(start, bytes_.size() - at_);
    at_ = bytes_.size();
    // A text never grows past the longest one the language holds, whatever a damaged set says.
    if (text.size() > kMaxTextLength) {
      text.resize(kMaxTextLength);
      return false;
    }
  }
}

Int build_stream(const Array<Text>& answers, const Array<Int>& slots, const Array<Text>& values,
                 std::string& stream) {
  // Built in place: the counts go into their fixed-width groups once the entries are known.
  stream.clear();
  stream.reserve(kChunkBytes * kMaxRecords);
  stream += "RB000";
  long count = 0;
  for (long i = 1; i <= values.upper(); ++i) {
    const Text& v = values[i];
    if (v.empty()) continue;
    if (v.size() < kValueBytes) throw RuntimeError(err::kIllegalFunctionCall);
    float real;
    std::memcpy(&real, v.data(), sizeof real);
    if (!(real >= 1.0f)) continue;
    if (i > kMaxIndex) return kNumberTooLarge;
    put_digits(stream, i, 3);
    stream.append(v, 0, kValueBytes);
    ++count;
  }
  overwrite_digits(stream, 2, count, 3);

  const std::size_t answers_count_at = stream.size() + 2;
  stream += "AN0000";
  count = 0;
  for (long k = 1; k <= slots.upper(); ++k) {
    const Int j = slots[k];
    if (j <= 0) continue;
    const Text& text = answers[j];
    // A zero byte would end the text early on reading.
    if (text.size() > kMaxAnswerBytes || std::memchr(text.data(), 0, text.size()) != nullptr)
      return kAnswerNotStorable;
    if (k > kMaxQuestion) return kNumberTooLarge;
    put_digits(stream, k, 4);
    const std::size_t at = stream.size();
    stream += text;
    if (std::memchr(text.data(), kStoredBlank, text.size()) != nullptr)
      std::replace(stream.begin() + std::ptrdiff_t(at), stream.end(), kStoredBlank, ' ');
    stream += '\0';
    ++count;
  }
  overwrite_digits(stream, answers_count_at, count, 4);
  if (stream.size() > kChunkBytes * kMaxRecords) return kSetTooLarge;
  return 0;
}

void read_into_arrays(StreamCursor& s, Array<Text>& answers, const Array<Int>& slots,
                      Array<Text>& values) {
  for (long i = 1; i <= values.upper(); ++i) values[i] = Text(kValueBytes, '\0');
  const std::string tag =
      read_values(s, [&values](long index, const std::string& v) { values[index] = v; });
  if (tag != "AN") return;
  read_answers(s, [&](long k, std::string& text) {
    const Int j = slots[k];
    if (j > 0) {
      blank_stored_blanks(text);
      answers[j] = text;
    }
    return false;
  });
}

bool find_answer(StreamCursor& s, long question, std::string& text) {
  text.clear();
  if (read_values(s, [](long, const std::string&) {}) != "AN") return false;
  return read_answers(s, [&](long k, std::string& found) {
    if (k != question) return false;
    text = found;
    return true;
  });
}

}  // namespace qx::ans_io
