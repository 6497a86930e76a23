/*
 * Runs the screen routines on the simulated PC and checks what they leave in video memory, in the
 * cursor and on the status port. The usual path is to give every cell of page 0 its own word, call
 * a routine, and compare a new snapshot with the old one amended by hand, so a stray write
 * anywhere on the page fails as surely as a missing one. The routines remember their video segment
 * and wait setting from call to call. Loops over cases that depend on that state, or on a fresh
 * cursor, therefore reset the machine before each case.
 */
#include "qx/routines/screen.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "qx/call.h"
#include "run/screen/screen_probe.h"
#include "support/testing.h"

namespace {

using qx::Int;
using qx::Text;
using qx::testing::cell;
using qx::testing::Cells;
using qx::testing::fill_distinct;
using qx::testing::first_difference;
using qx::testing::kColourSegment;
using qx::testing::kMonoSegment;
using qx::testing::snapshot;
using qx::testing::waits_during;

class Screen : public qx::testing::MachineTest {};

// Takes everything by value so that tests can pass literals and temporaries; PRINT_AT itself is
// handed named variables. Whatever it might change in its arguments is lost here.
void print_at(Int page, Text text, Int row, Int column, Int attribute) {
  qx::PRINT_AT(page, text, row, column, attribute);
}

// Builds the cell as video memory holds it, so word('A', 0x07) is 0741h. The character should lie
// in 0 to 255: higher bits would be ORed into the attribute, and this is why text bytes are cast
// to unsigned before they are passed.
std::uint16_t word(int character, int attribute) {
  return std::uint16_t(character | (attribute << 8));
}

// 1760 is 22 rows of 80. The text starts at cell 80, row 2 column 1, and ends at cell 1839, row 23
// column 80, so rows 1, 24 and 25 must come through unchanged.
TEST_F(Screen, PrintAtFillsRowsTwoToTwentyThreeWith1760Characters) {
  Cells before = fill_distinct();
  Text text;
  for (int i = 0; i < 1760; ++i) text += char('a' + i % 26);
  print_at(0, text, 2, 1, 0x1E);
  Cells want = before;
  for (int i = 0; i < 1760; ++i) want[80 + i] = word('a' + i % 26, 0x1E);
  EXPECT_EQ(first_difference(snapshot(), want), "");
}

TEST_F(Screen, PrintAtPlacesCells) {
  struct Case {
    const char* what;
    Int page, row, column, attribute;
    Text text;
    std::uint16_t offset;  // of the first cell in B800h
  };
  // A cell's offset is page * 4096 + (row - 1) * 160 + (column - 1) * 2, kept to 16 bits. Row 3
  // column 5 gives 320 + 8 = 328. Row 0 column 80 gives -160 + 158 = -2, which is FFFEh, and the
  // second character of that case then lands at offset 0.
  const Case cases[] = {
      {"plain", 0, 3, 5, 0x07, "Hi", 2 * 160 + 4 * 2},
      {"runs past column 80 into the next row", 0, 1, 79, 0x70, "abcd", 78 * 2},
      {"attribute is its low byte", 0, 1, 1, 0x1234, "x", 0},
      {"page 1", 1, 1, 1, 0x07, "p", 4096},
      {"page 3", 3, 25, 80, 0x07, "q", 3 * 4096 + 3998},
      {"row 0 column 80 wraps to the end of the segment", 0, 0, 80, 0x07, "AB", 0xFFFE},
  };
  for (const auto& c : cases) {
    qx::pc::reset();
    print_at(c.page, c.text, c.row, c.column, c.attribute);
    for (std::size_t i = 0; i < c.text.size(); ++i)
      EXPECT_EQ(qx::pc::peek16(kColourSegment, std::uint16_t(c.offset + 2 * i)),
                word(std::uint8_t(c.text[i]), c.attribute & 0xFF))
          << c.what << " cell " << i;
  }
}

TEST_F(Screen, PrintAtWritesEveryLengthExactly) {
  // Every short length, and long ones around the widths the cells are paired in.
  std::vector<std::size_t> lengths;
  for (std::size_t n = 1; n <= 40; ++n) lengths.push_back(n);
  for (std::size_t n : {255, 256, 257, 271, 288, 300, 333}) lengths.push_back(n);
  for (std::size_t n : lengths) {
    Cells before = fill_distinct();
    Text text;
    for (std::size_t i = 0; i < n; ++i) text += char(0x80 + i);
    print_at(0, text, 5, 3, 0xF1);
    Cells want = before;
    // From i = 128 on, 0x80 + i exceeds a byte, while the text holds only its low eight bits. The
    // expected word is still right because the extra bit 8 is already set by the odd attribute
    // F1h: i = 128 gives 0100h | F100h = F100h, character 0. An even attribute here, or a length
    // above 384, would need the character masked first.
    for (std::size_t i = 0; i < n; ++i) want[4 * 80 + 2 + i] = word(0x80 + int(i), 0xF1);
    ASSERT_EQ(first_difference(snapshot(), want), "") << "length " << n;
  }
}

TEST_F(Screen, PrintAtWritesNothingForAnEmptyTextOrABadPage) {
  Cells before = fill_distinct();
  for (Int page : {-1, 4, 100}) print_at(page, "text", 1, 1, 0x07);
  print_at(0, "", 1, 1, 0x07);
  EXPECT_EQ(first_difference(snapshot(), before), "");
  // fill_distinct writes only the 4000 bytes of page 0, so the first cell of each other page must
  // still be the blank of a fresh machine, a space with attribute 07h.
  for (Int page : {1, 2, 3})
    EXPECT_EQ(qx::pc::peek16(kColourSegment, std::uint16_t(page * 4096)), 0x0720);
}

TEST_F(Screen, PrintAtLeavesTheCursor) {
  qx::pc::Registers r;
  r.set_ah(0x02);
  r.dx = 0x0A14;
  qx::pc::interrupt(0x10, r);
  print_at(0, "some text", 1, 1, 0x07);
  // Clearing the registers drops the DX used to set the cursor; otherwise the check below could
  // pass on the old value even if the BIOS returned nothing.
  r = {};
  r.set_ah(0x03);
  qx::pc::interrupt(0x10, r);
  EXPECT_EQ(r.dx, 0x0A14);
}

TEST_F(Screen, AttributeRoutinesChangeOnlyAttributes) {
  Cells before = fill_distinct();
  // The two routines take the count in different places, ATTR_FILL second and SET_ATTR last. Three
  // cells from row 2 column 79 are cells 158, 159 and 160, so the run goes on into row 3 column 1.
  // The attribute comes back from ATTR_FILL cut to its low byte, 4Fh.
  Int page = 0, count = 3, row = 2, column = 79, attribute = 0x14F;
  qx::ATTR_FILL(page, count, row, column, attribute);
  EXPECT_EQ(attribute, 0x4F);
  count = 2, row = 10, column = 1, attribute = 0x1E;
  qx::SET_ATTR(page, row, column, attribute, count);
  Cells want = before;
  for (int i : {80 + 78, 80 + 79, 160}) want[i] = std::uint16_t((want[i] & 0xFF) | 0x4F00);
  for (int i : {720, 721}) want[i] = std::uint16_t((want[i] & 0xFF) | 0x1E00);
  EXPECT_EQ(first_difference(snapshot(), want), "");
}

TEST_F(Screen, AttributeRoutinesWithCountZeroOrABadPageChangeNothing) {
  Cells before = fill_distinct();
  Int page = 0, count = 0, row = 4, column = 7, attribute = 0x70;
  qx::ATTR_FILL(page, count, row, column, attribute);
  // Cell 246 was filled with attribute 1 + 246 / 94 = 3, so the 70h passed in is replaced by 3.
  EXPECT_EQ(attribute, before[3 * 80 + 6] >> 8) << "count 0 only reads the attribute";
  qx::SET_ATTR(page, row, column, attribute, count);
  for (Int bad : {-1, 4}) {
    // Set again in each round because the count 0 call above has overwritten the attribute, and
    // the next check needs to see 70h survive.
    count = 5, attribute = 0x70;
    qx::ATTR_FILL(bad, count, row, column, attribute);
    EXPECT_EQ(attribute, 0x70) << "page " << bad << " leaves the fifth argument";
    qx::SET_ATTR(bad, row, column, attribute, count);
  }
  EXPECT_EQ(first_difference(snapshot(), before), "");
}

// Which segment each group writes to: group A from the equipment word at its first call (and
// for the save on every call), group B from SET_VIDEO or its own first use.
TEST_F(Screen, EachGroupKeepsItsOwnSegment) {
  auto set_mono = [](bool mono) {
    // Bits 4 and 5 of the equipment word give the initial video mode: 30h is monochrome, 20h is
    // 80-column colour. The other bits are kept as they were.
    std::uint16_t equipment = qx::pc::peek16(0x40, 0x10) & ~0x30;
    qx::pc::poke16(0x40, 0x10, std::uint16_t(equipment | (mono ? 0x30 : 0x20)));
  };
  Int page = 0, count = 1, row = 1, column = 1, attribute = 0x11;
  qx::ATTR_FILL(page, count, row, column, attribute);
  print_at(0, "B", 1, 2, 0x22);
  set_mono(true);
  attribute = 0x33;
  qx::ATTR_FILL(page, count, row, column, attribute);
  print_at(0, "C", 1, 3, 0x44);
  EXPECT_EQ(cell(1, 1) >> 8, 0x33) << "ATTR_FILL keeps the segment of its first call";
  EXPECT_EQ(cell(1, 3), word('C', 0x44)) << "PRINT_AT keeps the segment of its first use";
  EXPECT_EQ(cell(1, 1, kMonoSegment), 0);

  Int segment = Int(kMonoSegment);
  qx::SET_VIDEO(segment);
  print_at(0, "D", 1, 4, 0x55);
  EXPECT_EQ(cell(1, 4, kMonoSegment), word('D', 0x55));
  segment = -1;
  qx::SET_VIDEO(segment);
  print_at(0, "E", 1, 5, 0x66);
  EXPECT_EQ(cell(1, 5, kMonoSegment), word('E', 0x66)) << "-1 keeps the segment";

  // The equipment word still says monochrome while SET_VIDEO now says B800h, so the two disagree.
  // The marker is wiped between save and restore and can only come back if both worked on B000h.
  qx::pc::poke16(kMonoSegment, 0, word('m', 0x07));
  segment = Int(kColourSegment);
  qx::SET_VIDEO(segment);
  qx::SCREEN_SAVE();
  qx::pc::poke16(kMonoSegment, 0, 0);
  qx::SCREEN_RESTORE();
  EXPECT_EQ(cell(1, 1, kMonoSegment), word('m', 0x07)) << "the save follows the equipment word";
}

TEST_F(Screen, SaveAndRestoreBringBackTheScreenAndTheCursor) {
  Cells before = fill_distinct();
  qx::pc::Registers r;
  r.set_ah(0x02);
  r.dx = 0x0510;
  qx::pc::interrupt(0x10, r);
  qx::SCREEN_SAVE();
  r = {};
  r.set_ah(0x03);
  qx::pc::interrupt(0x10, r);
  EXPECT_EQ(r.cx, 0x2707) << "the save hides the cursor";
  // B900h:0000 is the same memory as B800h:1000h, the start of page 1. A saved copy kept there
  // would be destroyed by this, and the final comparison would fail.
  fill_distinct(0xB900);  // scribble over page 0 from offset 4096 on, then over page 0
  for (int i = 0; i < 2000; ++i) qx::pc::poke16(kColourSegment, std::uint16_t(2 * i), 0x1F41);
  r = {};
  r.set_ah(0x02);
  // Moves the cursor to row 23, column 0, so that the 0510h expected at the end has to come from
  // the save and not from a cursor that never moved.
  r.dx = 0x1700;
  qx::pc::interrupt(0x10, r);
  qx::SCREEN_RESTORE();
  EXPECT_EQ(first_difference(snapshot(), before), "");
  r = {};
  r.set_ah(0x03);
  qx::pc::interrupt(0x10, r);
  EXPECT_EQ(r.dx, 0x0510);
  EXPECT_EQ(r.cx, 0x0607);
}

TEST_F(Screen, RestoreWithoutASaveChangesNothing) {
  Cells before = fill_distinct();
  qx::SCREEN_RESTORE();
  EXPECT_EQ(first_difference(snapshot(), before), "");
  qx::pc::Registers r;
  r.set_ah(0x03);
  qx::pc::interrupt(0x10, r);
  EXPECT_EQ(r.cx, 0x0607);
}

// Retrace waits per routine, adapter and SET_VIDEO setting: one per cell word or attribute
// byte, three per cell of a block move, none for the whole-screen save.
TEST(RetraceWait, CountsPerRoutineAdapterAndSetting) {
  // A plain TEST rather than the fixture, because each case resets the machine with its own
  // adapter.
  enum Routine { kPrint, kAttrFill, kSetAttr, kScroll, kClear, kSaveRestore };
  struct Case {
    const char* what;
    qx::pc::Adapter adapter;
    // Empty means SET_VIDEO is not called at all, which differs from calling it with -1: on a
    // colour adapter PRINT_AT waits in the first case and not in the second.
    std::optional<Int> set_video;
    Routine routine;
    std::uint64_t waits;
  };
  using A = qx::pc::Adapter;
  const Int kB000 = Int(kMonoSegment), kB800 = Int(kColourSegment), kA000 = Int(0xA000);
  // The rows show two rules. ATTR_FILL follows the adapter and ignores SET_VIDEO. The other
  // drawing routines wait when their segment is B800h, even on a monochrome adapter, and stop
  // waiting after -1 or another segment. The counts come from the calls in the switch below: 7
  // characters, 4 and 5 attributes, 3 * 2 cells moved at three waits each, and 5 + 80 cells
  // cleared.
  const Case cases[] = {
      {"PRINT_AT colour", A::Colour, {}, kPrint, 7},
      {"PRINT_AT colour after -1", A::Colour, -1, kPrint, 0},
      {"PRINT_AT colour after B000h", A::Colour, kB000, kPrint, 0},
      {"PRINT_AT colour after A000h", A::Colour, kA000, kPrint, 0},
      {"PRINT_AT mono", A::Monochrome, {}, kPrint, 0},
      {"PRINT_AT mono after B800h", A::Monochrome, kB800, kPrint, 7},
      {"SET_ATTR colour", A::Colour, {}, kSetAttr, 5},
      {"SET_ATTR colour after -1", A::Colour, -1, kSetAttr, 0},
      {"SET_ATTR mono", A::Monochrome, {}, kSetAttr, 0},
      {"ATTR_FILL colour", A::Colour, {}, kAttrFill, 4},
      {"ATTR_FILL colour after -1", A::Colour, -1, kAttrFill, 4},
      {"ATTR_FILL colour after B000h", A::Colour, kB000, kAttrFill, 4},
      {"ATTR_FILL mono", A::Monochrome, {}, kAttrFill, 0},
      {"ATTR_FILL mono after B800h", A::Monochrome, kB800, kAttrFill, 0},
      {"SCROLL_BLOCK colour", A::Colour, {}, kScroll, 3 * 6},
      {"SCROLL_BLOCK colour after -1", A::Colour, -1, kScroll, 0},
      {"SCROLL_BLOCK mono", A::Monochrome, {}, kScroll, 0},
      {"SCROLL_BLOCK mono after B800h", A::Monochrome, kB800, kScroll, 3 * 6},
      {"CLEAR_TO_END colour", A::Colour, {}, kClear, 85},
      {"CLEAR_TO_END colour after -1", A::Colour, -1, kClear, 0},
      {"CLEAR_TO_END mono", A::Monochrome, {}, kClear, 0},
      {"SCREEN_SAVE and SCREEN_RESTORE colour", A::Colour, {}, kSaveRestore, 0},
  };
  for (const auto& c : cases) {
    qx::pc::Settings settings;
    settings.adapter = c.adapter;
    // The cases rely on this to drop the segments and the wait setting of the case before;
    // ATTR_FILL keeps the segment of its first call, so a monochrome case could otherwise inherit
    // the colour one.
    qx::pc::reset(settings);
    if (c.set_video) {
      Int segment = *c.set_video;
      qx::SET_VIDEO(segment);
    }
    std::uint64_t waits = waits_during([&] {
      Int page = 0, row = 2, column = 3, attribute = 0x1F, count;
      switch (c.routine) {
        case kPrint:
          print_at(0, "seven c", row, column, attribute);
          break;
        case kAttrFill:
          count = 4;
          qx::ATTR_FILL(page, count, row, column, attribute);
          break;
        case kSetAttr:
          count = 5;
          qx::SET_ATTR(page, row, column, attribute, count);
          break;
        case kScroll: {
          Int top = 5, left = 5, width = 3, height = 2, dir = 1, dist = 1, ch = 32, at = 7;
          qx::SCROLL_BLOCK(page, top, left, width, height, dir, dist, ch, at);
          break;
        }
        case kClear: {
          qx::pc::Registers r;
          r.set_ah(0x02);
          r.dx = 0x004B;  // column 76 of row 1: 5 cells of row 1 and 80 of row 2
          qx::pc::interrupt(0x10, r);
          Int rows = 2, character = 'x';
          qx::CLEAR_TO_END(rows, attribute, character);
          break;
        }
        case kSaveRestore:
          qx::SCREEN_SAVE();
          qx::SCREEN_RESTORE();
          break;
      }
    });
    EXPECT_EQ(waits, c.waits) << c.what;
  }
}

// The wait reads the status port at the BIOS's CRT controller base + 6: it lets a retrace in
// progress pass with interrupts enabled, disables them, waits for the next retrace to begin,
// writes, and enables them again.
TEST_F(Screen, RetraceWaitFollowsTheStatusPortSteps) {
  constexpr std::uint16_t kBase = 0x2F0;
  qx::pc::poke16(0x40, 0x63, kBase);
  struct Read {
    bool interrupts;
    std::uint16_t cell;
  };
  std::vector<Read> reads;
  // Bit 0 is the retrace flag. For 'A' the reads 1, 1, 0 let the running retrace end with
  // interrupts on, then 0, 0, 1 wait for the next one with interrupts off. For 'B' the port is
  // already clear, so one read of 0 and one of 1 are enough, eight reads in all.
  const std::vector<std::uint8_t> script = {1, 1, 0, 0, 0, 1, 0, 1};
  qx::pc::machine().claim_port(kBase + 6, [&](std::uint16_t) {
    std::uint8_t value = reads.size() < script.size() ? script[reads.size()] : 1;
    // Samples the interrupt flag and the first cell at the moment of the read, before the routine
    // can act on the answer. Read 5 therefore still sees the old cell, and read 6, the first one
    // made for 'B', sees the 'A'.
    reads.push_back({qx::pc::interrupts_enabled(), cell(1, 1)});
    // The upper bits are held at 1, so a wait that tested the whole byte for zero instead of bit 0
    // would never see the retrace end.
    return std::uint8_t(value | 0xF0);
  });
  print_at(0, "AB", 1, 1, 0x07);
  ASSERT_EQ(reads.size(), 8u);
  const bool want_interrupts[] = {true, true, true, false, false, false, true, false};
  for (std::size_t i = 0; i < reads.size(); ++i)
    EXPECT_EQ(reads[i].interrupts, want_interrupts[i]) << "read " << i;
  EXPECT_NE(reads[5].cell, word('A', 0x07)) << "the write follows the retrace";
  EXPECT_EQ(reads[6].cell, word('A', 0x07));
  EXPECT_TRUE(qx::pc::interrupts_enabled());
  EXPECT_EQ(cell(1, 2), word('B', 0x07));
}

// The status port the wait reads is whatever device claimed it in this run: a later claim
// replaces an earlier one, and a reset leaves only the adapter's own ports.
TEST_F(Screen, PortClaimsLastOneRun) {
  // The reference is used again after the reset below, so the test depends on reset keeping the
  // same machine object.
  auto& m = qx::pc::machine();
  std::vector<std::uint8_t> written;
  m.claim_port(0x2F6, [](std::uint16_t) { return std::uint8_t(0x5A); });
  EXPECT_EQ(m.port_in(0x2F6), 0x5A);
  m.claim_port(
      0x2F6, [](std::uint16_t) { return std::uint8_t(0x3C); },
      [&](std::uint16_t, std::uint8_t v) { written.push_back(v); });
  m.port_out(0x2F6, 0x11);
  // A claim covers a single port: this write to the neighbour must not reach the handler, which is
  // why only 11h is recorded.
  m.port_out(0x2F7, 0x22);
  EXPECT_EQ(m.port_in(0x2F6), 0x3C);
  EXPECT_EQ(written, std::vector<std::uint8_t>{0x11});
  qx::pc::reset();
  EXPECT_EQ(m.port_in(0x2F6), 0xFF);
  m.port_out(0x2F6, 0x33);
  EXPECT_EQ(written.size(), 1u);
  EXPECT_EQ(waits_during([] { print_at(0, "ab", 1, 1, 0x07); }), 2u) << "3DAh still answers";
}

TEST_F(Screen, ADeadStatusPortDoesNotHangTheWait) {
  // With every read FFh the retrace bit never clears, so the very first stage of the wait has to
  // give up by itself. The second character is checked to show that writing goes on afterwards.
  qx::pc::poke16(0x40, 0x63, 0x100);  // nothing answers at 106h: every read gives FFh
  print_at(0, "ok", 1, 1, 0x07);
  EXPECT_EQ(cell(1, 2), word('k', 0x07));
  EXPECT_TRUE(qx::pc::interrupts_enabled());
}

// One call gives a dead port its bounded wait once, not once per cell: a long fill would
// otherwise take minutes.
TEST_F(Screen, ADeadStatusPortIsWaitedForOncePerCall) {
  constexpr std::uint16_t kBase = 0x2F0;
  qx::pc::poke16(0x40, 0x63, kBase);
  long reads = 0;
  qx::pc::machine().claim_port(kBase + 6, [&](std::uint16_t) {
    ++reads;
    return std::uint8_t(0xFF);
  });
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"PRINT_AT", [] { print_at(0, Text(2000, 'x'), 1, 1, 0x07); }},
      {"SET_ATTR",
       [] {
         Int page = 0, row = 1, column = 1, attribute = 0x1E, count = 2000;
         qx::SET_ATTR(page, row, column, attribute, count);
       }},
      {"CLEAR_TO_END",
       [] {
         Int rows = 25, attribute = 0x07, character = ' ';
         qx::CLEAR_TO_END(rows, attribute, character);
       }},
  };
  for (const auto& [name, call] : calls) {
    reads = 0;
    call();
    // The limit is for the whole call of 2000 cells. Even two reads per cell would make 4000, so
    // the routine has to stop polling once it has found the port dead.
    EXPECT_LE(reads, 2048) << name;
  }
  // CLEAR_TO_END runs last and alone writes a space with 07h, so this shows that its fill reached
  // the final cell without a working port.
  EXPECT_EQ(cell(25, 80), word(' ', 0x07));
  EXPECT_TRUE(qx::pc::interrupts_enabled());
}

