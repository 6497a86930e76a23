// The window store routines: prepare a store, save a screen rectangle into a slot (with a
// frame drawn over it), restore it, release a slot's bytes, and draw a frame alone.
#include "run/USUBS/windows_store.h"

#include <algorithm>
#include <cstring>

#include "qx/routines/windows.h"
#include "run/frame/export.h"
#include "run/screen/video.h"

namespace qx {

namespace windows {
namespace {

using screen::read16;
using screen::write16;

// The two frame styles of the store: single lines for 1, double for any other nonzero style.
struct FrameChars {
  std::uint8_t top_left, top_right, bottom_left, bottom_right, horizontal, vertical;
};
constexpr FrameChars kSingle{218, 191, 192, 217, 196, 179};
constexpr FrameChars kDouble{201, 187, 200, 188, 205, 186};

class Store {
 public:
  // The header words are read in place when the whole segment lies below 1 MiB (every store but
  // one at the very top of memory); their offsets are even, so a word never wraps the segment.
  explicit Store(std::uint16_t segment)
      : segment_(segment), bytes_(screen::contiguous(segment, 0, 0x10000)) {}

  std::uint16_t capacity() const { return word(0); }
  std::uint16_t slots() const { return word(2); }
  std::uint16_t offset(int k) const { return word(std::uint16_t(4 * k)); }
  std::uint16_t length(int k) const { return word(std::uint16_t(4 * k + 2)); }
  void set_offset(int k, long v) { set_word(std::uint16_t(4 * k), std::uint16_t(v)); }
  void set_length(int k, long v) { set_word(std::uint16_t(4 * k + 2), std::uint16_t(v)); }

  void prepare(std::uint16_t capacity, std::uint16_t slots) {
    write16(segment_, 0, capacity);
    write16(segment_, 2, slots);
    for (int k = 1; k <= slots; ++k) {
      set_offset(k, 0);
      set_length(k, 0);
    }
    set_offset(1, 4 + 4u * slots);
  }

  // Moves a slot's data by `by` bytes (up when positive) within the store's segment.
  void move(int k, int by) {
    std::uint16_t from = offset(k), n = length(k);
    std::uint16_t to = std::uint16_t(from + by);
    if (n == 0) return set_offset(k, to);  // an emptied slot moves by its offset alone
    std::uint8_t* src = screen::contiguous(segment_, from, n);
    std::uint8_t* dst = screen::contiguous(segment_, to, n);
    if (src && dst) {
      std::memmove(dst, src, n);
    } else if (by > 0) {
      for (int i = n - 1; i >= 0; --i) copy_byte(from + i, to + i);
    } else {
      for (int i = 0; i < n; ++i) copy_byte(from + i, to + i);
    }
    set_offset(k, to);
  }

  std::uint16_t segment() const { return segment_; }

