// Terminal input from arbitrary bytes: the decoder never crashes, never holds more than one
// sequence's worth of bytes, and gives the same keys however the bytes are cut into reads that
// arrive together.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "pc/console/term_input.h"

namespace {

using qx::pc::term::InputDecoder;
using qx::pc::term::InputEvent;

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t cut = data[0] % (size + 1);
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  cut = cut > bytes.size() ? bytes.size() : cut;

  std::vector<InputEvent> whole, split, single;
  InputDecoder a, b, c;
  a.feed(bytes, 0, whole);
  b.feed(bytes.substr(0, cut), 0, split);
  b.feed(bytes.substr(cut), 0, split);
  for (char ch : bytes) c.feed(std::string_view(&ch, 1), 0, single);
  for (InputDecoder* d : {&a, &b, &c}) {
    d->expire(1000, d == &a ? whole : d == &b ? split : single);
    check(!d->deadline_ms());  // nothing is left waiting once the wait is over
  }
  check(whole == split);
  check(whole == single);
  return 0;
}
