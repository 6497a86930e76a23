// The text screen primitives: text at a position, attribute runs, fills, block moves, the
// whole-screen save and restore, and the choice of video memory and retrace wait.
//
// Two groups keep separate state, and programs rely on the difference:
//  1. ATTR_FILL decides its segment from the equipment word on its first call and keeps it; it
//     waits for a retrace on every attribute byte when that segment is B800h. SCREEN_SAVE and
//     SCREEN_RESTORE read the equipment word on every call and never wait. SET_VIDEO changes
//     none of this.
//  2. Everything else (and the window store) uses one remembered segment and one wait switch,
//     both set by SET_VIDEO, or decided from the equipment word on first use.
#include <array>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "qx/routines/screen.h"
#include "run/frame/export.h"
#include "run/frame/module_state.h"
#include "run/screen/video.h"

namespace qx {

namespace screen {
namespace {

constexpr std::uint16_t kMonoSegment = pc::bda::kMonoVideoSegment;
constexpr std::uint16_t kColourSegment = pc::bda::kColourVideoSegment;
constexpr std::uint16_t kScreenBytes = 4000;  // 25 rows of 80 cells, page 0
constexpr std::uint16_t kSaveBytes = 4096;
constexpr std::uint16_t kHiddenCursor = 0x2707;  // start line 27h: bit 5 hides the cursor
constexpr std::uint32_t kSegmentCells = 0x8000;  // one 64 KB segment of cell words

// Group B is the shared VideoChoice.
struct State {
  // Group A.
  std::uint16_t attr_fill_segment = 0;  // 0 until ATTR_FILL's first call
  bool saved = false;
  std::array<std::uint8_t, kSaveBytes> save_buffer{};
  std::uint16_t saved_shape = 0;
  std::uint16_t saved_position = 0;
};

frame::ModuleState<State> state;

bool page_ok(Int page) {
  return page >= 0 && page <= 3;
}

std::uint16_t cell_word(int character, int attribute) {
  return std::uint16_t((character & 0xFF) | ((attribute & 0xFF) << 8));
}

// Sets the attribute byte of count cells from offset, waiting per byte when asked.
void fill_attributes(std::uint16_t segment, std::uint16_t offset, int count, std::uint8_t attr,
                     bool wait) {
  Retrace retrace;
  for (int i = 0; i < count; ++i) {
    std::uint16_t at = std::uint16_t(offset + 2 * i + 1);
    if (wait) retrace.begin();
    write8(segment, at, attr);
    if (wait) retrace.end();
  }
}

// Below this the switch between vector widths costs more than the wider stores save.
constexpr std::size_t kWideFrom = 256;

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Thirty-two cells at a time where the processor has 256-bit integer vectors: the quadwords of
// the characters go in the order 0 2 1 3 first, so that the in-lane interleave puts cells 0-15
// in the low result and 16-31 in the high one. Returns how many characters it paired.
[[gnu::target("avx2")]] std::size_t pair_cells_wide(std::uint8_t* cells, const std::uint8_t* chars,
                                                   std::size_t n, std::uint8_t attr) {
  const __m256i attrs = _mm256_set1_epi8(char(attr));
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chars + i));
    c = _mm256_permute4x64_epi64(c, 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(cells + 2 * i), _mm256_unpacklo_epi8(c, attrs));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(cells + 2 * i + 32),
                        _mm256_unpackhi_epi8(c, attrs));
  }
  return i;
}
const bool kWideVectors = __builtin_cpu_supports("avx2");
#define QX_WIDE_CELLS 1
#endif

#if defined(__SSE2__)
// Sixteen cells a step for n >= 16; the last sixteen once more over cells already paired, which
// get the same words again. Inline: a line of text is the common call and a call's set-up would
// cost as much as the pairing.
inline void pair_sixteens(std::uint8_t* cells, const std::uint8_t* chars, std::size_t n,
                          std::uint8_t attr) {
  const __m128i attrs = _mm_set1_epi8(char(attr));
  auto sixteen_from = [&](std::size_t at) {
    __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + at));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + 2 * at), _mm_unpacklo_epi8(sixteen, attrs));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + 2 * at + 16),
                     _mm_unpackhi_epi8(sixteen, attrs));
  };
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) sixteen_from(i);
  if (i < n) sixteen_from(n - 16);
}
#endif