 private:
  void copy_byte(int from, int to) {
    screen::write8(segment_, std::uint16_t(to), screen::read8(segment_, std::uint16_t(from)));
  }
  std::uint16_t word(std::uint16_t at) const {
    return bytes_ ? std::uint16_t(bytes_[at] | bytes_[at + 1] << 8) : read16(segment_, at);
  }
  void set_word(std::uint16_t at, std::uint16_t v) {
    if (!bytes_) return write16(segment_, at, v);
    bytes_[at] = std::uint8_t(v);
    bytes_[at + 1] = std::uint8_t(v >> 8);
  }
  std::uint16_t segment_;
  std::uint8_t* bytes_;
};

struct Rect {
  int page, top, left, bottom, right;
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
};

enum class Direction { kToSlot, kToScreen };

// Copies the rectangle between the screen and slot data at `data`, row by row from the top,
// each row left to right as cell words, with one retrace wait per cell when it applies.
void copy_rect(const Rect& r, std::uint16_t store, std::uint16_t data, Direction dir) {
  const std::uint16_t video = screen::video_segment();
  const bool wait = screen::copies_wait();
  const std::uint32_t row_bytes = 2u * r.width();
  // A run of bytes on both sides that lies one after another: one memcpy. False otherwise.
  auto copy_run = [&](std::uint16_t at_screen, std::uint16_t at_slot, std::uint32_t n) {
    std::uint8_t* on_screen = screen::contiguous(video, at_screen, n);
    std::uint8_t* in_slot = screen::contiguous(store, at_slot, n);
    if (wait || !on_screen || !in_slot) return false;
    if (dir == Direction::kToSlot)
      std::memcpy(in_slot, on_screen, n);
    else
      std::memcpy(on_screen, in_slot, n);
    return true;
  };
  // Whole screen rows lie one after another in video memory.
  if (r.width() == screen::kColumns &&
      copy_run(screen::cell_offset(r.page, r.top, r.left), data, row_bytes * r.height()))
    return;
  screen::Retrace retrace;
  for (int row = r.top; row <= r.bottom; ++row, data = std::uint16_t(data + row_bytes)) {
    const std::uint16_t cell = screen::cell_offset(r.page, row, r.left);
    if (copy_run(cell, data, row_bytes)) continue;
    for (int i = 0; i < r.width(); ++i) {
      auto at_screen = std::uint16_t(cell + 2 * i), at_slot = std::uint16_t(data + 2 * i);
      // The video access, a read as much as a write, falls inside the retrace.
      if (wait) retrace.begin();
      if (dir == Direction::kToSlot)
        write16(store, at_slot, read16(video, at_screen));
      else
        write16(video, at_screen, read16(store, at_slot));
      if (wait) retrace.end();
    }
  }
}

// Draws the frame on the rectangle's border. Corners go without the retrace wait; each cell
// of the four lines waits when the wait is on and the segment is B800h.
void draw_frame(const Rect& r, int style, std::uint8_t attribute) {
  if (r.width() < 2 || r.height() < 2) return;
  const FrameChars& f = style == 1 ? kSingle : kDouble;
  const std::uint16_t video = screen::video_segment();
  const bool wait = screen::frames_wait();
  screen::Retrace retrace;
  auto cell = [&](std::uint8_t ch) { return std::uint16_t(ch | (attribute << 8)); };
  auto corner = [&](int row, int column, std::uint8_t ch) {
    write16(video, screen::cell_offset(r.page, row, column), cell(ch));
  };
  auto line = [&](int row, int column, std::uint8_t ch) {
    screen::put_cell(video, screen::cell_offset(r.page, row, column), cell(ch), wait, retrace);
  };
  corner(r.top, r.left, f.top_left);
  for (int c = r.left + 1; c < r.right; ++c) line(r.top, c, f.horizontal);
  corner(r.top, r.right, f.top_right);
  for (int row = r.top + 1; row < r.bottom; ++row) line(row, r.left, f.vertical);
  for (int row = r.top + 1; row < r.bottom; ++row) line(row, r.right, f.vertical);
  corner(r.bottom, r.left, f.bottom_left);
  for (int c = r.left + 1; c < r.right; ++c) line(r.bottom, c, f.horizontal);
  corner(r.bottom, r.right, f.bottom_right);
}

Status prepare(std::uint16_t segment, Int slots, std::uint16_t capacity) {
  if (capacity < kMinCapacity) return kCapacityExceeded;
  if (slots <= 0) return kBadSlot;
  // The slot table must end inside the area, or zeroing it would run past the store.
  if (4 + 4u * std::uint16_t(slots) > capacity) return kCapacityExceeded;
  Store(segment).prepare(capacity, std::uint16_t(slots));
  return kDone;
}

Status save(Store& store, int k, const Rect& r, long size, int style, std::uint8_t attribute) {
  const long offset = store.offset(k);
  if (offset == 0) return kSlotNotPlaced;
  const long capacity = store.capacity();
  if (offset + size - 1 > capacity) return kCapacityExceeded;
  const int n = store.slots();
  const long length = store.length(k);
  if (size > length) {
    const long grow = size - length;
    for (int j = n; j > k; --j) {
      const long moved_offset = store.offset(j) + grow;
      if (store.offset(j) != 0 &&
          (moved_offset + store.length(j) - 1 > capacity || moved_offset > 0xFFFF))
        return kCapacityExceeded;  // checked before anything moves: the store stays as it was
    }
    for (int j = n; j > k; --j)
      if (store.offset(j) != 0) store.move(j, int(grow));
    store.set_length(k, size);
  }
  if (k < n && store.offset(k + 1) == 0) store.set_offset(k + 1, offset + size);
  copy_rect(r, store.segment(), std::uint16_t(offset), Direction::kToSlot);
  if (style != 0) draw_frame(r, style, attribute);
  return kDone;
}

Status restore(Store& store, int k, const Rect& r, long size) {
  if (size > store.length(k)) return kSlotTooSmall;
  copy_rect(r, store.segment(), store.offset(k), Direction::kToScreen);
  return kDone;
}

Status release(Store& store, int k, std::uint16_t count) {
  const std::uint16_t m = std::min(count, store.length(k));
  if (m == 0) return kDone;
  store.set_length(k, store.length(k) - m);
  for (int j = k + 1; j <= store.slots() && store.offset(j) != 0; ++j) store.move(j, -int(m));
  return kDone;
}

}  // namespace

Status window_store(std::uint8_t attribute, std::uint16_t segment, Int operation, Int page, Int top,
                    Int left, Int bottom, Int right, Int slot, Int capacity_or_style) {
  // Segment 0 holds the interrupt vectors: no store may be prepared there either.
  if (segment == 0) return kNoStore;
  if (operation == kPrepare) return prepare(segment, slot, std::uint16_t(capacity_or_style));
  const Rect rect{page, top, left, bottom, right};
  if (operation == kFrameOnly) {
    if (capacity_or_style != 0) draw_frame(rect, capacity_or_style, attribute);
    return kDone;
  }
  Store store(segment);
  if (slot < 1 || slot > store.slots()) return kBadSlot;
  if (operation != kSave && operation != kRestore && operation != kRelease) return kBadOperation;
  if (operation == kRelease) return release(store, slot, std::uint16_t(page));
  if (rect.width() < 1 || rect.height() < 1) return kEmptyRectangle;
  const long size = 2L * rect.width() * rect.height();
  if (operation == kSave) return save(store, slot, rect, size, capacity_or_style, attribute);
  return restore(store, slot, rect, size);
}

}  // namespace windows

void WINDOW_STORE_DIRECT(Int& attribute, Int& store_segment, Int& operation, Int& page_or_count,
                         Int& top_row, Int& left_column, Int& bottom_row, Int& right_column,
                         Int& slot, Int& capacity_or_style, Int& status) {
  status = windows::window_store(std::uint8_t(attribute), std::uint16_t(store_segment), operation,
                                 page_or_count, top_row, left_column, bottom_row, right_column,
                                 slot, capacity_or_style);
}
QX_EXPORT(87, WINDOW_STORE_DIRECT);

void WINDOW_STORE(Int& attribute, Int& store_segment, Int& operation, Int& page_or_count,
                  Int& top_row, Int& left_column, Int& bottom_row, Int& right_column, Int& slot,
                  Int& capacity_or_style, Int& status) {
  status = 0;
  WINDOW_STORE_DIRECT(attribute, store_segment, operation, page_or_count, top_row, left_column,
                      bottom_row, right_column, slot, capacity_or_style, status);
}
QX_EXPORT(28, WINDOW_STORE);

}  // namespace qx
