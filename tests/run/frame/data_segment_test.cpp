// The program's data segment: one DOS block of the program's, buffers placed in it first fit,
// read and written by offset, and a fresh segment for every run.
#include <gtest/gtest.h>

#include "qx/data.h"
#include "qx/pc.h"
#include "support/testing.h"

namespace {

using qx::Int;
using qx::Text;
namespace pc = qx::pc;

class DataSegment : public qx::testing::MachineTest {};

TEST_F(DataSegment, IsA64KBlockOwnedByTheProgram) {
  const std::uint16_t seg = qx::data::segment();
  EXPECT_EQ(qx::data::segment(), seg);  // one per run
  pc::Registers r;
  r.set_ah(0x62);  // the PSP
  pc::interrupt(0x21, r);
  EXPECT_EQ(pc::peek16(seg - 1, 1), r.bx);
  EXPECT_EQ(pc::peek16(seg - 1, 3), 0x1000);
}

TEST_F(DataSegment, BuffersArePlacedWithoutOverlapAndFreedRoomIsUsedAgain) {
  const Int a = qx::data::place(100), b = qx::data::place(50), c = qx::data::place(10);
  EXPECT_NE(a, 0);
  EXPECT_EQ(b, a + 100);
  EXPECT_EQ(c, b + 50);
  qx::data::release(b);
  EXPECT_EQ(qx::data::place(40), b);  // the first run that fits
  EXPECT_EQ(qx::data::place(20), c + 10);
  qx::data::release(1234);  // not a buffer: nothing happens
}

TEST_F(DataSegment, WhatIsWrittenAtAnOffsetIsInEmulatedMemoryThere) {
  const Int at = qx::data::place(16);
  EXPECT_EQ(qx::data::read(at, 16), Text(16, '\0'));  // placed buffers start as zero bytes
  qx::data::write(at, Text("abc\0def", 7));
  char seen[7];
  pc::read_block(qx::data::segment(), std::uint16_t(at), seen, 7);
  EXPECT_EQ(Text(seen, 7), Text("abc\0def", 7));
  pc::poke8(qx::data::segment(), std::uint16_t(at + 1), 'B');
  EXPECT_EQ(qx::data::read(at, 3), "aBc");
  // At the end of the segment an offset wraps to its start, as the processor addresses it.
  qx::data::write(Int(0xFFFE), "wxyz");
  EXPECT_EQ(qx::data::read(0, 2), "yz");
  EXPECT_EQ(qx::data::read(Int(0xFFFE), 4), "wxyz");
}

TEST_F(DataSegment, SizesThatCannotBePlacedAreRunTimeErrors) {
  const struct {
    std::size_t bytes;
    int error;
  } cases[] = {{0, 5}, {65521, 5}, {65520, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    pc::reset();
    try {
      qx::data::place(c.bytes);
      EXPECT_EQ(c.error, 0);
    } catch (const qx::RuntimeError& e) {
      EXPECT_EQ(e.number(), c.error);
    }
  }
  pc::reset();
  qx::data::place(60000);
  try {
    qx::data::place(6000);
    ADD_FAILURE() << "a full segment placed a buffer";
  } catch (const qx::RuntimeError& e) {
    EXPECT_EQ(e.number(), 7);
  }
}

TEST_F(DataSegment, NoRoomInDosForTheSegmentIsOutOfMemory) {
  pc::Registers r;
  r.set_ah(0x48);
  r.bx = 0xFFFF;
  pc::interrupt(0x21, r);  // refused, BX = the largest block
  r.set_ah(0x48);
  r.bx = std::uint16_t(r.bx - 0x0800);  // leaves 32 KB
  pc::interrupt(0x21, r);
  ASSERT_FALSE(r.cf);
  try {
    qx::data::segment();
    ADD_FAILURE() << "a data segment without the memory for it";
  } catch (const qx::RuntimeError& e) {
    EXPECT_EQ(e.number(), 7);
  }
}

TEST_F(DataSegment, ABufferGivesItsRoomBackButNotIntoALaterRun) {
  Int first;
  {
    qx::data::Buffer buffer(32);
    first = buffer.address();
    buffer.write("0123456789012345678901234567890123456789");  // cut at its size
    EXPECT_EQ(buffer.read(), "01234567890123456789012345678901");
  }
  EXPECT_EQ(qx::data::place(32), first);
  auto* old = new qx::data::Buffer(8);
  pc::reset();
  const Int fresh = qx::data::place(8);
  delete old;  // belongs to the run before: this run's buffer stays placed
  EXPECT_NE(qx::data::place(8), fresh);
}

}  // namespace
