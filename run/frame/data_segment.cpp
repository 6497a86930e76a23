// The program's data segment and the buffers placed in it. The segment is one DOS block of 64 KB
// owned by the program; the placed buffers are kept in a table on the host side, first fit, so
// that the emulated memory holds nothing but the program's data.
#include "qx/data.h"

#include <algorithm>
#include <map>

#include "pc/machine.h"
#include "run/frame/module_state.h"

namespace qx::data {

namespace {

constexpr std::uint16_t kSegmentParagraphs = 0x1000;  // 64 KB
// Offset 0 is never handed out, so a zero address never names a buffer.
constexpr std::size_t kFirstOffset = 16;
constexpr std::size_t kSegmentBytes = 0x10000;
constexpr std::size_t kLargestBuffer = kSegmentBytes - kFirstOffset;

struct State {
  std::uint16_t segment = 0;                 // 0 until the run first needs it
  std::map<std::size_t, std::size_t> placed;  // offset to size
};
frame::ModuleState<State> state;

// A new number for every run, so a Buffer of an earlier run leaves this run's table alone.
std::uint64_t g_run = 0;
const bool g_run_counted = [] {
  pc::add_reset_hook([] { ++g_run; });
  return true;
}();

std::uint16_t as_offset(Int offset) { return static_cast<std::uint16_t>(offset); }

}  // namespace

std::uint16_t segment() {
  if (state->segment == 0) {
    pc::Registers r;
    r.set_ah(0x48);  // allocate memory
    r.bx = kSegmentParagraphs;
    pc::machine().interrupt(0x21, r);
    if (r.cf || r.ax == 0) throw RuntimeError(err::kOutOfMemory);
    state->segment = r.ax;
  }
  return state->segment;
}

Int place(std::size_t bytes) {
  if (bytes == 0 || bytes > kLargestBuffer) throw RuntimeError(err::kIllegalFunctionCall);
  const std::uint16_t seg = segment();
  auto& placed = state->placed;
  std::size_t at = kFirstOffset;
  for (const auto& [offset, size] : placed) {
    if (offset - at >= bytes) break;
    at = offset + size;
  }
  if (at + bytes > kSegmentBytes) throw RuntimeError(err::kOutOfMemory);
  placed.emplace(at, bytes);
  const Text zeros(bytes, '\0');
  pc::write_block(seg, static_cast<std::uint16_t>(at), zeros.data(), bytes);
  return static_cast<Int>(static_cast<std::uint16_t>(at));
}

void release(Int offset) { state->placed.erase(as_offset(offset)); }

void write(Int offset, const Text& bytes) {
  const std::uint16_t seg = segment();
  // Byte by byte past the segment's end, where the offset wraps to its start.
  const std::size_t straight = std::min(bytes.size(), kSegmentBytes - as_offset(offset));
  pc::write_block(seg, as_offset(offset), bytes.data(), straight);
  for (std::size_t i = straight; i < bytes.size(); ++i)
    pc::poke8(seg, static_cast<std::uint16_t>(as_offset(offset) + i), std::uint8_t(bytes[i]));
}

Text read(Int offset, std::size_t length) {
  const std::uint16_t seg = segment();
  Text out(length, '\0');
  const std::size_t straight = std::min(length, kSegmentBytes - as_offset(offset));
  pc::read_block(seg, as_offset(offset), out.data(), straight);
  for (std::size_t i = straight; i < length; ++i)
    out[i] = char(pc::peek8(seg, static_cast<std::uint16_t>(as_offset(offset) + i)));
  return out;
}

Buffer::Buffer(std::size_t bytes) : offset_(place(bytes)), size_(bytes), run_(g_run) {}

Buffer::~Buffer() {
  if (run_ == g_run) release(offset_);
}

void Buffer::write(const Text& bytes) const {
  data::write(offset_, bytes.size() <= size_ ? bytes : bytes.substr(0, size_));
}

}  // namespace qx::data
