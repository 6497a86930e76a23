// Screen dumps are outside input (files given to qx_screen): any bytes either read into a
// screen, which renders and dumps again to the same screen, or give std::invalid_argument.
//
// Input: a dump as it is when it begins "screen". Other bytes build a screen (flags, cursor,
// shape, then character and attribute pairs), dump it and patch the dump (a two-byte place, a
// length, the bytes), so that short inputs reach the rows of a dump, which is over 4 KB.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "pc/console/capture.h"

namespace {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool more() const { return at_ < size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::string bytes(std::size_t n) {
    n = std::min(n, size_ - at_);
    std::string out(reinterpret_cast<const char*>(data_) + at_, n);
    at_ += n;
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

std::string patched_dump(Input& in) {
  qx::pc::Screen screen;
  const std::uint8_t flags = in.byte();
  screen.monochrome = flags & 1;
  screen.cursor_row = 1 + in.byte() % (flags & 2 ? 256 : 25);
  screen.cursor_column = 1 + in.byte() % (flags & 2 ? 256 : 80);
  screen.cursor_shape = std::uint16_t(in.byte() | in.byte() << 8);
  const std::size_t cells = std::size_t(in.byte()) * 8;
  for (std::size_t i = 0; i < cells && i < screen.cells.size(); ++i)
    screen.cells[i] = {in.byte(), in.byte()};
  std::string dump = qx::pc::format_dump(screen);
  while (in.more()) {
    const std::size_t at = std::size_t(in.byte() | in.byte() << 8) % (dump.size() + 1);
    const std::string patch = in.bytes(in.byte() % 16);
    dump.replace(at, std::min(patch.size(), dump.size() - at), patch);
  }
  return dump;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Input in(data, size);
  const std::string dump = bytes.starts_with("screen") ? std::string(bytes) : patched_dump(in);
  qx::pc::Screen screen;
  try {
    screen = qx::pc::parse_dump(dump);
  } catch (const std::invalid_argument&) {
    return 0;
  }
  qx::pc::render_html(screen);
  qx::pc::render_text(screen);
  if (!(qx::pc::parse_dump(qx::pc::format_dump(screen)) == screen)) __builtin_trap();
  return 0;
}
