// The web console's message encoders and the reader of the page's messages.
#include "pc/console/web/protocol.h"

#include <algorithm>
#include <cmath>

namespace qx::pc::web {

namespace {

// Turns frames, fonts, tones, status text and drive lists into byte strings, and the page's bytes
// into a ClientMessage. encode_screen compares the last frame with the new one and writes the
// changed cells in runs; apply_screen puts them back into a frame by the same layout, so a change
// to one must be made in the other. No state is kept between calls: the caller remembers which
// frame a page has.
constexpr std::size_t kHeader = 8;
constexpr std::uint8_t kFlagMono = 1, kFlagWhole = 2;

void put16(std::string& out, unsigned v) {
  out += char(v & 0xFF);
  out += char((v >> 8) & 0xFF);
}

// Zero, negative and NaN values all fail v > 0 and become 0. Larger values stop at 65535, since
// converting an out-of-range double to an integer is undefined.
std::uint16_t clamp16(double v) {
  if (!(v > 0)) return 0;
  return std::uint16_t(std::min(v, 65535.0));
}

}  // namespace

std::string encode_screen(const Frame* before, const Frame& now) {
  bool whole = before == nullptr || before->monochrome != now.monochrome;
  if (!whole && *before == now) return {};
  std::string out;
  out += 'S';
  out += char((now.monochrome ? kFlagMono : 0) | (whole ? kFlagWhole : 0));
  out += char(now.cursor_row);
  out += char(now.cursor_column);
  out += char(now.cursor_start);
  out += char(now.cursor_end);
  out += char(now.shift1);
  out += char(now.shift2);
  auto differs = [&](int i) { return whole || before->cells[std::size_t(i)] != now.cells[std::size_t(i)]; };
  int i = 0;
  while (i < kCells) {
    if (!differs(i)) {
      ++i;
      continue;
    }
    // A run ends at the second unchanged cell in a row, or after 255 cells.
    int end = i + 1;
    // A run header takes 3 bytes and a cell 2, so carrying one unchanged cell is cheaper than
    // starting a new run. With cells 10, 11, 13 and 16 changed, the first run covers 10 to 13
    // (count 4) and the next starts at 16.
    while (end < kCells && end - i < 255) {
      if (differs(end)) {
        ++end;
      } else if (end + 1 < kCells && end + 1 - i < 255 && differs(end + 1)) {
        end += 2;
      } else {
        break;
      }
    }
    put16(out, unsigned(i));
    out += char(end - i);
    for (int k = i; k < end; ++k) {
      out += char(now.cells[std::size_t(k)] & 0xFF);
      out += char(now.cells[std::size_t(k)] >> 8);
    }
    i = end;
  }
  return out;
}

bool apply_screen(Frame& f, std::string_view m) {
  if (m.size() < kHeader || m[0] != 'S') return false;
  auto byte = [&](std::size_t at) { return std::uint8_t(m[at]); };
  f.monochrome = byte(1) & kFlagMono;
  f.cursor_row = byte(2);
  f.cursor_column = byte(3);
  f.cursor_start = byte(4);
  f.cursor_end = byte(5);
  f.shift1 = byte(6);
  f.shift2 = byte(7);
  std::size_t at = kHeader;
  while (at < m.size()) {
    if (m.size() - at < 3) return false;
    std::size_t first = byte(at) | std::size_t(byte(at + 1)) << 8, count = byte(at + 2);
    at += 3;
    // The run must end within the 2000 cells and have two bytes present for each cell, so that the
    // loop below can index without checks. Runs before a bad one have already been written to f.
    if (first + count > std::size_t(kCells) || (m.size() - at) / 2 < count) return false;
    for (std::size_t k = 0; k < count; ++k, at += 2)
      f.cells[first + k] = std::uint16_t(byte(at) | byte(at + 1) << 8);
  }
  return true;
}

std::string encode_fonts(const std::vector<std::uint8_t>& colour,
                         const std::vector<std::uint8_t>& mono) {
  std::string out = "F";
  out += char(colour.size() / 256);
  out.append(colour.begin(), colour.end());
  out += char(mono.size() / 256);
  out.append(mono.begin(), mono.end());
  return out;
}

std::string encode_tone(double frequency_hz, double seconds) {
  std::string out = "T";
  put16(out, clamp16(std::round(frequency_hz)));
  // In milliseconds: 0.25 s is sent as 250, and a tone longer than 65.535 s as 65535.
  put16(out, clamp16(std::round(seconds * 1000)));
  return out;
}

std::string encode_message(std::string_view utf8) {
  return "M" + std::string(utf8);
}

std::string encode_drives(const std::vector<std::pair<char, int>>& drives) {
  std::string out = "D";
  for (auto [letter, count] : drives) {
    out += letter;
    out += char(std::clamp(count, 0, 255));
  }
  return out;
}

std::optional<ClientMessage> parse_client_message(std::string_view b) {
  if (b.empty()) return std::nullopt;
  ClientMessage m;
  switch (b[0]) {
    case 'd':
    case 'u': {
      if (b.size() != 3) return std::nullopt;
      std::uint8_t code = std::uint8_t(b[1]), prefix = std::uint8_t(b[2]);
      // These ranges keep prefix * 128 + code within the 384 held flags of PcKeyboard; the highest
      // pair, 2 and 7Fh, gives 383.
      if (code == 0 || code >= 0x80 || prefix > 2) return std::nullopt;
      m.kind = b[0] == 'd' ? ClientMessage::Kind::KeyDown : ClientMessage::Kind::KeyUp;
      m.key = ScanKey{code, prefix};
      return m;
    }
    case 'r':
      if (b.size() != 1) return std::nullopt;
      m.kind = ClientMessage::Kind::ReleaseAll;
      return m;
    case 'w':
      if (b.size() != 2 || b[1] < 'A' || b[1] > 'Z') return std::nullopt;
      m.kind = ClientMessage::Kind::Swap;
      m.drive = b[1];
      return m;
    default:
      return std::nullopt;
  }
}

}  // namespace qx::pc::web
