// BIOS video: the data area per adapter, the int 10h services and the CRT status port.
#include <gtest/gtest.h>

#include "qx/pc.h"
#include "support/testing.h"

namespace {

using qx::pc::Adapter;
using qx::pc::Registers;
constexpr std::uint16_t kBda = 0x40;

Registers int10(std::uint16_t ax, std::uint16_t bx = 0, std::uint16_t cx = 0,
                std::uint16_t dx = 0) {
  Registers r;
  r.ax = ax, r.bx = bx, r.cx = cx, r.dx = dx;
  qx::pc::interrupt(0x10, r);
  return r;
}

void put_cell(int row, int col, char ch, std::uint8_t attr, std::uint16_t page = 0) {
  std::uint16_t off = std::uint16_t(page * 4096 + ((row - 1) * 80 + (col - 1)) * 2);
  qx::pc::poke8(qx::pc::video_segment(), off, std::uint8_t(ch));
  qx::pc::poke8(qx::pc::video_segment(), off + 1, attr);
}

// Each row's first 10 characters, for compact screen comparisons.
std::string row_start(int row) {
  return qx::pc::screen_row(row).substr(0, 10);
}

TEST(BiosDataArea, FollowsTheAdapterAndKeyboard) {
  struct Case {
    Adapter adapter;
    bool enhanced;
    std::uint16_t video_bits, crtc, segment, shape;
    std::uint8_t mode, flags3;
  };
  const Case cases[] = {
      {Adapter::Colour, true, 0x20, 0x3D4, 0xB800, 0x0607, 3, 0x10},
      {Adapter::Monochrome, true, 0x30, 0x3B4, 0xB000, 0x0B0C, 7, 0x10},
      {Adapter::Colour, false, 0x20, 0x3D4, 0xB800, 0x0607, 3, 0x00},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.adapter == Adapter::Colour ? "colour" : "mono");
    qx::pc::Settings s;
    s.adapter = c.adapter;
    s.enhanced_keyboard = c.enhanced;
    qx::pc::reset(s);
    EXPECT_EQ(qx::pc::peek16(kBda, 0x10) & 0x30, c.video_bits);
    EXPECT_EQ(qx::pc::peek16(kBda, 0x63), c.crtc);
    EXPECT_EQ(qx::pc::video_segment(), c.segment);
    EXPECT_EQ(qx::pc::peek8(kBda, 0x49), c.mode);
    EXPECT_EQ(qx::pc::peek16(kBda, 0x4A), 80);
    EXPECT_EQ(qx::pc::peek16(kBda, 0x4C), 4096);
    EXPECT_EQ(qx::pc::peek16(kBda, 0x4E), 0);
    EXPECT_EQ(qx::pc::peek16(kBda, 0x50), 0);
    EXPECT_EQ(qx::pc::peek16(kBda, 0x60), c.shape);
    EXPECT_EQ(qx::pc::peek8(kBda, 0x62), 0);
    EXPECT_EQ(qx::pc::peek8(kBda, 0x84), 24);
    EXPECT_EQ(qx::pc::peek8(kBda, 0x96) & 0x10, c.flags3);
    EXPECT_EQ(qx::pc::peek16(kBda, 0x1A), 0x1E);
    EXPECT_EQ(qx::pc::peek16(kBda, 0x1C), 0x1E);
    EXPECT_EQ(qx::pc::peek16(kBda, 0x80), 0x1E);
    EXPECT_EQ(qx::pc::peek16(kBda, 0x82), 0x3E);
    Registers r = int10(0x0F00);
    EXPECT_EQ(r.al(), c.mode);
    EXPECT_EQ(r.ah(), 80);
    EXPECT_EQ(r.bh(), 0);
    // Video memory starts blank in light grey, the colour adapter's four pages too.
    EXPECT_EQ(qx::pc::peek16(c.segment, 0), 0x0720);
    EXPECT_EQ(qx::pc::peek16(c.segment, c.segment == 0xB800 ? 0x3FFE : 0x0FFE), 0x0720);
  }
}

