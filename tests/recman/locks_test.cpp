// Locks between processes: two stations (forked processes with their own machines) on one
// file, and what the death of a holder releases.
#include <gtest/gtest.h>

#include "qx/pc.h"
#include "rm_test.h"
#include "station.h"

namespace qx::testing {
namespace {

// Commands the other station carries out, each answered with the status of its last call.
enum Command : std::uint16_t {
  kOpen = 1,       // open KEYS.DAT normally
  kOpenExclusive,  // open it exclusively
  kLockOne,        // get equal "REC1" with a multiple-record no-wait lock
  kLockOneWait,    // the same with the waiting bias
  kSingleOne,      // get equal "REC1" with a single-record no-wait lock
  kSingleTwo,      // get equal "REC2" with a single-record no-wait lock
  kUnlockAll,      // unlock with key number -2
  kUpdateOne,      // get equal "REC1" without a lock, then update it
  kClose,
  kQuit,
};

// The test process is one station and calls the manager itself. Each forked Station runs the
// command loop in other() and answers every carried-out command with one status, so a test can
// interleave the two step by step.
class Locks : public RmTest {
 protected:
  void SetUp() override {
    RmTest::SetUp();
    keyed_file();
    // The file is closed again after the three inserts, so each test decides who opens it first,
    // and an exclusive open by the other station isn't refused because of the setup.
    RmBuffers b;
    ASSERT_EQ(open(b, "KEYS.DAT"), 0);
    for (const char* k : {"REC1    ", "REC2    ", "REC3    "}) ASSERT_EQ(insert(b, k), 0);
    ASSERT_EQ(call(1, b), 0);
  }

