/*
 * Drives the expanded memory manager through int 67h on a machine with 16 pages, and checks both
 * the registers it answers with and the bytes that show up in the page frame. Requests go through
 * one helper that issues the interrupt; the allocating and mapping helpers build on it and expect
 * status 0, while the filling and reading helpers touch the frame's memory directly. Handles, free
 * pages and mappings live in the machine, so the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "qx/pc.h"
#include "support/testing.h"

namespace {

using qx::pc::Registers;

// A physical page is 4000h bytes, or 400h paragraphs, so physical page 3 starts at segment E000h +
// 3 * 400h = EC00h.
constexpr std::uint16_t kFrame = 0xE000;

class Ems : public qx::testing::MachineTest {
 protected:
  // The counts in the tests rest on these 16 pages: 5 + 11 uses them up, and 10 leaves 6.
  qx::pc::Settings machine_settings() override {
    qx::pc::Settings s;
    s.ems_pages = 16;
    return s;
  }

  // AH holds the function and AL its detail, so 4401h is function 44h on physical page 1. The
  // status comes back in AH.
  static Registers call(std::uint16_t ax, std::uint16_t bx = 0, std::uint16_t dx = 0) {
    Registers r;
    r.ax = ax;
    r.bx = bx;
    r.dx = dx;
    qx::pc::interrupt(0x67, r);
    return r;
  }
  // The handle comes back in DX. A refusal is reported but does not stop the test.
  static std::uint16_t allocate(std::uint16_t pages) {
    Registers r = call(0x4300, pages);
    EXPECT_EQ(r.ah(), 0) << pages;
    return r.dx;
  }
  static void map(std::uint16_t handle, std::uint8_t physical, std::uint16_t logical) {
    EXPECT_EQ(call(0x4400 | physical, logical, handle).ah(), 0) << physical << " " << logical;
  }
  // The bytes go to whichever logical page is mapped there at the time, so map must come first.
  static void fill(std::uint8_t physical, char c) {
    std::string bytes(0x4000, c);
    qx::pc::write_block(std::uint16_t(kFrame + physical * 0x400), 0, bytes.data(), bytes.size());
  }
  // The first and last byte of a physical page, which a page's contents must both reach.
  static std::string ends(std::uint8_t physical) {
    std::uint16_t seg = std::uint16_t(kFrame + physical * 0x400);
    return {char(qx::pc::peek8(seg, 0)), char(qx::pc::peek8(seg, 0x3FFF))};
  }
};

// The name is read at offset 0Ah of the handler's segment, where a DOS device header keeps it; the
// vector's offset plays no part. The version is two BCD digits, so 30h is 3.0.
TEST_F(Ems, IsFoundByItsDeviceNameAndAnswersStatusVersionAndFrame) {
  auto v = qx::pc::get_vector(0x67);
  std::string name(8, '\0');
  qx::pc::read_block(v.segment, 0x0A, name.data(), 8);
  EXPECT_EQ(name, "EMMXXXX0");
  EXPECT_EQ(call(0x4000).ah(), 0);
  Registers r = call(0x4600);
  EXPECT_EQ(r.ah(), 0);
  EXPECT_GE(r.al(), 0x30);
  r = call(0x4100);
  EXPECT_EQ(r.ah(), 0);
  EXPECT_EQ(r.bx, kFrame);
}

TEST_F(Ems, PagesKeepWhatWasWrittenThroughTheFrame) {
  std::uint16_t a = allocate(3);
  std::uint16_t b = allocate(1);
  EXPECT_NE(a, b);
  EXPECT_NE(a, 0);
  map(a, 0, 0);
  fill(0, 'x');
  map(a, 0, 1);  // maps page 0 out
  fill(0, 'y');
  map(b, 3, 0);
  fill(3, 'z');
  map(a, 1, 2);
  fill(1, 'w');
  // Logical page FFFFh means unmap; the w's must still be there when the page is mapped again
  // below.
  EXPECT_EQ(call(0x4401, 0xFFFF, a).ah(), 0);  // unmap physical 1
  map(a, 0, 0);
  EXPECT_EQ(ends(0), "xx");
  map(a, 2, 1);
  EXPECT_EQ(ends(2), "yy");
  map(a, 1, 2);
  EXPECT_EQ(ends(1), "ww");
  map(b, 0, 0);
  EXPECT_EQ(ends(0), "zz");
}

TEST_F(Ems, APageMappedTwiceKeepsWhatWasWrittenThroughEither) {
  std::uint16_t h = allocate(3);
  map(h, 0, 1);
  fill(0, 'p');
  map(h, 2, 1);
  EXPECT_EQ(ends(2), "pp");
  // One byte is changed through each window on the same page. If either window's whole content
  // replaced the other's, the result would be "ap" or "pb" instead of "ab".
  qx::pc::poke8(0xE000, 0, 'a');       // through physical 0
  qx::pc::poke8(0xE800, 0x3FFF, 'b');  // through physical 2
  map(h, 0, 0);
  map(h, 2, 2);
  map(h, 0, 2);  // page 2 twice again, then page 1 back
  map(h, 1, 1);
  EXPECT_EQ(ends(1), "ab");
}

TEST_F(Ems, CountsPagesAndHandlesThroughAllocationAndRelease) {
  Registers r = call(0x4200);
  EXPECT_EQ(r.bx, 16);
  EXPECT_EQ(r.dx, 16);
  std::uint16_t a = allocate(5);
  std::uint16_t b = allocate(11);
  r = call(0x4200);
  EXPECT_EQ(r.bx, 0);
  EXPECT_EQ(call(0x4B00).bx, 3);  // with the system's handle 0
  EXPECT_EQ(call(0x4C00, 0, b).bx, 11);
  EXPECT_EQ(call(0x4500, 0, a).ah(), 0);
  EXPECT_EQ(call(0x4200).bx, 5);
  EXPECT_EQ(call(0x4B00).bx, 2);
  EXPECT_EQ(call(0x4300, 5).ah(), 0);
}

TEST_F(Ems, ReleasedPagesAreNotReachedThroughTheOldHandle) {
  std::uint16_t h = allocate(2);
  map(h, 0, 0);
  EXPECT_EQ(call(0x4500, 0, h).ah(), 0);
  EXPECT_EQ(call(0x4500, 0, h).ah(), 0x83);
  EXPECT_EQ(call(0x4400, 0, h).ah(), 0x83);
  EXPECT_EQ(call(0x4C00, 0, h).ah(), 0x83);
}

// Where two things are wrong, the status shows which is checked first: the physical page before
// the handle (8Bh), and the handle before the logical page (83h).
TEST_F(Ems, RefusesWithTheManagersStatusCodes) {
  std::uint16_t h = allocate(10);  // 6 pages left of 16
  struct Case {
    const char* what;
    std::uint16_t ax, bx, dx;
    std::uint8_t status;
  } cases[] = {
      {"zero pages", 0x4300, 0, 0, 0x89},
      {"more than the total", 0x4300, 17, 0, 0x87},
      {"more than free", 0x4300, 7, 0, 0x88},
      {"map with the system's handle 0, which has no pages", 0x4400, 0, 0, 0x8A},
      {"map with an unknown handle", 0x4400, 0, 99, 0x83},
      {"logical page past the handle's pages", 0x4400, 10, h, 0x8A},
      {"physical page 4", 0x4404, 0, h, 0x8B},
      {"physical page 4 with an unknown handle", 0x4404, 0, 99, 0x8B},
      {"unknown handle and logical page", 0x4400, 10, 99, 0x83},
      {"release of an unknown handle", 0x4500, 0, 200, 0x83},
      {"undefined function", 0x3F00, 0, 0, 0x84},
      {"undefined function above", 0x6000, 0, 0, 0x84},
  };
  for (const auto& c : cases) {
    Registers r = call(c.ax, c.bx, c.dx);
    EXPECT_EQ(r.ah(), c.status) << c.what;
  }
  EXPECT_EQ(call(0x4200).bx, 6) << "no refusal may take pages";
}

TEST_F(Ems, HandleZeroIsTheSystemsAndStaysOpen) {
  for (int round = 0; round < 2; ++round) {  // before and after releasing it
    SCOPED_TRACE(round);
    EXPECT_EQ(call(0x4B00).bx, 1);
    // BX goes in as FFFFh so that a 0 coming back must have been written by the call.
    Registers pages = call(0x4C00, 0xFFFF, 0);
    EXPECT_EQ(pages.ah(), 0);
    EXPECT_EQ(pages.bx, 0);
    EXPECT_EQ(call(0x4500, 0, 0).ah(), 0);
  }
  EXPECT_EQ(allocate(1), 1) << "43h never gives out handle 0";
  EXPECT_EQ(call(0x4200).bx, 15);
}

// With 16 pages the pages run out first, giving 88h. With 300, 255 handles and the system's own
// make 256, so 85h comes while 45 pages are still free.
TEST_F(Ems, RunsOutOfHandles) {
  for (int i = 0; i < 16; ++i) allocate(1);
  EXPECT_EQ(call(0x4300, 1).ah(), 0x88);
  qx::pc::Settings s;
  s.ems_pages = 300;
  qx::pc::reset(s);
  for (int i = 0; i < 255; ++i) allocate(1);
  EXPECT_EQ(call(0x4300, 1).ah(), 0x85);
}

TEST_F(Ems, AResetIsAFreshManager) {
  std::uint16_t h = allocate(16);
  qx::pc::reset(machine_settings());
  EXPECT_EQ(call(0x4C00, 0, h).ah(), 0x83);
  EXPECT_EQ(call(0x4200).bx, 16);
}

TEST(NoEms, NothingAnswersOnInt67AndTheNameIsAbsent) {
  qx::pc::reset(qx::pc::Settings{});  // ems_pages 0
  auto v = qx::pc::get_vector(0x67);
  std::string name(8, '\0');
  qx::pc::read_block(v.segment, 0x0A, name.data(), 8);
  EXPECT_NE(name, "EMMXXXX0");
  // With no manager the registers must come back as they went in; BX = 1 would show a changed
  // answer.
  for (std::uint16_t ax : {0x4000, 0x4100, 0x4300, 0x4600}) {
    Registers r;
    r.ax = ax;
    r.bx = 1;
    qx::pc::interrupt(0x67, r);
    EXPECT_EQ(r.ax, ax) << std::hex << ax;
    EXPECT_EQ(r.bx, 1);
  }
}

}  // namespace