TEST(BiosDataArea, EquipmentAndMemorySizeServices) {
  qx::pc::Settings s;
  s.adapter = Adapter::Monochrome;
  qx::pc::reset(s);
  Registers r;
  qx::pc::interrupt(0x11, r);
  EXPECT_EQ(r.ax, qx::pc::peek16(kBda, 0x10));
  EXPECT_EQ(r.ax & 0x30, 0x30);
  qx::pc::interrupt(0x12, r);
  EXPECT_EQ(r.ax, 640);
  EXPECT_EQ(qx::pc::peek16(kBda, 0x13), 640);
  qx::pc::reset();
}

TEST(BiosDataArea, CountsASecondDiskette) {
  qx::pc::Settings s;
  s.drives['B'] = qx::pc::DriveSpec{{"/nonexistent"}, true};
  qx::pc::reset(s);
  EXPECT_EQ(qx::pc::peek16(kBda, 0x10) & 0xC1, 0x41);
  qx::pc::reset();
  EXPECT_EQ(qx::pc::peek16(kBda, 0x10) & 0xC1, 0x01);
}

class VideoTest : public qx::testing::MachineTest {};

TEST_F(VideoTest, CursorShapeHidesWithBitFiveOfTheStartLine) {
  int10(0x0100, 0, 0x2000);
  EXPECT_EQ(qx::pc::cursor(), (qx::pc::CursorState{1, 1, 0x20, 0x00, false}));
  int10(0x0100, 0, 0x0B0C);
  EXPECT_EQ(qx::pc::cursor(), (qx::pc::CursorState{1, 1, 0x0B, 0x0C, true}));
  EXPECT_EQ(qx::pc::peek8(kBda, 0x60), 0x0C);  // end line first, start line at 61h
  EXPECT_EQ(qx::pc::peek8(kBda, 0x61), 0x0B);
}

TEST_F(VideoTest, CursorPositionIsKeptPerPage) {
  int10(0x0200, 0x0000, 0, 0x1804);  // page 0: row 24, column 4
  int10(0x0200, 0x0200, 0, 0x0102);  // page 2
  EXPECT_EQ(int10(0x0300, 0x0000).dx, 0x1804);
  EXPECT_EQ(int10(0x0300, 0x0200).dx, 0x0102);
  EXPECT_EQ(int10(0x0300, 0x0200).cx, 0x0607);
  EXPECT_EQ(qx::pc::peek16(kBda, 0x54), 0x0102);
  EXPECT_EQ(qx::pc::cursor().row, 25);
  EXPECT_EQ(qx::pc::cursor().column, 5);
}

TEST_F(VideoTest, ModeSetClearsUnlessBitSevenAndStaysWithinTheAdapter) {
  put_cell(1, 1, 'X', 0x1F);
  int10(0x0200, 0, 0, 0x0505);
  int10(0x0083);  // mode 3, keep memory
  EXPECT_EQ(qx::pc::screen_char(1, 1), 'X');
  EXPECT_EQ(qx::pc::cursor().row, 1);
  int10(0x0007);  // a colour adapter cannot show mode 7
  EXPECT_EQ(int10(0x0F00).al(), 3);
  EXPECT_EQ(qx::pc::screen_char(1, 1), ' ');
  EXPECT_EQ(qx::pc::screen_attribute(1, 1), 0x07);
}

TEST_F(VideoTest, ScrollUpAndDownMoveTheWindowOnly) {
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 10; ++c) put_cell(r, c, char('A' + r - 1), 0x07);
  // Rows 2-4 (0-based 1-3), columns 2-5, up by one, fill attribute 1Eh.
  int10(0x0601, 0x1E00, 0x0101, 0x0304);
  EXPECT_EQ(row_start(1), "AAAAAAAAAA");
  EXPECT_EQ(row_start(2), "BCCCCBBBBB");
  EXPECT_EQ(row_start(3), "CDDDDCCCCC");
  EXPECT_EQ(row_start(4), "D    DDDDD");
  EXPECT_EQ(qx::pc::screen_attribute(4, 2), 0x1E);
  EXPECT_EQ(qx::pc::screen_attribute(4, 1), 0x07);
  // Down by two over the same window.
  int10(0x0702, 0x0700, 0x0101, 0x0304);
  EXPECT_EQ(row_start(2), "B    BBBBB");
  EXPECT_EQ(row_start(3), "C    CCCCC");
  EXPECT_EQ(row_start(4), "DCCCCDDDDD");
  // AL 0 clears the window, and a window past the screen is cut at its edge.
  int10(0x0600, 0x7000, 0x1700, 0xFFFF);
  EXPECT_EQ(row_start(23), "WWWWWWWWWW");
  EXPECT_EQ(row_start(24), "          ");
  EXPECT_EQ(qx::pc::screen_attribute(25, 80), 0x70);
}

