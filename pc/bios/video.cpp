// BIOS video: mode set, cursor shape and position, scrolling, mode query; the status port.
#include "pc/bios/video.h"

#include "pc/bios/bda.h"
#include "pc/machine.h"

namespace qx::pc {

namespace {
constexpr std::uint16_t kBlankCell = 0x0720;  // blank, light grey on black
constexpr int kRows = 25;
constexpr int kCols = 80;

bool is_mono(const Machine& m) {
  return ((m.memory.read16(bda::kSegment, bda::kEquipment) >> 4) & 3) == 3;
}

void set_mode(Machine& m, std::uint8_t mode) {
  bool mono = mode == 7;
  auto& mem = m.memory;
  std::uint16_t seg = mono ? bda::kMonoVideoSegment : bda::kColourVideoSegment;
  std::uint32_t bytes = mono ? 4096 : 4 * 4096;
  for (std::uint32_t i = 0; i < bytes; i += 2) mem.write16(FarPtr{seg, std::uint16_t(i)}, kBlankCell);
  mem.write8(FarPtr{bda::kSegment, bda::kVideoMode}, mode);
  mem.write16(bda::kSegment, bda::kColumns, kCols);
  mem.write16(bda::kSegment, bda::kPageSize, 4096);
  mem.write16(bda::kSegment, bda::kPageOffset, 0);
  for (int p = 0; p < 8; ++p) mem.write16(bda::kSegment, std::uint16_t(bda::kCursorPos + 2 * p), 0);
  // Start line in the high byte, end line in the low byte.
  mem.write16(bda::kSegment, bda::kCursorShape, mono ? 0x0B0C : 0x0607);
  mem.write8(FarPtr{bda::kSegment, bda::kActivePage}, 0);
  mem.write16(bda::kSegment, bda::kCrtcBase, mono ? 0x3B4 : 0x3D4);
  mem.write8(FarPtr{bda::kSegment, bda::kRows}, kRows - 1);
}
}  // namespace

void Video::reset(Machine& m, const Settings& s) {
  in_retrace_ = false;
  retrace_waits_ = 0;
  bool mono = s.adapter == Adapter::Monochrome;
  std::uint16_t equipment = 0x0021;  // a diskette drive and a maths-free 8086 board
  equipment |= mono ? 0x0030 : 0x0020;
  m.memory.write16(bda::kSegment, bda::kEquipment, equipment);
  set_mode(m, mono ? 7 : 3);
  for (std::uint16_t port : {std::uint16_t(0x3DA), std::uint16_t(0x3BA)})
    m.claim_port(port, [this](std::uint16_t) { return read_status(); });
  auto* self = this;
  FarPtr entry = m.allocate_rom_entry(16);
  m.install_native(entry, [self, &m](Registers& r) { self->int10(m, r); });
  m.set_vector(0x10, entry);
}

std::uint8_t Video::read_status() {
  // Alternate on every read, so that "wait while in retrace" and "wait until retrace" each
  // end after at most one more read; the count marks each retrace seen to begin.
  in_retrace_ = !in_retrace_;
  if (in_retrace_) ++retrace_waits_;
  return in_retrace_ ? bda::kRetraceBit : 0;
}

std::uint16_t Video::active_segment(const Machine& m) const {
  return is_mono(m) ? bda::kMonoVideoSegment : bda::kColourVideoSegment;
}

void Video::int10(Machine& m, Registers& r) {
  auto& mem = m.memory;
  switch (r.ah()) {
    case 0x00:
      set_mode(m, (r.al() & 0x7F) == 7 ? 7 : 3);
      break;
    case 0x01:
      mem.write16(bda::kSegment, bda::kCursorShape, r.cx);
      break;
    case 0x02:
      if (r.bh() < 8) mem.write16(bda::kSegment, std::uint16_t(bda::kCursorPos + 2 * r.bh()), r.dx);
      break;
    case 0x03:
      r.dx = r.bh() < 8 ? mem.read16(bda::kSegment, std::uint16_t(bda::kCursorPos + 2 * r.bh())) : 0;
      r.cx = mem.read16(bda::kSegment, bda::kCursorShape);
      break;
    case 0x06:
    case 0x07: {
      // Scroll the window (CH,CL)-(DH,DL) of the active page up (06h) or down (07h) by AL
      // lines, 0 = clear, filling with blanks in attribute BH.
      int top = r.ch(), left = r.cl(), bottom = std::min<int>(r.dh(), kRows - 1),
          right = std::min<int>(r.dl(), kCols - 1);
      if (top > bottom || left > right) break;
      int height = bottom - top + 1;
      int lines = r.al() == 0 || r.al() >= height ? height : r.al();
      std::uint16_t seg = active_segment(m);
      std::uint16_t page = mem.read8(FarPtr{bda::kSegment, bda::kActivePage}) & 3;
      auto cell = [&](int row, int col) {
        return FarPtr{seg, std::uint16_t(page * 4096 + row * 160 + col * 2)};
      };
      std::uint16_t blank = std::uint16_t((r.bh() << 8) | ' ');
      bool up = r.ah() == 0x06;
      for (int i = 0; i < height; ++i) {
        int row = up ? top + i : bottom - i;
        int src = up ? row + lines : row - lines;
        for (int col = left; col <= right; ++col) {
          bool inside = up ? src <= bottom : src >= top;
          mem.write16(cell(row, col), inside ? mem.read16(cell(src, col)) : blank);
        }
      }
      break;
    }
    case 0x0F:
      r.set_al(mem.read8(FarPtr{bda::kSegment, bda::kVideoMode}));
      r.set_ah(std::uint8_t(mem.read16(bda::kSegment, bda::kColumns)));
      r.set_bh(mem.read8(FarPtr{bda::kSegment, bda::kActivePage}));
      break;
    default:
      break;
  }
}

}  // namespace qx::pc