// The other lengths: thirty-two cells a step where the text is long and the processor can,
// else four per 64-bit store (the character bytes spread to every other byte, the attribute in
// the gaps) and the rest one by one.
[[gnu::noinline]] void pair_cells_otherwise(std::uint8_t* cells, const std::uint8_t* chars,
                                            std::size_t n, std::uint8_t attr) {
  std::size_t i = 0;
#if defined(QX_WIDE_CELLS)
  if (n >= kWideFrom && kWideVectors) i = pair_cells_wide(cells, chars, n, attr);
#endif
#if defined(__SSE2__)
  if (n >= 16) {
    const std::size_t rest = n - i;
    if (rest >= 16) return pair_sixteens(cells + 2 * i, chars + i, rest, attr);
    return pair_sixteens(cells + 2 * (n - 16), chars + n - 16, 16, attr);
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    const std::uint64_t attrs64 = 0x0100010001000100ull * attr;
    for (; i + 4 <= n; i += 4) {
      std::uint32_t four;
      std::memcpy(&four, chars + i, 4);
      std::uint64_t v = four;
      v = (v | (v << 16)) & 0x0000FFFF0000FFFFull;
      v = (v | (v << 8)) & 0x00FF00FF00FF00FFull;
      v |= attrs64;
      std::memcpy(cells + 2 * i, &v, 8);
    }
  }
  for (; i < n; ++i) {
    cells[2 * i] = chars[i];
    cells[2 * i + 1] = attr;
  }
}

// Interleaves characters with one attribute into cell words.
inline void pair_cells(std::uint8_t* cells, const std::uint8_t* chars, std::size_t n,
                       std::uint8_t attr) {
#if defined(__SSE2__)
  if (n >= 16 && n < kWideFrom) return pair_sixteens(cells, chars, n, attr);
#endif
  pair_cells_otherwise(cells, chars, n, attr);
}

pc::Registers video_service(std::uint8_t function, std::uint16_t bx = 0, std::uint16_t cx = 0,
                            std::uint16_t dx = 0) {
  pc::Registers r;
  r.set_ah(function);
  r.bx = bx;
  r.cx = cx;
  r.dx = dx;
  pc::machine().interrupt(0x10, r);
  return r;
}

}  // namespace

bool equipment_mono() {
  return ((memory().read16(pc::bda::kSegment, pc::bda::kEquipment) >> 4) & 3) == 3;
}

std::uint16_t equipment_segment() {
  return equipment_mono() ? kMonoSegment : kColourSegment;
}

frame::ModuleState<VideoChoice> video_choice;

std::uint16_t decide_video_segment() {
  if (!video_choice->segment_known) {
    video_choice->segment_known = true;
    video_choice->segment = equipment_segment();
    if (video_choice->segment == kMonoSegment) video_choice->retrace_wait = false;
  }
  return video_choice->segment;
}

}  // namespace screen

using namespace screen;

void ATTR_FILL(Int& page, Int& count, Int& row, Int& column, Int& attribute) {
  if (!page_ok(page)) return;
  if (state->attr_fill_segment == 0) state->attr_fill_segment = equipment_segment();
  std::uint16_t segment = state->attr_fill_segment;
  std::uint16_t offset = cell_offset(page, row, column);
  fill_attributes(segment, offset, count, std::uint8_t(attribute), segment == kColourSegment);
  attribute = read8(segment, std::uint16_t(offset + 1));
}
QX_EXPORT(9, ATTR_FILL);

void SCREEN_SAVE() {
  memory().read(pc::FarPtr{equipment_segment(), 0}.linear(), state->save_buffer.data(), kSaveBytes);
  pc::Registers r = video_service(0x03);
  state->saved_shape = r.cx;
  state->saved_position = r.dx;
  state->saved = true;
  video_service(0x01, 0, kHiddenCursor);
}
QX_EXPORT(10, SCREEN_SAVE);

void SCREEN_RESTORE() {
  // Without a save there is nothing to put back; a buffer of zeros would blank the screen.
  if (!state->saved) return;
  memory().write(pc::FarPtr{equipment_segment(), 0}.linear(), state->save_buffer.data(),
                 kSaveBytes);
  video_service(0x02, 0, 0, state->saved_position);
  video_service(0x01, 0, state->saved_shape);
}
QX_EXPORT(11, SCREEN_RESTORE);

namespace screen {
namespace {
// PRINT_AT in every case: the first use that decides the segment, the retrace wait, and cells
// that wrap within the segment, one word at a time.
[[gnu::noinline]] void print_at_generally(Int page, const Text& text, Int row, Int column,
                                          Int attribute) {
  const std::uint16_t segment = video_segment();
  const std::uint16_t offset = cell_offset(page, row, column);
  const std::uint8_t attr = std::uint8_t(attribute);
  const auto* chars = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t n = text.size();
  const bool wait = copies_wait();
  if (!wait) {
    if (std::uint8_t* cells = contiguous(segment, offset, std::uint32_t(2 * n))) {
      pair_cells(cells, chars, n, attr);
      return;
    }
  }
  Retrace retrace;
  for (std::size_t i = 0; i < n; ++i)
    put_cell(segment, std::uint16_t(offset + 2 * i), cell_word(chars[i], attr), wait, retrace);
}
}  // namespace
}  // namespace screen