TEST_F(VideoTest, CharacterServicesWriteAtTheCursor) {
  int10(0x0200, 0, 0, 0x024E);  // row 3, column 79 (1-based)
  int10(0x0941, 0x001F, 3);     // 'A' in 1Fh three times: runs on into the next row
  EXPECT_EQ(qx::pc::screen_row(3).substr(78), "AA");
  EXPECT_EQ(qx::pc::screen_char(4, 1), 'A');
  EXPECT_EQ(qx::pc::screen_attribute(4, 1), 0x1F);
  EXPECT_EQ(qx::pc::cursor().column, 79);  // the cursor stays
  int10(0x0A42, 0, 1);                     // 'B', attribute kept
  EXPECT_EQ(int10(0x0800).ax, 0x1F42);
}

TEST_F(VideoTest, TeletypeMovesTheCursorAndScrollsAtTheBottom) {
  put_cell(25, 2, 'z', 0x4E);
  int10(0x0200, 0, 0, 0x1800);  // last row
  for (char c : std::string("ab\b\rX\nY")) int10(std::uint16_t(0x0E00 | std::uint8_t(c)));
  EXPECT_EQ(row_start(24), "Xb        ");
  EXPECT_EQ(row_start(25), " Y        ");
  EXPECT_EQ(qx::pc::screen_attribute(25, 1), 0x4E);  // the new row takes the cursor cell's colour
  EXPECT_EQ(qx::pc::cursor(), (qx::pc::CursorState{25, 3, 6, 7, true}));
  EXPECT_TRUE(qx::pc::tones().empty());
  int10(0x0E07);
  EXPECT_EQ(qx::pc::tones().size(), 1u);
}

TEST_F(VideoTest, ActivePageSelectsWhereScrollingActs) {
  put_cell(1, 1, 'P', 0x07, 1);
  int10(0x0501);
  EXPECT_EQ(qx::pc::peek8(kBda, 0x62), 1);
  EXPECT_EQ(qx::pc::peek16(kBda, 0x4E), 4096);
  EXPECT_EQ(int10(0x0F00).bh(), 1);
  int10(0x0600, 0x0700, 0, 0x184F);
  EXPECT_EQ(qx::pc::peek8(0xB800, 4096), ' ');
  int10(0x0504);  // no page 4 in 80x25 colour
  EXPECT_EQ(qx::pc::peek8(kBda, 0x62), 1);
}

// The write of a screen routine with the retrace wait: wait while bit 0 is 1, then until it
// is 1 again.
int wait_for_retrace(std::uint16_t port) {
  int reads = 0;
  while (qx::pc::port_in(port) & 1) ++reads;
  while (!(qx::pc::port_in(port) & 1)) ++reads;
  return reads + 2;
}

TEST(StatusPort, EveryRetraceWaitEndsAtOnceAndIsCounted) {
  for (Adapter a : {Adapter::Colour, Adapter::Monochrome}) {
    qx::pc::Settings s;
    s.adapter = a;
    qx::pc::reset(s);
    std::uint16_t port = std::uint16_t(qx::pc::peek16(kBda, 0x63) + 6);
    EXPECT_EQ(port, a == Adapter::Colour ? 0x3DA : 0x3BA);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(wait_for_retrace(port), 2);
    EXPECT_EQ(qx::pc::retrace_waits(), 5u);
    // A wait for the vertical retrace (bit 3) ends as quickly.
    int reads = 0;
    while (!(qx::pc::port_in(port) & 8) && reads < 3) ++reads;
    EXPECT_LT(reads, 3);
  }
}

}  // namespace
