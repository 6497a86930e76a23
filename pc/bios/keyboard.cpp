// BIOS keyboard: the 16-word ring buffer at 0040:001E, key read and peek with and without the
// enhanced-keyboard translation, and the shift state.
#include "pc/bios/keyboard.h"

#include "pc/bios/bda.h"
#include "pc/bios/keys.h"
#include "pc/machine.h"

namespace qx::pc {

namespace {
// Shift flags 2 (0040:0018): left Ctrl and left Alt held.
constexpr std::uint8_t kFlags2LeftCtrl = 0x01, kFlags2LeftAlt = 0x02, kFlags2SysReq = 0x04;
// Keyboard flags 3 (0040:0096): right Ctrl and right Alt held, enhanced keyboard.
constexpr std::uint8_t kFlags3RightCtrl = 0x04, kFlags3RightAlt = 0x08, kFlags3Enhanced = 0x10;
constexpr std::uint8_t kLedAcknowledged = 0x10;  // 0040:0097
constexpr std::uint16_t kLedFlags = 0x97;
constexpr std::uint8_t kBreakSeen = 0x80;

std::uint8_t bda8(const Machine& m, std::uint16_t off) {
  return m.memory.read8(FarPtr{bda::kSegment, off});
}
std::uint16_t head(const Machine& m) {
  return m.memory.read16(bda::kSegment, bda::kKbdHead);
}
std::uint16_t tail(const Machine& m) {
  return m.memory.read16(bda::kSegment, bda::kKbdTail);
}
// The ring's bounds as 0040:0080 and 0040:0082 give them (a program may move the buffer
// within segment 40h); bounds that make no ring fall back to the standard 16 words.
struct Ring {
  std::uint16_t start, end;
};
Ring ring(const Machine& m) {
  std::uint16_t start = m.memory.read16(bda::kSegment, bda::kKbdBufferStart);
  std::uint16_t end = m.memory.read16(bda::kSegment, bda::kKbdBufferStop);
  if (start >= end || end - start < 4 || (end - start) % 2 != 0)
    return Ring{bda::kKbdBuffer, bda::kKbdBufferEnd};
  return Ring{start, end};
}
std::uint16_t next(const Machine& m, std::uint16_t p) {
  Ring r = ring(m);
  p = std::uint16_t(p + 2);
  return p >= r.end || p < r.start ? r.start : p;
}
}  // namespace

bool standard_key_word(std::uint16_t& word) {
  std::uint8_t scan = word >> 8, ch = word & 0xFF;
  if (scan == 0xE0) {  // grey Enter and grey / carry E0h as their scan code
    word = std::uint16_t((ch == 0x0D || ch == 0x0A ? 0x1C00 : 0x3500) | ch);
    return true;
  }
  if (scan == 0) return true;  // Ctrl+Break, and characters composed with Alt on the keypad
  if (scan > 0x84 || ch == keys::kEnhancedOnlyChar) return false;
  if (ch == keys::kGreyChar) word = std::uint16_t(scan << 8);
  return true;
}

std::uint16_t enhanced_key_word(std::uint16_t word) {
  if ((word & 0xFF) == keys::kEnhancedOnlyChar && (word >> 8) != 0) return word & 0xFF00;
  return word;
}

void Keyboard::reset(Machine& m, const Settings& s) {
  auto& mem = m.memory;
  mem.write16(bda::kSegment, bda::kKbdHead, bda::kKbdBuffer);
  mem.write16(bda::kSegment, bda::kKbdTail, bda::kKbdBuffer);
  mem.write16(bda::kSegment, bda::kKbdBufferStart, bda::kKbdBuffer);
  mem.write16(bda::kSegment, bda::kKbdBufferStop, bda::kKbdBufferEnd);
  mem.write8(FarPtr{bda::kSegment, bda::kKbdFlags3}, s.enhanced_keyboard ? kFlags3Enhanced : 0);
  mem.write8(FarPtr{bda::kSegment, kLedFlags}, kLedAcknowledged);
  FarPtr entry = m.allocate_rom_entry(16);
  m.install_native(entry, [this, &m](Registers& r) { int16(m, r); });
  m.set_vector(0x16, entry);
  // The BIOS's Ctrl+Break hook does nothing until DOS or a program takes it.
  m.set_vector(0x1B, m.allocate_rom_entry(16));
}

bool Keyboard::buffer_empty(const Machine& m) const {
  return head(m) == tail(m);
}

bool Keyboard::push_key(Machine& m, std::uint16_t word, std::uint8_t shift) {
  auto& mem = m.memory;
  // A key brings its Shift, Ctrl and Alt; the lock and Insert bits (4 to 7) that a program may
  // have set stay, since no console sees those keys toggle.
  constexpr std::uint8_t kHeldBits = 0x0F;
  std::uint8_t locks = bda8(m, bda::kShiftFlags1) & std::uint8_t(~kHeldBits);
  mem.write8(FarPtr{bda::kSegment, bda::kShiftFlags1}, std::uint8_t(shift | locks));
  // The consoles hold the left-hand Ctrl and Alt.
  std::uint8_t flags2 = bda8(m, bda::kShiftFlags2) & ~(kFlags2LeftCtrl | kFlags2LeftAlt);
  if (shift & keys::kShiftStateCtrl) flags2 |= kFlags2LeftCtrl;
  if (shift & keys::kShiftStateAlt) flags2 |= kFlags2LeftAlt;
  mem.write8(FarPtr{bda::kSegment, bda::kShiftFlags2}, flags2);
  if (word == keys::kCtrlBreakWord) {
    std::uint16_t start = ring(m).start;
    mem.write16(bda::kSegment, bda::kKbdHead, start);
    mem.write16(bda::kSegment, bda::kKbdTail, start);
    mem.write8(FarPtr{bda::kSegment, bda::kBreakFlag}, kBreakSeen);
    Registers r;
    m.interrupt(0x1B, r);
  }
  return store(m, word);
}

bool Keyboard::store(Machine& m, std::uint16_t word) {
  std::uint16_t t = tail(m);
  if (next(m, t) == head(m)) return false;
  m.memory.write16(bda::kSegment, t, word);
  m.memory.write16(bda::kSegment, bda::kKbdTail, next(m, t));
  return true;
}

void Keyboard::int16(Machine& m, Registers& r) {
  auto& mem = m.memory;
  m.clock.update_bios_data(m);
  std::uint8_t fn = r.ah();
  bool enhanced = fn == 0x10 || fn == 0x11;
  // The word a read gives for the key at the head, or false for one it skips.
  auto deliver = [enhanced](std::uint16_t& word) {
    if (enhanced) {
      word = enhanced_key_word(word);
      return true;
    }
    return standard_key_word(word);
  };
  switch (fn) {
    case 0x00:
    case 0x10:
      for (;;) {
        while (buffer_empty(m)) m.wait_for_key();
        std::uint16_t h = head(m);
        std::uint16_t word = mem.read16(bda::kSegment, h);
        mem.write16(bda::kSegment, bda::kKbdHead, next(m, h));
        if (deliver(word)) {
          r.ax = word;
          return;
        }
      }
    case 0x01:
    case 0x11:
      for (;;) {
        if (buffer_empty(m)) {
          m.idle_poll();
          if (buffer_empty(m)) {
            r.zf = true;
            return;
          }
        }
        std::uint16_t h = head(m);
        std::uint16_t word = mem.read16(bda::kSegment, h);
        if (deliver(word)) {
          r.ax = word;
          r.zf = false;
          return;
        }
        mem.write16(bda::kSegment, bda::kKbdHead, next(m, h));  // an enhanced-only key: skipped
      }
    case 0x02:
      r.set_al(bda8(m, bda::kShiftFlags1));
      break;
    case 0x05:
      r.set_al(store(m, r.cx) ? 0 : 1);
      break;
    case 0x12: {
      // AH: b0 left Ctrl, b1 left Alt, b2 right Ctrl, b3 right Alt, b4-b6 Scroll, Num and Caps
      // Lock held, b7 SysReq held.
      std::uint8_t f2 = bda8(m, bda::kShiftFlags2), f3 = bda8(m, bda::kKbdFlags3);
      r.set_al(bda8(m, bda::kShiftFlags1));
      r.set_ah(std::uint8_t((f2 & (kFlags2LeftCtrl | kFlags2LeftAlt)) |
                            (f3 & (kFlags3RightCtrl | kFlags3RightAlt)) | (f2 & 0x70) |
                            (f2 & kFlags2SysReq ? 0x80 : 0)));
      break;
    }
    default:
      break;
  }
}

}  // namespace qx::pc