void PRINT_AT(Int& page, Text& text, Int& row, Int& column, Int& attribute) {
  if (!page_ok(page) || text.empty()) return;
  // The usual case as a leaf: the segment known, no wait, the cells one after another.
  const VideoChoice& choice = *video_choice;
  pc::Machine* machine = pc::detail::the_machine;
  if (choice.segment_known && !choice.retrace_wait && machine != nullptr) {
    const std::uint16_t offset = cell_offset(page, row, column);
    if (std::uint8_t* cells = contiguous(machine->memory, choice.segment, offset,
                                         std::uint32_t(2 * text.size()))) {
      pair_cells(cells, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                 std::uint8_t(attribute));
      return;
    }
  }
  print_at_generally(page, text, row, column, attribute);
}
QX_EXPORT(22, PRINT_AT);

void SET_ATTR(Int& page, Int& row, Int& column, Int& attribute, Int& count) {
  if (!page_ok(page)) return;
  const std::uint16_t segment = video_segment();
  fill_attributes(segment, cell_offset(page, row, column), count, std::uint8_t(attribute),
                  copies_wait());
}
QX_EXPORT(23, SET_ATTR);

void SET_VIDEO(Int& segment) {
  if (segment == -1) {
    video_choice->retrace_wait = false;
    return;
  }
  video_choice->segment_known = true;
  video_choice->segment = std::uint16_t(segment);
  video_choice->retrace_wait = video_choice->segment == kColourSegment;
}
QX_EXPORT(26, SET_VIDEO);
QX_EXPORT_AS(77, SET_VIDEO_DIRECT, SET_VIDEO);

void SCROLL_BLOCK(Int& page, Int& top_row, Int& left_column, Int& width, Int& height,
                  Int& direction, Int& distance, Int& fill_character, Int& fill_attribute) {
  enum { kUp = 1, kDown = 2, kRight = 3, kLeft = 4 };
  const int top = top_row & 0xFF, left = left_column & 0xFF;
  const int columns = width & 0xFF, rows = height & 0xFF, shift_by = distance & 0xFF;
  int dir = direction & 0xFF;
  if (dir < kUp || dir > kLeft) dir = kUp;

  const std::uint16_t segment = video_segment();
  const bool wait = frames_wait();
  const std::uint16_t fill = cell_word(fill_character, fill_attribute);
  const int shift = dir == kUp      ? -kRowBytes * shift_by
                    : dir == kDown  ? kRowBytes * shift_by
                    : dir == kRight ? 2 * shift_by
                                    : -2 * shift_by;
  // Rows and cells go in the order that lets every cell reach its place before the cell that
  // belongs there overwrites its source with the fill.
  const int first_row = dir == kDown ? top + rows - 1 : top;
  const int row_step = dir == kDown ? -1 : 1;
  Retrace retrace;
  for (int i = 0; i < rows; ++i) {
    const int row = first_row + i * row_step;
    for (int j = 0; j < columns; ++j) {
      const int column = dir == kRight ? left + columns - 1 - j : left + j;
      const std::uint16_t from = cell_offset(page, row, column);
      const std::uint16_t to = std::uint16_t(from + shift);
      // Offsets are unsigned: one before the start of the screen is past its end as well.
      if (from >= kScreenBytes || to >= kScreenBytes) break;
      for (int byte = 0; byte < 2; ++byte) {
        if (wait) retrace.begin();
        write8(segment, std::uint16_t(to + byte), read8(segment, std::uint16_t(from + byte)));
        if (wait) retrace.end();
      }
      put_cell(segment, from, fill, wait, retrace);
    }
  }
}
QX_EXPORT(85, SCROLL_BLOCK);

void CLEAR_TO_END(Int& rows, Int& attribute, Int& character) {
  const pc::Registers mode = video_service(0x0F);
  const int columns = mode.ah();
  const pc::Registers cursor = video_service(0x03, std::uint16_t(mode.bh() << 8));
  const int start = cursor.dh() * columns + cursor.dl();
  long count = long(rows) * columns - start;
  if (count <= 0) return;
  // Past one segment of cells the same word lands on cells already written.
  if (count > long(kSegmentCells)) count = kSegmentCells;
  const std::uint16_t segment = video_segment();
  const bool wait = copies_wait();
  const std::uint16_t cell = cell_word(character, attribute);
  const std::uint16_t offset = std::uint16_t(start * 2);
  Retrace retrace;
  for (long i = 0; i < count; ++i)
    put_cell(segment, std::uint16_t(offset + 2 * i), cell, wait, retrace);
}
QX_EXPORT(86, CLEAR_TO_END);

}  // namespace qx