// The block move compared with where each cell should end up: a cell that moves (it and its
// destination on the screen) leaves the fill behind, then lands at its destination; with
// distance 0 only the fill is left.
struct Scroll {
  const char* what;
  Int top, left, width, height, direction, distance;
};

// Works out the expected screen independently of the routine. Top, left and distance are cut to
// their low bytes here, while the direction must arrive already cut; values other than 2, 3 and 4
// mean up.
Cells moved(const Cells& before, const Scroll& s, std::uint16_t fill) {
  int top = s.top & 0xFF, left = s.left & 0xFF, dr = 0, dc = 0;
  int dist = s.distance & 0xFF;
  switch (s.direction) {
    case 2:
      dr = dist;
      break;
    case 3:
      dc = dist;
      break;
    case 4:
      dc = -dist;
      break;
    default:
      dr = -dist;
      break;
  }
  auto on_screen = [](int r, int c) { return r >= 1 && r <= 25 && c >= 1 && c <= 80; };
  // A cell takes part only if both it and its destination are on the screen. Moving rows 23-25
  // down 2 moves row 23 alone: it is filled, its old content lands on row 25, and row 24 stays as
  // it was.
  auto moves = [&](int r, int c) { return on_screen(r, c) && on_screen(r + dr, c + dc); };
  Cells want = before;
  for (int r = top; r < top + s.height; ++r)
    for (int c = left; c < left + s.width; ++c)
      if (moves(r, c)) want[(r - 1) * 80 + c - 1] = fill;
  // At distance 0 each cell is its own destination, so the second pass would put the old content
  // back over the fill.
  if (dist == 0) return want;
  // Must follow the fill pass, because in an overlapping move a destination is often a source too
  // and has to end with the moved content. Reading from `before` makes the order of cells within
  // the pass irrelevant.
  for (int r = top; r < top + s.height; ++r)
    for (int c = left; c < left + s.width; ++c)
      if (moves(r, c)) want[(r + dr - 1) * 80 + c + dc - 1] = before[(r - 1) * 80 + c - 1];
  return want;
}

