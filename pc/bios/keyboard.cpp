// BIOS keyboard: the 16-word ring buffer at 0040:001E, key read and peek with and without the
// enhanced-keyboard translation, and the shift state.
#include "pc/bios/keyboard.h"

#include "pc/bios/bda.h"
#include "pc/machine.h"

namespace qx::pc {

namespace {
std::uint16_t head(const Machine& m) { return m.memory.read16(bda::kSegment, bda::kKbdHead); }
std::uint16_t tail(const Machine& m) { return m.memory.read16(bda::kSegment, bda::kKbdTail); }
std::uint16_t next(std::uint16_t p) {
  p += 2;
  return p >= bda::kKbdBufferEnd ? bda::kKbdBuffer : p;
}

// The standard services (00h/01h) report grey keys as the plain ones and drop keys that only
// an enhanced keyboard has; 10h/11h give the words as they are.
bool translate(std::uint16_t& word) {
  std::uint8_t scan = word >> 8, ch = word & 0xFF;
  if (word == 0) return true;  // Ctrl+Break
  if (scan == 0xE0) {          // grey Enter and grey /
    word = std::uint16_t((scan == 0xE0 && (ch == 0x0D || ch == 0x0A) ? 0x1C : 0x35) << 8 | ch);
    return true;
  }
  if (scan > 0x84 || ch == 0xF0) return false;
  if (ch == 0xE0 && scan != 0) word = std::uint16_t(scan << 8);
  return true;
}
}  // namespace

void Keyboard::reset(Machine& m, const Settings& s) {
  auto& mem = m.memory;
  mem.write16(bda::kSegment, bda::kKbdHead, bda::kKbdBuffer);
  mem.write16(bda::kSegment, bda::kKbdTail, bda::kKbdBuffer);
  mem.write16(bda::kSegment, bda::kKbdBufferStart, bda::kKbdBuffer);
  mem.write16(bda::kSegment, bda::kKbdBufferStop, bda::kKbdBufferEnd);
  mem.write8(FarPtr{bda::kSegment, bda::kKbdFlags3}, s.enhanced_keyboard ? 0x10 : 0x00);
  FarPtr entry = m.allocate_rom_entry(16);
  m.install_native(entry, [this, &m](Registers& r) { int16(m, r); });
  m.set_vector(0x16, entry);
}

bool Keyboard::buffer_empty(const Machine& m) const { return head(m) == tail(m); }

bool Keyboard::push_key(Machine& m, std::uint16_t word, std::uint8_t shift) {
  auto& mem = m.memory;
  mem.write8(FarPtr{bda::kSegment, bda::kShiftFlags1}, shift);
  if (word == 0) {
    mem.write16(bda::kSegment, bda::kKbdHead, bda::kKbdBuffer);
    mem.write16(bda::kSegment, bda::kKbdTail, bda::kKbdBuffer);
    mem.write8(FarPtr{bda::kSegment, bda::kBreakFlag}, 0x80);
  }
  std::uint16_t t = tail(m);
  if (next(t) == head(m)) return false;
  mem.write16(bda::kSegment, t, word);
  mem.write16(bda::kSegment, bda::kKbdTail, next(t));
  return true;
}

void Keyboard::int16(Machine& m, Registers& r) {
  auto& mem = m.memory;
  std::uint8_t fn = r.ah();
  bool enhanced = fn == 0x10 || fn == 0x11;
  switch (fn) {
    case 0x00:
    case 0x10:
      for (;;) {
        while (buffer_empty(m)) m.wait_for_key();
        std::uint16_t h = head(m);
        std::uint16_t word = mem.read16(bda::kSegment, h);
        mem.write16(bda::kSegment, bda::kKbdHead, next(h));
        if (enhanced || translate(word)) {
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
        if (enhanced || translate(word)) {
          r.ax = word;
          r.zf = false;
          return;
        }
        mem.write16(bda::kSegment, bda::kKbdHead, next(h));  // an enhanced-only key: skipped
      }
    case 0x02:
      r.set_al(mem.read8(FarPtr{bda::kSegment, bda::kShiftFlags1}));
      break;
    case 0x05:
      r.set_al(push_key(m, r.cx, mem.read8(FarPtr{bda::kSegment, bda::kShiftFlags1})) ? 0 : 1);
      break;
    case 0x12:
      r.set_al(mem.read8(FarPtr{bda::kSegment, bda::kShiftFlags1}));
      r.set_ah(mem.read8(FarPtr{bda::kSegment, bda::kShiftFlags2}));
      break;
    default:
      break;
  }
}

}  // namespace qx::pc
