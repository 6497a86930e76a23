// Reading and preparing page 0 of video memory in tests, and counting retrace waits.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "pc/bios/bda.h"
#include "pc/console/cp437.h"
#include "pc/machine.h"
#include "qx/pc.h"

namespace qx::testing {

inline constexpr std::uint16_t kColourSegment = 0xB800;
inline constexpr std::uint16_t kMonoSegment = 0xB000;

// The 25 x 80 cells of page 0 as words: character in the low byte, attribute in the high.
using Cells = std::array<std::uint16_t, 25 * 80>;

inline std::uint16_t cell(int row, int column, std::uint16_t segment = kColourSegment) {
  return pc::peek16(segment, std::uint16_t((row - 1) * 160 + (column - 1) * 2));
}

inline Cells snapshot(std::uint16_t segment = kColourSegment) {
  Cells cells{};
  for (int i = 0; i < 2000; ++i) cells[i] = pc::peek16(segment, std::uint16_t(2 * i));
  return cells;
}

// Gives every cell of page 0 its own word, so that any misplaced copy shows.
inline Cells fill_distinct(std::uint16_t segment = kColourSegment) {
  for (int i = 0; i < 2000; ++i)
    pc::poke16(segment, std::uint16_t(2 * i), std::uint16_t((33 + i % 94) | ((1 + i / 94) << 8)));
  return snapshot(segment);
}

// Where the first difference between two screens lies, for failure messages ("" if none).
inline std::string first_difference(const Cells& got, const Cells& want) {
  for (int i = 0; i < 2000; ++i)
    if (got[i] != want[i])
      return "row " + std::to_string(i / 80 + 1) + " column " + std::to_string(i % 80 + 1) +
             ": got " + std::to_string(got[i]) + ", want " + std::to_string(want[i]);
  return "";
}

// The cells of rows top..bottom, columns left..right of page 0 as text, one line per row.
inline std::string screen_text(int top = 1, int bottom = 25, int left = 1, int right = 80,
                               std::uint16_t segment = kColourSegment) {
  std::string out;
  for (int row = top; row <= bottom; ++row) {
    for (int column = left; column <= right; ++column)
      out += pc::cp437_utf8(std::uint8_t(cell(row, column, segment)));
    out += '\n';
  }
  return out;
}

// The same cells as one letter each: the letter the legend gives the cell's attribute, '?' for
// an attribute not in it.
inline std::string attribute_text(const std::map<std::uint8_t, char>& legend, int top = 1,
                                  int bottom = 25, int left = 1, int right = 80,
                                  std::uint16_t segment = kColourSegment) {
  std::string out;
  for (int row = top; row <= bottom; ++row) {
    for (int column = left; column <= right; ++column) {
      auto it = legend.find(std::uint8_t(cell(row, column, segment) >> 8));
      out += it == legend.end() ? '?' : it->second;
    }
    out += '\n';
  }
  return out;
}

// The retrace waits that `f` makes. The status port is first left inside a retrace, so that
// every later wait sees exactly one retrace begin.
template <class F>
std::uint64_t waits_during(F&& f) {
  auto port = std::uint16_t(pc::peek16(pc::bda::kSegment, pc::bda::kCrtcBase) + 6);
  while (!(pc::port_in(port) & pc::bda::kRetraceBit)) {
  }
  std::uint64_t before = pc::machine().video.retrace_waits();
  f();
  return pc::machine().video.retrace_waits() - before;
}

}  // namespace qx::testing