TEST_F(Screen, ScrollBlockMovesAndFills) {
  const Scroll cases[] = {
      {"up 1, rows 4-21, columns 2-78", 4, 2, 77, 18, 1, 1},
      {"down 1, rows 3-20, columns 2-78", 3, 2, 77, 18, 2, 1},
      {"right 2", 5, 10, 21, 5, 3, 2},
      {"left 3", 5, 10, 21, 5, 4, 3},
      {"up 3, overlapping", 10, 1, 80, 10, 1, 3},
      {"down 24, the whole screen", 1, 1, 80, 1, 2, 24},
      {"distance 0 leaves only the fill", 6, 6, 10, 4, 1, 0},
      {"direction 9 moves up", 8, 8, 5, 5, 9, 2},
      {"top row 1 up: its destination is before the screen", 1, 1, 80, 3, 1, 1},
      {"rows 24-26 up: row 26 is beyond the screen", 24, 1, 80, 3, 1, 1},
      {"rows 23-25 down 2: destinations beyond the screen", 23, 40, 20, 3, 2, 2},
      {"arguments are low bytes", 0x105, 0x20A, 4, 3, 0x301, 1},
      {"no width", 5, 5, 0, 5, 1, 1},
      {"no height", 5, 5, 5, 0, 1, 1},
  };
  for (const auto& s : cases) {
    qx::pc::reset();
    Cells before = fill_distinct();
    Int page = 0, top = s.top, left = s.left, width = s.width, height = s.height,
        direction = s.direction, distance = s.distance, ch = 0x2E, attr = 0x1107;
    qx::SCROLL_BLOCK(page, top, left, width, height, direction, distance, ch, attr);
    Scroll plain = s;
    // moved() switches on the full direction value, so 301h has to become 1 before it is compared
    // with what the routine did.
    plain.direction = s.direction & 0xFF;
    EXPECT_EQ(first_difference(snapshot(), moved(before, plain, word(0x2E, 0x07))), "") << s.what;
  }
}