  // The other station: a fresh machine on the same folder, doing what it is told.
  std::unique_ptr<Station> other(std::uint16_t lock_wait_seconds = 30) {
    // This runs in the forked child, on the child's own copy of the fixture: assigning segment
    // here leaves the parent's segment as it was.
    return std::make_unique<Station>([this, lock_wait_seconds](Station& s) {
      qx::pc::Settings settings = machine_settings();
      settings.record_lock_wait_seconds = lock_wait_seconds;
      qx::pc::reset(settings);
      qx::pc::Registers r;
      // The reset machine doesn't have the block that SetUp allocated, so the child asks DOS for
      // its own: 0x1100 paragraphs of 16 bytes, 68 KB. It must be stored in segment before the
      // first call, because call_multi puts the parameter block and all buffers there.
      r.set_ah(0x48);
      r.bx = 0x1100;
      qx::pc::interrupt(0x21, r);
      segment = r.ax;
      RmBuffers b;
      // One command in, one status out: ask() relies on this pairing. kQuit, like any value
      // without a case, ends the process with no reply. Leaving through _exit runs no destructors,
      // so the child doesn't destroy its copy of the fixture and of the temporary folder.
      for (;;) {
        std::uint16_t st = 0;
        switch (s.receive()) {
          case kOpen:
            st = open(b, "KEYS.DAT");
            break;
          case kOpenExclusive:
            st = open(b, "KEYS.DAT", -4);
            break;
          case kLockOne:
            // The lock bias is added to the operation: 5 is get equal, so 405 is 400 + 5, 305 is
            // 300 + 5 and 205 is 200 + 5.
            st = get(b, 405, "REC1    ");
            break;
          case kLockOneWait:
            st = get(b, 305, "REC1    ");
            break;
          case kSingleOne:
            st = get(b, 205, "REC1    ");
            break;
          case kSingleTwo:
            st = get(b, 205, "REC2    ");
            break;
          case kUnlockAll:
            st = call(27, b, -2);
            break;
          case kUpdateOne:
            st = get(b, 5, "REC1    ");
            if (st == 0) st = insert(b, "REC1    ") == 5 ? call(3, b) : 999;
            break;
          case kClose:
            st = call(1, b);
            break;
          default:
            ::_exit(0);
        }
        s.send(st);
      }
    });
  }
  // Blocks until the other station has finished the command. A test that must act while the
  // command is still running has to send and receive separately.
  std::uint16_t ask(Station& s, Command c) {
    s.send(c);
    return s.receive();
  }
};

TEST_F(Locks, ARecordLockRefusesTheOtherStationUntilItIsReleased) {
  auto s = other();
  ASSERT_EQ(ask(*s, kOpen), 0);
  ASSERT_EQ(ask(*s, kLockOne), 0);
  RmBuffers b;
  ASSERT_EQ(open(b, "KEYS.DAT"), 0);
  EXPECT_EQ(get(b, 405, "REC1    "), 84) << "locked by the other station";
  EXPECT_EQ(get(b, 205, "REC1    "), 84);
  EXPECT_EQ(get(b, 405, "REC2    "), 0) << "another record is free";
  EXPECT_EQ(get(b, 5, "REC1    "), 0) << "a read without a lock is not refused";
  // The unlocked get made REC1 current, so the update and the delete below both aim at the locked
  // record. The data is set again because get() resized the buffer to 512 bytes.
  b.data = "REC1    ";
  b.data_length = 8;
  EXPECT_EQ(call(3, b), 84) << "nor may it be written";
  EXPECT_EQ(call(4, b), 84);
  ASSERT_EQ(ask(*s, kUnlockAll), 0);
  EXPECT_EQ(get(b, 405, "REC1    "), 0);
  EXPECT_EQ(ask(*s, kLockOne), 84) << "now the other way round";
  // This block holds REC2 as well as REC1 by now; the close is its only release, with no unlock
  // call before it.
  ASSERT_EQ(call(1, b), 0) << "close releases";
  EXPECT_EQ(ask(*s, kLockOne), 0);
}

TEST_F(Locks, SingleRecordLocksMoveWithTheNextLockedRead) {
  auto s = other();
  RmBuffers b;
  ASSERT_EQ(open(b, "KEYS.DAT"), 0);
  ASSERT_EQ(get(b, 205, "REC1    "), 0);
  ASSERT_EQ(ask(*s, kOpen), 0);
  EXPECT_EQ(ask(*s, kSingleOne), 84);
  ASSERT_EQ(get(b, 205, "REC2    "), 0);
  EXPECT_EQ(ask(*s, kSingleOne), 0) << "the lock went from REC1 to REC2";
  EXPECT_EQ(ask(*s, kSingleTwo), 84);
  // Status 93 also has to leave the position alone. KEYS.DAT has a key that can't be modified, so
  // the update to REC2 below succeeds only if REC2 is still the current record.
  EXPECT_EQ(get(b, 405, "REC3    "), 93) << "no multiple-record lock beside a single one";
  b.data = "REC2    ";
  b.data_length = 8;
  ASSERT_EQ(call(3, b), 0) << "update releases a single-record lock";
  EXPECT_EQ(ask(*s, kSingleTwo), 0);
}

TEST_F(Locks, TwoBlocksOfOneProgramShareALock) {
  auto s = other();
  RmBuffers first, second;
  ASSERT_EQ(open(first, "KEYS.DAT"), 0);
  ASSERT_EQ(open(second, "KEYS.DAT"), 0);
  ASSERT_EQ(get(first, 405, "REC1    "), 0);
  ASSERT_EQ(get(second, 405, "REC1    "), 0) << "the same station is not refused";
  ASSERT_EQ(ask(*s, kOpen), 0);
  EXPECT_EQ(ask(*s, kLockOne), 84);
  // Key number -1 releases one record, named by its four-byte position in the data buffer. REC1
  // was inserted first, so its position is 1. Key number -2, used for the second block, releases
  // everything that block holds.
  first.data = u32(1);
  first.data_length = 4;
  ASSERT_EQ(call(27, first, -1), 0);
  EXPECT_EQ(ask(*s, kLockOne), 84) << "the second block still holds it";
  ASSERT_EQ(call(27, second, -2), 0);
  EXPECT_EQ(ask(*s, kLockOne), 0);
}

TEST_F(Locks, AWaitingLockWaitsForTheHolderAndGivesUpAtItsLimit) {
  auto s = other(1);
  RmBuffers b;
  ASSERT_EQ(open(b, "KEYS.DAT"), 0);
  ASSERT_EQ(get(b, 405, "REC1    "), 0);
  ASSERT_EQ(ask(*s, kOpen), 0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ask(*s, kLockOneWait), 84) << "held past the one-second limit";
  // The bound is 900 ms for a limit of one second, which leaves room for timer granularity while
  // still telling a wait from an immediate refusal.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  // ask() would block here until the wait had failed, and the release below would come too late.
  // The pause lets the child get into its wait; if it is slower than that, the lock is simply free
  // when it asks, and the answer is still 0.
  s->send(kLockOneWait);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(call(27, b, -2), 0);
  EXPECT_EQ(s->receive(), 0) << "had once released";
}

TEST_F(Locks, ExclusiveOpensRefuseTheOtherStation) {
  auto s = other();
  ASSERT_EQ(ask(*s, kOpenExclusive), 0);
  RmBuffers b;
  EXPECT_EQ(open(b, "KEYS.DAT"), 85);
  ASSERT_EQ(ask(*s, kClose), 0);
  ASSERT_EQ(open(b, "KEYS.DAT"), 0);
  EXPECT_EQ(ask(*s, kOpenExclusive), 85) << "nor may it open exclusively what another has open";
  // Only this process has the file open now: the child closed it and was then refused.
  EXPECT_EQ(create("KEYS.DAT", create_block(8, {{1, 8, 0}})), 85)
      << "a file in use is not replaced";
}

TEST_F(Locks, DosRefusesAFileAnotherStationHasOpen) {
  // Opens KEYS.DAT for reading through DOS function 3Dh and reports whether that worked. The nine
  // bytes include the terminating zero DOS expects, and offset 0xF100 is inside the 68 KB block,
  // far above the small buffers these tests use.
  auto dos_open = [&] {
    qx::pc::write_block(segment, 0xF100, "KEYS.DAT", 9);
    qx::pc::Registers r;
    r.ax = 0x3D00;
    r.ds = segment;
    r.dx = 0xF100;
    qx::pc::interrupt(0x21, r);
    // On success AX holds the handle. It is closed at once with function 3Eh, so the probe leaves
    // nothing open that could influence the other station's next open.
    if (!r.cf) {
      r.bx = r.ax;
      r.ax = 0x3E00;
      qx::pc::interrupt(0x21, r);
      return true;
    }
    return false;
  };
  auto s = other();
  EXPECT_TRUE(dos_open());
  ASSERT_EQ(ask(*s, kOpen), 0);
  EXPECT_FALSE(dos_open()) << "open through the record manager of the other station";
  ASSERT_EQ(ask(*s, kClose), 0);
  EXPECT_TRUE(dos_open());
}

TEST_F(Locks, AForkedChildNeitherReleasesNorSharesTheParentsLocks) {
  RmBuffers b;
  ASSERT_EQ(open(b, "KEYS.DAT"), 0);
  ASSERT_EQ(get(b, 405, "REC1    "), 0);
  // Forked while the file is open and locked: the child's new program run closes what it
  // inherited, then asks for the lock as a station of its own.
  auto s = other();
  ASSERT_EQ(ask(*s, kOpen), 0);
  EXPECT_EQ(ask(*s, kLockOne), 84) << "the parent still holds it";
  ASSERT_EQ(ask(*s, kClose), 0);
  // A third process asks, so the answer depends neither on the first child's state nor on its view
  // of the file: the parent's lock has to be visible to a newcomer.
  auto third = other();
  ASSERT_EQ(ask(*third, kOpen), 0);
  EXPECT_EQ(ask(*third, kLockOne), 84) << "and still after the child's close";
  ASSERT_EQ(call(27, b, -2), 0);
  EXPECT_EQ(ask(*third, kLockOne), 0);
}

TEST_F(Locks, TheDeathOfAHolderReleasesItsLocks) {
  for (Command hold : {kLockOne, kOpenExclusive}) {
    auto s = other();
    // The exclusive open is itself the hold, so only the record lock needs an ordinary open before
    // it.
    if (hold == kLockOne) {
      ASSERT_EQ(ask(*s, kOpen), 0);
    }
    ASSERT_EQ(ask(*s, hold), 0);
    RmBuffers b;
    if (hold == kLockOne) {
      ASSERT_EQ(open(b, "KEYS.DAT"), 0);
      EXPECT_EQ(get(b, 405, "REC1    "), 84);
    } else {
      EXPECT_EQ(open(b, "KEYS.DAT"), 85);
    }
    // SIGKILL gives the child no chance to close or unlock anything. Waiting for its end comes
    // first, so the retry below can't run while the holder is still alive; -9 is the signal that
    // ended it.
    s->kill9();
    EXPECT_EQ(s->wait(), -9);
    if (hold == kLockOne) {
      EXPECT_EQ(get(b, 405, "REC1    "), 0) << "released by the kernel";
      // Without this close the next round's exclusive open would be refused with 85.
      ASSERT_EQ(call(1, b), 0);
    } else {
      EXPECT_EQ(open(b, "KEYS.DAT"), 0);
      ASSERT_EQ(call(1, b), 0);
    }
  }
}

}  // namespace
}  // namespace qx::testing
