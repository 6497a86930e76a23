/*
 * Checks WINDOW_STORE, which saves screen rectangles into numbered slots of a memory segment,
 * restores them, releases their bytes and draws frames. The tests call it mostly through the thin
 * wrappers around run(), then compare the status, the raw words at kStore and the screen cells
 * with worked numbers. A store begins with its capacity and slot count, then an offset and a
 * length for each slot, then the data. It has to be prepared before a save, and the fixture's
 * fresh machine means that the tests which save do this themselves.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "pc/machine.h"
#include "qx/call.h"
#include "qx/routines/screen.h"
#include "qx/routines/windows.h"
#include "run/screen/screen_probe.h"
#include "support/testing.h"

namespace {

using qx::Int;
using qx::testing::cell;
using qx::testing::Cells;
using qx::testing::fill_distinct;
using qx::testing::first_difference;
using qx::testing::snapshot;
using qx::testing::waits_during;

constexpr std::uint16_t kStore = 0x3000;  // a segment of free memory for the store

// The defaults describe a save of the single cell at row 1, column 1 into slot 1. Designated
// initializers have to follow this order of fields.
struct Op {
  Int attribute = 0x1F, segment = Int(kStore), operation = 1, page = 0;
  Int top = 1, left = 1, bottom = 1, right = 1, slot = 1, capacity_or_style = 0;
};

Int run(Op op) {
  // No test expects -7, so a call that left the status unset would fail its comparison.
  Int status = -7;
  qx::WINDOW_STORE(op.attribute, op.segment, op.operation, op.page, op.top, op.left, op.bottom,
                   op.right, op.slot, op.capacity_or_style, status);
  return status;
}

// The capacity travels in the argument that a save uses for its frame style. It counts from the
// start of the segment, header included.
Int prepare(Int slots = 10, Int capacity = 11960) {
  return run({.operation = 0, .slot = slots, .capacity_or_style = capacity});
}
Int save(Int slot, Int top, Int left, Int bottom, Int right, Int style = 0) {
  return run({.operation = 1,
              .top = top,
              .left = left,
              .bottom = bottom,
              .right = right,
              .slot = slot,
              .capacity_or_style = style});
}
Int restore(Int slot, Int top, Int left, Int bottom, Int right) {
  return run(
      {.operation = 2, .top = top, .left = left, .bottom = bottom, .right = right, .slot = slot});
}
// The number of bytes to give back travels in the page argument.
Int release(Int slot, Int count) {
  return run({.operation = 3, .page = count, .slot = slot});
}

std::uint16_t word_at(std::uint16_t offset) {
  return qx::pc::peek16(kStore, offset);
}
// Slot numbers start at 1: entry k lies at 4 * k because the capacity and the slot count fill the
// first four bytes. An offset of 0 marks a slot that has no place yet.
std::uint16_t slot_offset(int k) {
  return word_at(std::uint16_t(4 * k));
}
std::uint16_t slot_length(int k) {
  return word_at(std::uint16_t(4 * k + 2));
}

std::vector<std::uint8_t> store_bytes(std::size_t n = 12000) {
  std::vector<std::uint8_t> bytes(n);
  qx::pc::read_block(kStore, 0, bytes.data(), n);
  return bytes;
}

class WindowStore : public qx::testing::MachineTest {};

TEST_F(WindowStore, PrepareWritesTheHeaderAndEmptySlots) {
  // The junk shows which bytes prepare writes: empty slots have to be zeroed, while the data area,
  // from 4 + 4 * 10 = 44, keeps its 0xAA.
  std::vector<std::uint8_t> junk(100, 0xAA);
  qx::pc::write_block(kStore, 0, junk.data(), junk.size());
  EXPECT_EQ(prepare(10, 11960), 0);
  EXPECT_EQ(word_at(0), 11960);
  EXPECT_EQ(word_at(2), 10);
  EXPECT_EQ(slot_offset(1), 44) << "the data area starts after the slot table";
  EXPECT_EQ(slot_length(1), 0);
  for (int k = 2; k <= 10; ++k) EXPECT_EQ(slot_offset(k) | slot_length(k), 0) << k;
  EXPECT_EQ(word_at(44), 0xAAAA) << "the data area is not touched";
}

TEST_F(WindowStore, PrepareRefusesBadSizes) {
  struct Case {
    const char* what;
    Int slots, capacity, status;
  };
  // The capacity is looked at before the slot count, so 0 slots with capacity 100 gives 5 and not
  // 2. A table of 300 slots needs 4 + 4 * 300 = 1,204 bytes, more than 1,024.
  const Case cases[] = {
      {"capacity below 1,024", 10, 1023, 5},
      {"capacity 1,024", 10, 1024, 0},
      {"capacity above 32,767 is unsigned", 10, Int(40000), 0},
      {"zero slots", 0, 2000, 2},
      {"negative slots", -1, 2000, 2},
      {"slot table past the capacity", 300, 1024, 5},
      {"capacity below 1,024 comes first", 0, 100, 5},
  };
  for (const auto& c : cases) {
    qx::pc::reset();
    EXPECT_EQ(prepare(c.slots, c.capacity), c.status) << c.what;
    if (c.status != 0) {
      EXPECT_EQ(word_at(0) | word_at(2), 0) << c.what << ": nothing written";
    }
  }
}

TEST_F(WindowStore, OperationsReportTheirStatus) {
  struct Case {
    const char* what;
    Op op;
    Int status;
  };
  // The rows pin the order of the checks: segment 0 gives 1 even for operation 7, then a bad slot
  // gives 2, and only then an unknown operation gives 10. Prepare places slot 1 with 0 bytes, so
  // restoring one cell of 2 bytes gives 3, while slot 2 has no place and gives 4.
  const Case cases[] = {
      {"save without a store", {.segment = 0}, 1},
      {"restore without a store", {.segment = 0, .operation = 2}, 1},
      {"release without a store", {.segment = 0, .operation = 3}, 1},
      {"frame without a store", {.segment = 0, .operation = 4}, 1},
      {"unknown operation without a store", {.segment = 0, .operation = 7}, 1},
      {"prepare at segment 0",
       {.segment = 0, .operation = 0, .slot = 10, .capacity_or_style = 2000},
       1},
      {"unknown operation", {.operation = 7}, 10},
      {"negative operation", {.operation = -1}, 10},
      {"unknown operation checks the slot first", {.operation = 7, .slot = 0}, 2},
      {"slot 0", {.slot = 0}, 2},
      {"slot above the number of slots", {.slot = 11}, 2},
      {"release of slot 11", {.operation = 3, .slot = 11}, 2},
      {"save with no columns", {.left = 5, .right = 4}, 11},
      {"restore with no rows", {.operation = 2, .top = 3, .bottom = 2}, 11},
      {"save into a slot not yet placed", {.slot = 2}, 4},
      {"restore of more than the slot holds", {.operation = 2}, 3},
      {"frame only with style 0", {.operation = 4, .bottom = 5, .right = 5}, 0},
  };
  for (const auto& c : cases) {
    qx::pc::reset();
    ASSERT_EQ(prepare(10, 1024 + 3000), 0);
    Cells before = fill_distinct();
    // Segment 0 starts with the interrupt vectors, four bytes each, so these 64 bytes are the
    // first 16. A right status alone would not show that a header had been written over them.
    std::array<std::uint8_t, 64> vectors{};
    qx::pc::read_block(0, 0, vectors.data(), vectors.size());
    Int status = run(c.op);
    EXPECT_EQ(status, c.status) << c.what;
    if (status != 0 || c.op.operation == 4) {
      EXPECT_EQ(first_difference(snapshot(), before), "") << c.what;
    }
    std::array<std::uint8_t, 64> vectors_after{};
    qx::pc::read_block(0, 0, vectors_after.data(), vectors_after.size());
    EXPECT_EQ(vectors_after, vectors) << c.what << ": the interrupt vectors are not a store";
  }
  qx::pc::reset();
  ASSERT_EQ(prepare(10, 1024 + 3000), 0);
  EXPECT_EQ(save(1, 1, 1, 25, 80), 5) << "4,000 bytes from offset 44 pass capacity 4,024";
}

TEST_F(WindowStore, SaveKeepsTheCellsAndDrawsTheFrameRestorePutsThemBack) {
  ASSERT_EQ(prepare(), 0);
  Cells before = fill_distinct();
  ASSERT_EQ(save(1, 3, 10, 7, 29, 1), 0);
  EXPECT_EQ(slot_length(1), 5 * 20 * 2);
  EXPECT_EQ(slot_offset(2), 44 + 200) << "the next slot is placed right after";
  // Saved rows are packed: 20 cells of 2 bytes make a stride of 40. Screen rows and columns count
  // from 1, so the first saved cell, at row 3 and column 10, is before[2 * 80 + 9].
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 20; ++c)
      ASSERT_EQ(word_at(std::uint16_t(44 + 40 * r + 2 * c)), before[(r + 2) * 80 + c + 9])
          << r << "," << c;
  EXPECT_EQ(cell(3, 10), 0x1F00 | 218);
  EXPECT_EQ(cell(3, 11), 0x1F00 | 196);
  EXPECT_EQ(cell(3, 29), 0x1F00 | 191);
  EXPECT_EQ(cell(4, 10), 0x1F00 | 179);
  EXPECT_EQ(cell(6, 29), 0x1F00 | 179);
  EXPECT_EQ(cell(7, 10), 0x1F00 | 192);
  EXPECT_EQ(cell(7, 28), 0x1F00 | 196);
  EXPECT_EQ(cell(7, 29), 0x1F00 | 217);
  EXPECT_EQ(cell(5, 15), before[4 * 80 + 14]) << "the inside is not touched";
  ASSERT_EQ(restore(1, 3, 10, 7, 29), 0);
  EXPECT_EQ(first_difference(snapshot(), before), "");
}

TEST_F(WindowStore, FramesHaveTwoStylesAndNeedTwoRowsAndColumns) {
  struct Case {
    Int style, bottom, right;
    std::uint8_t corner;  // top-left, or 0 when no frame is drawn
  };
  // Style 1 gives single lines and the other styles here double ones. A 2 x 2 frame is corners
  // alone; a single row or column draws nothing yet returns 0. No store is prepared, since drawing
  // a frame needs none.
  const Case cases[] = {
      {1, 5, 5, 218}, {2, 5, 5, 201}, {3, 5, 5, 201}, {-1, 5, 5, 201},
      {1, 2, 2, 218}, {1, 1, 5, 0},   {1, 5, 1, 0},
  };
  for (const auto& c : cases) {
    qx::pc::reset();
    Cells before = fill_distinct();
    EXPECT_EQ(
        run({.operation = 4, .bottom = c.bottom, .right = c.right, .capacity_or_style = c.style}),
        0);
    if (c.corner == 0) {
      EXPECT_EQ(first_difference(snapshot(), before), "") << c.style;
    } else {
      EXPECT_EQ(cell(1, 1), 0x1F00 | c.corner) << c.style;
      EXPECT_EQ(cell(c.bottom, c.right), 0x1F00 | (c.corner == 218 ? 217 : 188)) << c.style;
    }
  }
}

TEST_F(WindowStore, CopiesWaitPerCellAndFrameLinesPerLineCell) {
  ASSERT_EQ(prepare(), 0);
  const std::uint64_t lines = 2 * 18 + 2 * 3;  // of a 5 x 20 frame, corners excluded
  // A copy waits once for each of its 5 * 20 = 100 cells. This save also fills slot 1 for the
  // restore below, which would otherwise stop with status 3 and not copy.
  EXPECT_EQ(waits_during([] { save(1, 3, 10, 7, 29, 0); }), 100u);
  EXPECT_EQ(waits_during([] { restore(1, 3, 10, 7, 29); }), 100u);
  EXPECT_EQ(waits_during([] { save(1, 3, 10, 7, 29, 2); }), 100u + lines);
  EXPECT_EQ(
      waits_during([] { run({.operation = 4, .bottom = 5, .right = 20, .capacity_or_style = 1}); }),
      lines);
  Int off = -1;
  qx::SET_VIDEO(off);
  EXPECT_EQ(waits_during([] { save(1, 3, 10, 7, 29, 2); }), 0u);
}

// The copy reads each screen cell once the retrace has begun, not before the wait: a cell read
// earlier could be one the adapter was still fetching. Here the screen changes with every
// status read, so only a read after the wait sees the last value.
TEST_F(WindowStore, SaveReadsEachCellInsideTheRetrace) {
  ASSERT_EQ(prepare(), 0);
  constexpr std::uint16_t kBase = 0x2F0;
  // The word at 40:63 holds the video controller's base port, so the routine polls kBase + 6,
  // where the test answers.
  qx::pc::poke16(0x40, 0x63, kBase);
  bool in_retrace = true;
  std::uint16_t reads = 0;
  // Each read flips bit 0: the first returns 0 and writes 0x0701 to the screen, the second returns
  // 1 and writes 0x0702. The store therefore has to end up with 0x0702.
  qx::pc::machine().claim_port(kBase + 6, [&](std::uint16_t) {
    in_retrace = !in_retrace;
    qx::pc::poke16(0xB800, 0, std::uint16_t(0x0700 | ++reads));
    return std::uint8_t(in_retrace ? 1 : 0);
  });
  ASSERT_EQ(save(1, 1, 1, 1, 1), 0);
  ASSERT_EQ(reads, 2) << "one wait: leave the retrace, then see the next begin";
  EXPECT_EQ(word_at(44), cell(1, 1));
}

TEST_F(WindowStore, ALargerSaveMovesTheLaterSlotsUp) {
  ASSERT_EQ(prepare(), 0);
  Cells before = fill_distinct();
  ASSERT_EQ(save(1, 1, 1, 2, 2), 0);      // 8 bytes
  ASSERT_EQ(save(2, 10, 10, 11, 12), 0);  // 12 bytes
  ASSERT_EQ(slot_offset(3), 44 + 8 + 12);
  // Slot 1 grows from 8 bytes to 18, so slot 2 moves from 52 to 62 and slot 3 from 64 to 74. Slot
  // 4 has no place and must stay at 0 rather than become 10.
  ASSERT_EQ(save(1, 1, 1, 3, 3), 0);  // 18 bytes: 10 more
  EXPECT_EQ(slot_length(1), 18);
  EXPECT_EQ(slot_offset(2), 44 + 18);
  EXPECT_EQ(slot_offset(3), 44 + 18 + 12);
  EXPECT_EQ(slot_offset(4), 0);
  ASSERT_EQ(save(1, 1, 1, 1, 2), 0);  // smaller: the slot keeps its length
  EXPECT_EQ(slot_length(1), 18);
  for (int i = 0; i < 2000; ++i) qx::pc::poke16(0xB800, std::uint16_t(2 * i), 0);
  ASSERT_EQ(restore(2, 10, 10, 11, 12), 0);
  for (int r = 10; r <= 11; ++r)
    for (int c = 10; c <= 12; ++c)
      EXPECT_EQ(cell(r, c), before[(r - 1) * 80 + c - 1]) << "moved slot 2 at " << r << "," << c;
}

TEST_F(WindowStore, GrowthThatPushesALaterSlotPastTheCapacityChangesNothing) {
  ASSERT_EQ(prepare(3, 1024), 0);
  fill_distinct();
  ASSERT_EQ(save(1, 1, 1, 1, 2), 0);   // 4 bytes at 16
  ASSERT_EQ(save(2, 1, 1, 6, 80), 0);  // 960 bytes at 20, ending at 979
  const auto before = store_bytes(1100);
  // Slot 1 itself would fit, but its 60 bytes from 16 push slot 2 to 76, and 76 + 960 - 1 = 1,035.
  // The check has to come before any move; the 1,100 bytes compared reach past the capacity to
  // catch stray writes.
  EXPECT_EQ(save(1, 1, 1, 1, 30), 5) << "slot 2 would end at 1,035";
  EXPECT_EQ(store_bytes(1100), before);
}

TEST_F(WindowStore, ReleaseGivesBytesBackByMovingLaterSlotsDown) {
  ASSERT_EQ(prepare(), 0);
  Cells before = fill_distinct();
  ASSERT_EQ(save(1, 1, 1, 2, 5), 0);  // 20 bytes
  ASSERT_EQ(save(2, 5, 5, 6, 6), 0);  // 8 bytes
  ASSERT_EQ(release(1, 0), 0);
  EXPECT_EQ(slot_length(1), 20) << "a count of 0 releases nothing";
  ASSERT_EQ(release(1, 6), 0);
  EXPECT_EQ(slot_length(1), 14);
  EXPECT_EQ(slot_offset(2), 44 + 14);
  EXPECT_EQ(slot_offset(3), 44 + 14 + 8);
  // Only 14 bytes are left, so 14 are released. Slot 1 keeps its offset and stays placed, and slot
  // 2 then starts at 44 too.
  ASSERT_EQ(release(1, 4001), 0);
  EXPECT_EQ(slot_length(1), 0) << "the count is limited to the slot's length";
  EXPECT_EQ(slot_offset(1), 44);
  EXPECT_EQ(slot_offset(2), 44);
  for (int i = 0; i < 2000; ++i) qx::pc::poke16(0xB800, std::uint16_t(2 * i), 0);
  ASSERT_EQ(restore(2, 5, 5, 6, 6), 0);
  EXPECT_EQ(cell(6, 6), before[5 * 80 + 5]) << "slot 2's data moved with it";
}

TEST_F(WindowStore, BothNumbersReachTheStore) {
  ASSERT_EQ(prepare(), 0);
  Int attribute = 0, segment = Int(kStore), operation = 1, page = 0, top = 1, left = 1, bottom = 1,
      right = 1, slot = 1, style = 0, status = -1;
  qx::call(87, attribute, segment, operation, page, top, left, bottom, right, slot, style, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(slot_length(1), 2);
  operation = 9;
  qx::call(28, attribute, segment, operation, page, top, left, bottom, right, slot, style, status);
  EXPECT_EQ(status, 10);

  // 28 clears the status before the operation reads its arguments; 87 does not. One variable
  // as both the slot number and the status shows the difference.
  operation = 1;
  Int slot_and_status = 1;
  qx::WINDOW_STORE_DIRECT(attribute, segment, operation, page, top, left, bottom, right,
                          slot_and_status, style, slot_and_status);
  EXPECT_EQ(slot_and_status, 0) << "87 saved into slot 1";
  slot_and_status = 1;
  // Clearing the status turns the shared variable to 0 before the slot is read, and 0 is no valid
  // slot.
  qx::WINDOW_STORE(attribute, segment, operation, page, top, left, bottom, right, slot_and_status,
                   style, slot_and_status);
  EXPECT_EQ(slot_and_status, 2) << "28 read slot 0";
}

}  // namespace