TEST_F(Screen, ScrollBlockWorksOnlyOnPageZero) {
  fill_distinct();
  // Segment B900h addresses page 1 as if it were page 0, which lets the page 0 helpers fill and
  // read it.
  fill_distinct(0xB900);
  Cells page1 = snapshot(0xB900);
  Int page = 1, top = 1, left = 1, width = 80, height = 25, dir = 1, dist = 1, ch = 32, at = 7;
  qx::SCROLL_BLOCK(page, top, left, width, height, dir, dist, ch, at);
  EXPECT_EQ(first_difference(snapshot(0xB900), page1), "");
}

TEST_F(Screen, ClearToEndFillsFromTheCursor) {
  struct Case {
    const char* what;
    std::uint16_t cursor;  // row in the high byte, column in the low, from 0
    Int rows;
    int first, cells;  // cell index of page 0 and how many get the fill
  };
  // The fill runs from row * 80 + column, counted from 0, up to rows * 80. Cursor 0209h gives 2 *
  // 80 + 9 = 169, and 3 * 80 - 169 = 71 cells. Cursor 0400h gives 320, exactly 4 * 80, so nothing
  // is left; a negative difference must also count as nothing.
  const Case cases[] = {
      {"from the first cell, rows 25", 0x0000, 25, 0, 2000},
      {"from row 3 column 10 to the end of row 3", 0x0209, 3, 169, 71},
      {"the last cell only", 0x184F, 25, 1999, 1},
      {"cursor past the end of row rows", 0x0500, 4, 0, 0},
      {"cursor just past the end of row rows", 0x0400, 4, 0, 0},
      {"rows 0", 0x0000, 0, 0, 0},
      {"negative rows", 0x0000, -3, 0, 0},
  };
  for (const auto& c : cases) {
    qx::pc::reset();
    Cells before = fill_distinct();
    qx::pc::Registers r;
    r.set_ah(0x02);
    r.dx = c.cursor;
    qx::pc::interrupt(0x10, r);
    Int rows = c.rows, attribute = 0x0130, character = 0x1B0;
    qx::CLEAR_TO_END(rows, attribute, character);
    Cells want = before;
    for (int i = c.first; i < c.first + c.cells; ++i) want[i] = word(0xB0, 0x30);
    EXPECT_EQ(first_difference(snapshot(), want), "") << c.what;
  }
}

