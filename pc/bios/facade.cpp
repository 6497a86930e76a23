// The public facade of qx/pc.h over the keyboard, the screen, the speaker and the clock.
#include <memory>

#include "pc/bios/bda.h"
#include "pc/console/capture.h"
#include "pc/console/headless.h"
#include "pc/machine.h"

namespace qx::pc {

namespace {
// Gives the linear address of a cell's character byte, and throws std::out_of_range before any
// address is formed. Rows and columns count from 1 and a cell takes two bytes, so row 2, column 1
// is offset (1 * 80 + 0) * 2 = 160. No page offset is added: the cell is on the segment's first
// page, whichever page is active.
std::uint32_t cell_linear(int row, int column) {
  if (row < 1 || row > Video::kRows || column < 1 || column > Video::kColumns)
    throw std::out_of_range("screen cell (" + std::to_string(row) + ", " + std::to_string(column) +
                            ") is outside rows 1-25, columns 1-80");
  Machine& m = machine();
  return FarPtr{m.video.active_segment(m),
                std::uint16_t(((row - 1) * Video::kColumns + (column - 1)) * 2)}
      .linear();
}
}  // namespace

void use_key_script(std::string_view script) {
  std::vector<ScriptStep> steps = parse_key_script(script);
  // The steps are parsed and checked before set_console, so an exception from either leaves the
  // present console in place.
  check_swaps(machine(), steps);
  machine().set_console(std::make_unique<HeadlessConsole>(std::move(steps)));
}

bool key_script_done() {
  auto* headless = dynamic_cast<HeadlessConsole*>(machine().console());
  // No console, or one of another kind, counts as done: the cast gives null for both.
  return !headless || headless->done();
}

void detach_console() {
  machine().set_console(nullptr);
}

bool push_keys(std::string_view script) {
  Machine& m = machine();
  bool all = true;
  std::vector<ScriptStep> steps = parse_key_script(script);
  check_swaps(m, steps);
  ScriptCursor cursor(std::move(steps));
  while (const ScriptStep* step = cursor.next()) all = run_script_step(m, *step) && all;
  return all;
}

bool push_key(std::uint16_t word, std::uint8_t shift) {
  Machine& m = machine();
  return m.keyboard.push_key(m, word, shift);
}

std::uint16_t video_segment() {
  Machine& m = machine();
  return m.video.active_segment(m);
}

std::uint8_t screen_char(int row, int column) {
  return machine().memory.read8(cell_linear(row, column));
}

std::uint8_t screen_attribute(int row, int column) {
  return machine().memory.read8(cell_linear(row, column) + 1);
}

std::string screen_row(int row) {
  std::string out(Video::kColumns, ' ');
  std::uint32_t first = cell_linear(row, 1);
  // Steps by two to pass over the attribute bytes.
  for (int c = 0; c < Video::kColumns; ++c) out[c] = char(machine().memory.read8(first + 2 * c));
  return out;
}

std::string screen_dump() {
  return format_dump(capture_screen(machine()));
}

CursorState cursor() {
  const Machine& m = machine();
  std::uint16_t pos = m.memory.read16(bda::kSegment, bda::kCursorPos);
  std::uint16_t shape = m.memory.read16(bda::kSegment, bda::kCursorShape);
  // The position word holds a 0-based row in its high byte and column in its low one: 0x0C05
  // becomes row 13, column 6. Bit 5 of the shape's start line hides the cursor.
  return CursorState{(pos >> 8) + 1, (pos & 0xFF) + 1, std::uint8_t(shape >> 8),
                     std::uint8_t(shape & 0xFF), (shape & 0x2000) == 0};
}

std::uint64_t retrace_waits() {
  return machine().video.retrace_waits();
}

const std::vector<Tone>& tones() {
  return machine().speaker.tones();
}

double seconds_since_midnight() {
  return machine().clock.seconds_since_midnight();
}

std::uint32_t timer_ticks() {
  return machine().clock.ticks();
}

void advance_clock(double seconds) {
  machine().clock.advance(seconds);
}

}  // namespace qx::pc
