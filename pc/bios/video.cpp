// BIOS video: mode set, cursor shape and position, active page, scrolling, character read and
// write, teletype output, mode query; the CRT status port.
#include "pc/bios/video.h"

#include <algorithm>

#include "pc/bios/bda.h"
#include "pc/bios/equipment.h"
#include "pc/machine.h"

namespace qx::pc {

namespace {
constexpr std::uint16_t kBlankCell = 0x0720;  // blank, light grey on black
constexpr std::uint16_t kColourCrtc = 0x3D4, kMonoCrtc = 0x3B4;
constexpr std::uint16_t kColourShape = 0x0607, kMonoShape = 0x0B0C;
constexpr std::uint8_t kVerticalRetraceBit = 0x08;
constexpr int kColourPages = 4;

std::uint8_t bda8(const Machine& m, std::uint16_t off) {
  return m.memory.read8(FarPtr{bda::kSegment, off});
}
std::uint16_t bda16(const Machine& m, std::uint16_t off) {
  return m.memory.read16(bda::kSegment, off);
}
void set_bda8(Machine& m, std::uint16_t off, std::uint8_t v) {
  m.memory.write8(FarPtr{bda::kSegment, off}, v);
}
void set_bda16(Machine& m, std::uint16_t off, std::uint16_t v) {
  m.memory.write16(bda::kSegment, off, v);
}

bool is_mono(const Machine& m) {
  return ((bda16(m, bda::kEquipment) >> 4) & 3) == 3;
}

int page_count(const Machine& m) {
  return is_mono(m) ? 1 : kColourPages;
}

std::uint16_t cursor_offset(std::uint8_t page) {
  return std::uint16_t(bda::kCursorPos + 2 * page);
}

// A cell of a page by its 0-based row and column.
FarPtr cell(const Machine& m, int page, int row, int column) {
  std::uint16_t seg = is_mono(m) ? bda::kMonoVideoSegment : bda::kColourVideoSegment;
  return FarPtr{seg,
                std::uint16_t(page * Video::kPageBytes + (row * Video::kColumns + column) * 2)};
}

void set_mode(Machine& m, std::uint8_t mode, bool clear) {
  bool mono = mode == 7;
  auto& mem = m.memory;
  std::uint16_t seg = mono ? bda::kMonoVideoSegment : bda::kColourVideoSegment;
  std::uint32_t bytes = std::uint32_t(mono ? 1 : kColourPages) * Video::kPageBytes;
  if (clear)
    for (std::uint32_t i = 0; i < bytes; i += 2)
      mem.write16(FarPtr{seg, std::uint16_t(i)}, kBlankCell);
  set_bda8(m, bda::kVideoMode, mode);
  set_bda16(m, bda::kColumns, Video::kColumns);
  set_bda16(m, bda::kPageSize, Video::kPageBytes);
  set_bda16(m, bda::kPageOffset, 0);
  for (std::uint8_t p = 0; p < 8; ++p) set_bda16(m, cursor_offset(p), 0);
  set_bda16(m, bda::kCursorShape, mono ? kMonoShape : kColourShape);
  set_bda8(m, bda::kActivePage, 0);
  set_bda16(m, bda::kCrtcBase, mono ? kMonoCrtc : kColourCrtc);
  set_bda8(m, bda::kRows, Video::kRows - 1);
}

// Moves the window (top,left)-(bottom,right) of a page up or down by lines (0: clears it) and
// fills the rows it uncovers with blanks in the attribute.
void scroll(Machine& m, int page, int top, int left, int bottom, int right, int lines,
            std::uint8_t attribute, bool up) {
  bottom = std::min(bottom, Video::kRows - 1);
  right = std::min(right, Video::kColumns - 1);
  if (top > bottom || left > right) return;
  int height = bottom - top + 1;
  if (lines == 0 || lines > height) lines = height;
  std::uint16_t blank = std::uint16_t((attribute << 8) | ' ');
  auto& mem = m.memory;
  for (int i = 0; i < height; ++i) {
    int row = up ? top + i : bottom - i;
    int src = up ? row + lines : row - lines;
    bool inside = up ? src <= bottom : src >= top;
    for (int col = left; col <= right; ++col)
      mem.write16(cell(m, page, row, col), inside ? mem.read16(cell(m, page, src, col)) : blank);
  }
}

void beep(Machine& m) {
  constexpr double kBeepHz = 896, kBeepTicks = 9;  // about half a second
  m.speaker.sound(m, kBeepHz, kBeepTicks);
}

// Teletype output of one character on a page: control characters BEL, BS, LF and CR act, any
// other character is written and the cursor moves on, wrapping and scrolling at the end.
void teletype(Machine& m, std::uint8_t page, std::uint8_t ch) {
  std::uint16_t pos = bda16(m, cursor_offset(page));
  int row = pos >> 8, col = pos & 0xFF;
  switch (ch) {
    case 0x07:
      beep(m);
      return;
    case 0x08:
      if (col > 0) --col;
      break;
    case 0x0A:
      ++row;
      break;
    case 0x0D:
      col = 0;
      break;
    default:
      if (row < Video::kRows && col < Video::kColumns) m.memory.write8(cell(m, page, row, col), ch);
      if (++col >= Video::kColumns) {
        col = 0;
        ++row;
      }
      break;
  }
  if (row >= Video::kRows) {
    // The new row takes the attribute of the cell the cursor is on.
    row = Video::kRows - 1;
    std::uint8_t attr =
        m.memory.read8(cell(m, page, row, std::min(col, Video::kColumns - 1)).linear() + 1);
    scroll(m, page, 0, 0, Video::kRows - 1, Video::kColumns - 1, 1, attr, true);
  }
  set_bda16(m, cursor_offset(page), std::uint16_t(row << 8 | col));
}

// Writes a character (and the attribute unless attribute < 0) count times from the cursor of
// a page, which does not move; the run stops at the end of the page.
void write_repeated(Machine& m, std::uint8_t page, std::uint8_t ch, int attribute, int count) {
  std::uint16_t pos = bda16(m, cursor_offset(page));
  int first = (pos >> 8) * Video::kColumns + (pos & 0xFF);
  int last = std::min(first + count, Video::kRows * Video::kColumns);
  for (int i = first; i < last; ++i) {
    FarPtr p = cell(m, page, i / Video::kColumns, i % Video::kColumns);
    m.memory.write8(p, ch);
    if (attribute >= 0) m.memory.write8(p.linear() + 1, std::uint8_t(attribute));
  }
}
}  // namespace

void Video::reset(Machine& m, const Settings& s) {
  in_retrace_ = true;
  retrace_waits_ = 0;
  install_equipment(m, s);
  set_mode(m, s.adapter == Adapter::Monochrome ? 7 : 3, true);
  for (std::uint16_t port : {std::uint16_t(kColourCrtc + bda::kStatusPortOffset),
                             std::uint16_t(kMonoCrtc + bda::kStatusPortOffset)})
    m.claim_port(port, [this](std::uint16_t) { return read_status(); });
  FarPtr entry = m.allocate_rom_entry(16);
  m.install_native(entry, [this, &m](Registers& r) { int10(m, r); });
  m.set_vector(0x10, entry);
}

std::uint8_t Video::read_status() {
  // Alternate on every read, so that "wait while in retrace" and "wait until retrace" each
  // end after at most one more read; the count marks each retrace seen to begin. The vertical
  // retrace bit goes with it, so that a wait for it ends as quickly.
  in_retrace_ = !in_retrace_;
  if (in_retrace_) ++retrace_waits_;
  return in_retrace_ ? bda::kRetraceBit | kVerticalRetraceBit : 0;
}

std::uint16_t Video::active_segment(const Machine& m) const {
  return is_mono(m) ? bda::kMonoVideoSegment : bda::kColourVideoSegment;
}

void Video::int10(Machine& m, Registers& r) {
  std::uint8_t page = r.bh();
  bool page_ok = page < page_count(m);
  switch (r.ah()) {
    case 0x00: {
      // The adapter decides what it can show: a monochrome one only mode 7, a colour one the
      // 80-column modes 2 and 3. Bit 7 of AL keeps video memory.
      std::uint8_t asked = r.al() & 0x7F;
      std::uint8_t mode = is_mono(m) ? 7 : asked == 2 ? 2 : 3;
      set_mode(m, mode, (r.al() & 0x80) == 0);
      break;
    }
    case 0x01:
      // CH: start line (bit 5 set hides the cursor), CL: end line.
      set_bda16(m, bda::kCursorShape, r.cx);
      break;
    case 0x02:
      if (page < 8) set_bda16(m, cursor_offset(page), r.dx);
      break;
    case 0x03:
      r.dx = page < 8 ? bda16(m, cursor_offset(page)) : 0;
      r.cx = bda16(m, bda::kCursorShape);
      break;
    case 0x05:
      if (r.al() < page_count(m)) {
        set_bda8(m, bda::kActivePage, r.al());
        set_bda16(m, bda::kPageOffset, std::uint16_t(r.al() * kPageBytes));
      }
      break;
    case 0x06:
    case 0x07:
      // The window (CH,CL)-(DH,DL) of the active page, up (06h) or down (07h) by AL lines,
      // 0 = clear, filling with blanks in attribute BH.
      scroll(m, bda8(m, bda::kActivePage), r.ch(), r.cl(), r.dh(), r.dl(), r.al(), r.bh(),
             r.ah() == 0x06);
      break;
    case 0x08: {
      if (!page_ok) break;
      std::uint16_t pos = bda16(m, cursor_offset(page));
      int row = std::min(pos >> 8, kRows - 1), col = std::min(pos & 0xFF, kColumns - 1);
      r.ax = m.memory.read16(cell(m, page, row, col));
      break;
    }
    case 0x09:
    case 0x0A:
      if (page_ok) write_repeated(m, page, r.al(), r.ah() == 0x09 ? r.bl() : -1, r.cx);
      break;
    case 0x0E:
      if (page_ok) teletype(m, page, r.al());
      break;
    case 0x0F:
      r.set_al(bda8(m, bda::kVideoMode));
      r.set_ah(std::uint8_t(bda16(m, bda::kColumns)));
      r.set_bh(bda8(m, bda::kActivePage));
      break;
    default:
      break;
  }
}

}  // namespace qx::pc
