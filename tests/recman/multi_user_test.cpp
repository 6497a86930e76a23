// The multi-user path: the multiplex answer, process identifiers, and "busy, send again" while
// another station keeps the file busy.
#include <gtest/gtest.h>

#include "qx/pc.h"
#include "rm_test.h"
#include "station.h"

namespace qx::testing {
namespace {

class MultiUser : public RmTest {
 protected:
  // Virtual, so the reset in RmTest::SetUp and the one in holder() both get a machine with the
  // multi-user path switched on.
  qx::pc::Settings machine_settings() override {
    qx::pc::Settings s = RmTest::machine_settings();
    s.multi_user = true;
    return s;
  }
  // Takes AL by value so that tests can pass a literal; call_multi needs a variable to write to.
  // The AL that came back is read from last_al.
  std::uint16_t multi(std::uint16_t op, RmBuffers& b, int key_number, std::uint8_t al) {
    return call_multi(op, b, key_number, al);
  }
  // Another station that opens a transaction with a write in it, says 1, holds it for hold_ms
  // (or, with 0, until told), ends it, says 2 and waits to be told to go.
  std::unique_ptr<Station> holder(int hold_ms) {
    return std::make_unique<Station>([this, hold_ms](Station& s) {
      qx::pc::reset(machine_settings());
      RmBuffers b, t;
      // Operation 19 begins the transaction and 20 ends it. The chain stops at the first nonzero
      // status, and the process then exits without ever saying 1.
      if (open(b, "KEYS.DAT") || call(19, t) || insert(b, "HOLDER  ")) ::_exit(1);
      s.send(1);
      if (hold_ms)
        std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
      else
        s.receive();
      call(20, t);
      s.send(2);
      s.receive();
    });
  }
};

TEST_F(MultiUser, TheMultiplexAnswersAndRequestsCarryTheProcessId) {
  qx::pc::Registers r;
  r.ax = 0xAB00;
  qx::pc::interrupt(0x2F, r);
  EXPECT_EQ(r.al(), 0x4D);
  keyed_file();
  RmBuffers b;
  // process_id is still 0 for this first request. call_multi sends it in BX and stores what comes
  // back, which becomes the identifier for the requests after it.
  b.key = pad("KEYS.DAT ", 64);
  EXPECT_EQ(multi(0, b, 0, 1), 0);
  EXPECT_EQ(last_al, 0) << "done, not busy";
  std::uint16_t id = process_id;
  EXPECT_NE(id, 0);
  b.data = "FIRST   ";
  b.data_length = 8;
  EXPECT_EQ(multi(2, b, 0, 2), 0);
  EXPECT_EQ(process_id, id) << "the same process";
  process_id = std::uint16_t(id + 1);
  b.data = "SECOND  ";
  EXPECT_EQ(multi(2, b, 0, 2), 53) << "an identifier it did not hand out";
  process_id = id;
  EXPECT_EQ(get(b, 5, "SECOND  "), 4) << "and nothing was done";
}

TEST_F(MultiUser, WithoutTheSettingNothingAnswers) {
  // The qualified call bypasses the override above, so multi_user keeps its default.
  qx::pc::Settings s = RmTest::machine_settings();
  qx::pc::reset(s);
  qx::pc::Registers r;
  r.ax = 0xAB00;
  qx::pc::interrupt(0x2F, r);
  EXPECT_NE(r.al(), 0x4D);
}

TEST_F(MultiUser, ABusyDatabaseAnswersSendAgainAndTheWaitIsOneTick) {
  keyed_file();
  auto other = holder(0);
  ASSERT_EQ(other->receive(), 1);
  RmBuffers b;
  ASSERT_EQ(open(b, "KEYS.DAT"), 0);
  b.data = "MINE    ";
  b.data_length = 8;
  auto start = std::chrono::steady_clock::now();
  // The returned status is ignored: a busy answer is told by AL. The holder keeps its transaction
  // open until it is sent something, so this insert can't get through by luck of timing.
  multi(2, b, 0, 1);
  EXPECT_NE(last_al, 0) << "busy, send again";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "a short wait";

  double before = qx::pc::seconds_since_midnight();
  qx::pc::Registers r;
  r.ax = 0x0200;
  qx::pc::interrupt(0x7F, r);
  // The PC timer ticks about 18.2065 times a second, so one tick is about 0.0549 seconds.
  EXPECT_NEAR(qx::pc::seconds_since_midnight() - before, 1 / 18.2065, 1e-6) << "one tick";

  other->send(0);
  ASSERT_EQ(other->receive(), 2);
  // The same request again, with b still holding the record, now that the 2 has confirmed the end
  // of the transaction.
  EXPECT_EQ(multi(2, b, 0, 2), 0);
  EXPECT_EQ(last_al, 0);
  EXPECT_EQ(get(b, 5, "HOLDER  "), 0) << "the other station's transaction is there";
  other->send(0);
}

TEST_F(MultiUser, TheDirectPathWaitsOutAShortBusySpell) {
  keyed_file();
  auto other = holder(300);
  ASSERT_EQ(other->receive(), 1);
  RmBuffers b;
  ASSERT_EQ(open(b, "KEYS.DAT"), 0);
  // Sent through int 7Bh, which has no "send again" answer to the caller: the call itself must
  // outlast the 300 ms and return 0.
  EXPECT_EQ(insert(b, "MINE    "), 0);
  EXPECT_EQ(other->receive(), 2);
  other->send(0);
}

}  // namespace
}  // namespace qx::testing
