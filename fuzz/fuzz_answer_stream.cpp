// The reader of an answer set's data stream, on any bytes an answer file can hold: the input is
// cut into records of 493 stream bytes as a set's records bring them, and read into arrays of a
// few sizes and looked through for one answer. Indexes beyond the arrays are run-time error 9;
// anything else must end quietly, with no answer longer than a text can be.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "qx/values.h"
#include "run/ANS_IO/stream.h"

namespace {

qx::ans_io::StreamCursor records_of(const std::string& stream) {
  const std::size_t chunk = qx::ans_io::kChunkBytes;
  auto rest = std::make_shared<std::string>(stream.size() > chunk ? stream.substr(chunk) : "");
  return qx::ans_io::StreamCursor(stream.substr(0, chunk), [rest, chunk](std::string& out) {
    if (rest->empty()) return false;
    out += rest->substr(0, chunk);
    rest->erase(0, std::min(rest->size(), chunk));
    return true;
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string stream(reinterpret_cast<const char*>(data), size);
  for (long n : {1L, 30L, 400L}) {
    qx::Array<qx::Text> answers(1, n), values(1, n);
    qx::Array<qx::Int> slots(1, n);
    for (long k = 1; k <= n; ++k) slots[k] = qx::Int(k % 7 == 0 ? n + 1 : k);
    qx::ans_io::StreamCursor s = records_of(stream);
    try {
      qx::ans_io::read_into_arrays(s, answers, slots, values);
    } catch (const qx::RuntimeError& e) {
      if (e.number() != qx::err::kSubscriptOutOfRange) std::abort();
    }
    for (const qx::Text& a : answers)
      if (a.size() > qx::kMaxTextLength) std::abort();
    for (const qx::Text& v : values)
      if (v.size() != 4) std::abort();
  }
  std::string text;
  qx::ans_io::StreamCursor s = records_of(stream);
  if (qx::ans_io::find_answer(s, 12, text) && text.size() > qx::kMaxTextLength) std::abort();
  return 0;
}
