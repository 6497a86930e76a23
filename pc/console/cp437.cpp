// The CP437 glyph table and small UTF-8 helpers around it.
#include "pc/console/cp437.h"

#include <algorithm>
#include <cstdio>

namespace qx::pc {

namespace {

// Maps CP437 bytes to Unicode and back, and reads and writes UTF-8. kTable is built at compile
// time and serves both directions: glyphs() encodes it once for the fast path of cp437_utf8, and
// unicode_to_cp437 searches it. append_utf8 and decode_utf8 know nothing of the code page, and
// quote_bytes uses the decoder to tell printable text from bytes it must spell out.
constexpr std::array<char32_t, 256> kTable = [] {
  std::array<char32_t, 256> t{};
  constexpr char32_t kLow[32] = {
      0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00-07
      0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08-0F
      0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10-17
      0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18-1F
  };
  constexpr char32_t kHigh[128] = {
      0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80-87
      0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88-8F
      0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90-97
      0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98-9F
      0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0-A7
      0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8-AF
      0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0-B7
      0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8-BF
      0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0-C7
      0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8-CF
      0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0-D7
      0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8-DF
      0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0-E7
      0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8-EF
      0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0-F7
      0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8-FF
  };
  for (int i = 0; i < 32; ++i) t[i] = kLow[i];
  for (int i = 32; i < 127; ++i) t[i] = char32_t(i);
  // The ASCII loop stops at 7Eh, since 7Fh has a glyph of its own and does not stand for itself.
  t[0x7F] = 0x2302;
  for (int i = 0; i < 128; ++i) t[128 + i] = kHigh[i];
  return t;
}();

// The glyph bytes have no closing NUL, so length is needed to read them. Table entries lie below
// 10000h and take at most three of the four bytes.
struct Utf8Glyphs {
  char bytes[256][4];
  std::uint8_t length[256];
};

const Utf8Glyphs& glyphs() {
  // Built on the first call and kept until the program ends, so the views that cp437_utf8 hands
  // out stay valid.
  static const Utf8Glyphs g = [] {
    Utf8Glyphs out{};
    for (int i = 0; i < 256; ++i) {
      std::string s;
      append_utf8(s, kTable[i]);
      std::copy(s.begin(), s.end(), out.bytes[i]);
      out.length[i] = std::uint8_t(s.size());
    }
    return out;
  }();
  return g;
}

}  // namespace

const std::array<char32_t, 256>& cp437_table() {
  return kTable;
}

std::string_view cp437_utf8(std::uint8_t byte) {
  const auto& g = glyphs();
  return std::string_view(g.bytes[byte], g.length[byte]);
}

std::string cp437_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // char may be signed; the cast keeps bytes from 80h up as indexes 128 to 255.
  for (char c : bytes) out += cp437_utf8(std::uint8_t(c));
  return out;
}

std::optional<std::uint8_t> unicode_to_cp437(char32_t cp) {
  if (cp >= 0x20 && cp < 0x7F) return std::uint8_t(cp);
  // Starts at 1 so that NUL is never an answer. U+2588 gives DBh; a control character such as
  // U+000A is not in the table and gives nothing.
  for (int i = 1; i < 256; ++i)
    if (kTable[i] == cp) return std::uint8_t(i);
  return std::nullopt;
}

// Does not check cp: surrogates and values past 10FFFFh are the caller's to keep out. U+2588 takes
// the three-byte branch and becomes E2 96 88.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& pos) {
  if (pos >= text.size()) return std::nullopt;
  auto byte = [&](std::size_t i) { return std::uint8_t(text[i]); };
  std::uint8_t lead = byte(pos);
  int extra;
  char32_t cp;
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1, cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, cp = lead & 0x07;
  } else {
    // A continuation byte (80h-BFh) or F8h and above cannot begin a sequence.
    return std::nullopt;
  }
  // pos + extra is the sequence's last byte, so it must lie inside the text before the loop reads
  // that far.
  if (pos + extra >= text.size()) return std::nullopt;
  for (int i = 1; i <= extra; ++i) {
    std::uint8_t b = byte(pos + i);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  constexpr char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
  // kMin is the least value that needs this many bytes: C0 80 decodes to 0, below 80h, and is
  // refused as overlong.
  if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  pos += extra + 1;
  return cp;
}

std::string quote_bytes(std::string_view bytes) {
  std::string out;
  for (std::size_t pos = 0; pos < bytes.size();) {
    std::size_t start = pos;
    auto cp = decode_utf8(bytes, pos);
    if (cp && *cp >= 0x20 && *cp != 0x7F && !(*cp >= 0x80 && *cp < 0xA0)) {
      out.append(bytes.substr(start, pos - start));
      continue;
    }
    // A malformed sequence gives up one byte only, and decoding resumes at the next. A valid
    // control character keeps its whole length, so U+0085 comes out as \xC2\x85.
    if (!cp) pos = start + 1;
    for (std::size_t i = start; i < pos; ++i) {
      char hex[8];
      // Without the cast a signed char would widen to a negative int and print more than two
      // digits.
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(bytes[i]));
      out += hex;
    }
  }
  return out;
}

}  // namespace qx::pc
