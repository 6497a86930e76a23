/*
 * Tests the stack of saved windows: opening one saves the cells beneath it, and closing puts back
 * those of the latest. The store is either DOS memory taken by WINDOWS_INIT or memory lent by the
 * companion through WINDOWS_RESIDENT, and one of them must be set up first. Tests fill the screen
 * with distinct cells, take snapshots, draw over the windows and compare after each close. Status
 * 0 means success, 1 that there is no store, and 4 or 5 that the cells could not be saved.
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
using qx::testing::Cells;
using qx::testing::fill_distinct;
using qx::testing::first_difference;
using qx::testing::snapshot;

constexpr std::uint16_t kLentBytes = 24000;

struct Rect {
  Int top, left, bottom, right;
  bool operator==(const Rect&) const = default;
};

// Lets the test framework print a rectangle readably when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << r.top << "," << r.left << "-" << r.bottom << "," << r.right;
}

// The status starts at -7, so a call that leaves it alone can be told from one that reports
// success. Style 0 draws no frame and leaves the screen unchanged.
Int open_window(Rect r, Int style = 0, Int status = -7) {
  Int attribute = 0x4E;
  qx::OPEN_WINDOW(attribute, style, r.top, r.left, r.bottom, r.right, status);
  return status;
}

struct Closed {
  Rect rect;
  Int status;
};

Closed close_window() {
  Int attribute = 0, style = 0, status = -7;
  // The -1 values show whether the close wrote the coordinates, even when it writes zeros.
  Rect r{-1, -1, -1, -1};
  qx::CLOSE_WINDOW(attribute, style, r.top, r.left, r.bottom, r.right, status);
  return {r, status};
}

// Draws over a window's inside as a dialog would.
void scribble(Rect r) {
  // Covers the cells strictly inside the border: for 3,5-7,24 rows 4 to 6 with 18 characters each.
  // A rectangle of 0,0-26,81 therefore covers the whole screen.
  for (Int row = Int(r.top + 1); row < r.bottom; ++row) {
    Int page = 0, column = Int(r.left + 1), attribute = 0x2F;
    qx::Text text(std::size_t(r.right - r.left - 1), '#');
    qx::PRINT_AT(page, text, row, column, attribute);
  }
}

Int largest_free_paragraphs() {
  qx::pc::Registers r;
  // More than DOS can give, so the call fails and leaves the largest free size in BX.
  r.set_ah(0x48);
  r.bx = 0xFFFF;
  qx::pc::interrupt(0x21, r);
  return Int(r.bx);
}

enum class Prepare { kInit, kResident };

void prepare(Prepare how) {
  if (how == Prepare::kInit) {
    qx::WINDOWS_INIT();
    return;
  }
  Int attribute = 0, size = 0, status = -7;
  qx::WINDOWS_RESIDENT(attribute, size, status);
  ASSERT_EQ(status, 0);
}

class WindowStack : public qx::testing::MachineTest {
 protected:
  qx::pc::Settings machine_settings() override {
    qx::pc::Settings s;
    s.companion = true;
    s.companion_bytes = kLentBytes;
    return s;
  }
  std::uint16_t lent_segment() { return qx::pc::machine().companion.lent_segment(); }
};

TEST_F(WindowStack, NestedWindowsCloseInReverseOrderRestoringEveryCell) {
  // The windows overlap, so each saves parts of the one before, and a wrong order of restoring
  // would leave traces.
  const std::array<Rect, 3> windows = {Rect{3, 5, 7, 24}, Rect{5, 15, 9, 34}, Rect{6, 20, 10, 39}};
  for (Prepare how : {Prepare::kInit, Prepare::kResident}) {
    // Starts again from a fresh machine, so the second kind of store gets nothing from the first.
    SetUp();
    prepare(how);
    std::array<Cells, 3> under{};
    fill_distinct();
    for (int k = 0; k < 3; ++k) {
      under[k] = snapshot();
      ASSERT_EQ(open_window(windows[k], Int(k)), 0) << k;
      scribble(windows[k]);
    }
    for (int k = 2; k >= 0; --k) {
      Closed closed = close_window();
      EXPECT_EQ(closed.status, 0) << k;
      EXPECT_EQ(closed.rect, windows[k]);
      EXPECT_EQ(first_difference(snapshot(), under[k]), "") << "after closing window " << k + 1;
    }
    if (how == Prepare::kResident) {
      // The slot table has four bytes per slot. The second word, at offset 6 for slot 1 and 42 for
      // slot 10, must be 0 again once the windows are closed.
      for (int slot = 1; slot <= 10; ++slot)
        EXPECT_EQ(qx::pc::peek16(lent_segment(), std::uint16_t(4 * slot + 2)), 0) << slot;
    }
  }
}

TEST_F(WindowStack, TheThirdFullScreenSaveExceedsTheStoreAndTheDepthStillCounts) {
  qx::WINDOWS_INIT();
  // A full screen takes 25 * 80 * 2 = 4000 bytes. Two fit into the store, the third doesn't.
  const Rect full{1, 1, 25, 80}, small{12, 40, 12, 41};
  std::array<Cells, 2> under{};
  under[0] = fill_distinct();
  EXPECT_EQ(open_window(full), 0);
  scribble(full);
  under[1] = snapshot();
  EXPECT_EQ(open_window(full), 0);
  scribble({0, 0, 26, 81});
  const Cells drawn = snapshot();
  EXPECT_EQ(open_window(full), 5);
  // Depth 4 now: slot 4 was never placed, because the failed save placed nothing.
  EXPECT_EQ(open_window(small), 4);

  // Coordinates are kept even for a window whose cells weren't saved, so each close still returns
  // the right rectangle and the two good saves come back in step.
  Closed closed = close_window();
  EXPECT_EQ(closed.rect, small);
  EXPECT_EQ(closed.status, 0);
  closed = close_window();
  EXPECT_EQ(closed.rect, full);
  EXPECT_EQ(first_difference(snapshot(), drawn), "") << "the failed save restores nothing";
  close_window();
  EXPECT_EQ(first_difference(snapshot(), under[1]), "");
  close_window();
  EXPECT_EQ(first_difference(snapshot(), under[0]), "");
}

TEST_F(WindowStack, TenDeepAndNoFurther) {
  qx::WINDOWS_INIT();
  fill_distinct();
  for (Int k = 1; k <= 10; ++k) ASSERT_EQ(open_window({k, k, k, Int(k + 1)}), 0) << k;
  const Cells before = snapshot();
  // At depth 10 the open does nothing at all: the status passed in, 77, comes back and the frame
  // of style 1 isn't drawn.
  EXPECT_EQ(open_window({15, 15, 20, 30}, 1, 77), 77) << "not even the status changes";
  EXPECT_EQ(first_difference(snapshot(), before), "");
  for (Int k = 10; k >= 1; --k) {
    Closed closed = close_window();
    EXPECT_EQ(closed.rect, (Rect{k, k, k, Int(k + 1)}));
    EXPECT_EQ(closed.status, 0);
  }
}

TEST_F(WindowStack, CloseWithNoWindowOpenChangesNothing) {
  qx::WINDOWS_INIT();
  const Cells before = fill_distinct();
  Closed closed = close_window();
  EXPECT_EQ(closed.status, 0);
  EXPECT_EQ(first_difference(snapshot(), before), "");
  const Rect r{4, 4, 6, 9};
  ASSERT_EQ(open_window(r), 0);
  closed = close_window();
  EXPECT_EQ(closed.rect, r) << "the depth stayed 0, so the window went to depth 1";
  closed = close_window();
  EXPECT_EQ(closed.status, 0);
  EXPECT_EQ(first_difference(snapshot(), before), "");
}

TEST_F(WindowStack, WithoutAStoreNothingIsWritten) {
  const Cells before = fill_distinct();
  // Style 1 would draw a frame, so the unchanged screen shows that the open gives up before
  // drawing.
  EXPECT_EQ(open_window({2, 2, 8, 20}, 1), 1);
  EXPECT_EQ(close_window().status, 1);
  EXPECT_EQ(first_difference(snapshot(), before), "");
}

TEST_F(WindowStack, InitAgainStartsAnEmptyStackInTheSameBuffer) {
  qx::WINDOWS_INIT();
  ASSERT_EQ(open_window({1, 1, 25, 80}), 0);
  ASSERT_EQ(open_window({1, 1, 25, 80}), 0);
  // Measured while the buffer is held. The same figure after the second init shows that the buffer
  // is used again, not allocated twice.
  const Int free_before = largest_free_paragraphs();
  qx::WINDOWS_INIT();
  EXPECT_EQ(largest_free_paragraphs(), free_before);
  const Cells before = snapshot();
  EXPECT_EQ(close_window().rect, (Rect{0, 0, 0, 0})) << "the coordinates table is empty";
  EXPECT_EQ(first_difference(snapshot(), before), "");
  EXPECT_EQ(open_window({1, 1, 25, 80}), 0);
  EXPECT_EQ(open_window({1, 1, 25, 80}), 0) << "both slots are free again";
}

TEST_F(WindowStack, InitWithoutDosMemoryIsOutOfMemory) {
  qx::pc::Registers r;
  r.set_ah(0x48);
  // Takes the largest free block whole, so that none is left that could hold the store. Error 7 is
  // BASIC's "Out of memory".
  r.bx = std::uint16_t(largest_free_paragraphs());
  qx::pc::interrupt(0x21, r);
  ASSERT_FALSE(r.cf);
  try {
    qx::WINDOWS_INIT();
    FAIL();
  } catch (const qx::RuntimeError& e) {
    EXPECT_EQ(e.number(), 7);
  }
  EXPECT_EQ(open_window({2, 2, 3, 3}), 1);
}

TEST_F(WindowStack, ResidentStoreLiesInTheLentMemory) {
  Int attribute = 0, size = 123, status = -7;
  qx::call(29, attribute, size, status);
  EXPECT_EQ(status, 0);
  // 40 bytes of the lent memory are set aside, which leaves 24000 - 40 = 23960 as capacity.
  EXPECT_EQ(size, kLentBytes - 40);
  const std::uint16_t seg = lent_segment();
  EXPECT_EQ(qx::pc::peek16(seg, 0), kLentBytes - 40) << "capacity";
  EXPECT_EQ(qx::pc::peek16(seg, 2), 10) << "slots";
  const Cells before = fill_distinct();
  ASSERT_EQ(open_window({1, 1, 1, 3}), 0);
  // Two header words and ten slots of four bytes come first, 4 + 40 = 44, so the first saved cell
  // lies there.
  EXPECT_EQ(qx::pc::peek16(seg, 44), before[0]) << "slot 1's data";
}

TEST(WindowsResident, SmallOrAbsentCompanionLeavesNoStore) {
  struct Case {
    const char* what;
    bool companion;
    std::uint16_t bytes;
    Int status, size;
  };
  // The least capacity is 1024 bytes: 1064 - 40 just reaches it, 1063 - 40 = 1023 doesn't. The
  // size is reported even on failure, and is negative when less than the 40 bytes is lent. Without
  // a companion it keeps its old value of 500.
  const Case cases[] = {
      {"absent", false, 0, 1, 500},
      {"lends too little for a store", true, 1063, 5, 1023},
      {"lends less than the reserve", true, 10, 5, -30},
      {"lends just enough", true, 1064, 0, 1024},
  };
  for (const auto& c : cases) {
    qx::pc::Settings s;
    s.companion = c.companion;
    s.companion_bytes = c.bytes;
    qx::pc::reset(s);
    if (!c.companion) qx::WINDOWS_INIT();  // a store before: the failed call must drop it
    Int attribute = 0, size = 500, status = -7;
    qx::WINDOWS_RESIDENT(attribute, size, status);
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_EQ(size, c.size) << c.what;
    const Cells before = fill_distinct();
    // Status 1 after a failed call shows that no store is in use, not even the one set up before.
    EXPECT_EQ(open_window({1, 1, 2, 2}), c.status == 0 ? 0 : 1) << c.what;
    EXPECT_EQ(first_difference(snapshot(), before), "") << c.what;
  }
}

}  // namespace