// The cursor is taken from the active page but the fill goes to page 0. Starting from page 0's own
// cursor would also overwrite cells 0 to 159.
TEST_F(Screen, ClearToEndStartsAtTheCursorOfTheActivePage) {
  Cells before = fill_distinct();
  qx::pc::Registers r;
  r.set_ah(0x02);
  r.bx = 0x0100;  // page 1: row 3, column 1; page 0's cursor stays at the top left
  r.dx = 0x0200;
  qx::pc::interrupt(0x10, r);
  r = {};
  r.ax = 0x0501;  // select page 1
  qx::pc::interrupt(0x10, r);
  Int rows = 3, attribute = 0x4F, character = '-';
  qx::CLEAR_TO_END(rows, attribute, character);
  Cells want = before;
  for (int i = 160; i < 240; ++i) want[i] = word('-', 0x4F);
  EXPECT_EQ(first_difference(snapshot(), want), "") << "page 0's cells from row 3 on";
}

TEST_F(Screen, ClearToEndPastTheScreenKeepsWithinTheSegment) {
  // 32767 rows would be over 2.6 million cells, while a segment holds 32768 words. The fill must
  // reach the last word at FFFEh and stop there; C800h:0000 is the first byte after the segment.
  Int rows = 32767, attribute = 0x07, character = '#';
  qx::CLEAR_TO_END(rows, attribute, character);
  EXPECT_EQ(cell(25, 80), word('#', 0x07));
  EXPECT_EQ(qx::pc::peek16(kColourSegment, 0xFFFE), word('#', 0x07));
  EXPECT_EQ(qx::pc::peek16(0xC800, 0), 0) << "nothing beyond the segment";
}

TEST_F(Screen, RoutinesAreExportedByNumber) {
  Int page = 0, row = 1, column = 1, attribute = 0x07, segment = -1;
  Text text = "by number";
  qx::call(22, page, text, row, column, attribute);
  EXPECT_EQ(cell(1, 1), word('b', 0x07));
  qx::call(77, segment);  // the same routine as 26: the wait is now off
  // With the wait still on, the nine characters would count nine waits on a colour adapter, so 0
  // shows that export 77 reached the setting PRINT_AT uses.
  EXPECT_EQ(waits_during([&] { qx::call(22, page, text, row, column, attribute); }), 0u);
}

}  // namespace
