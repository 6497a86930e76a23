// RM_CALL and RM_CALL_EXT at the interface: with no record manager, with a position block too
// short, and with a probe on int 7Bh (and on the multi-user path of int 2Fh) that records what
// reaches the manager and answers as a manager does, writing through the far addresses it was
// given. The probe stores nothing: the store itself is tested with the real record manager.
#include <gtest/gtest.h>

#include <vector>

#include "qx/pc.h"
#include "qx/run.h"
#include "support/testing.h"

namespace {

using qx::Int;
using qx::Text;
namespace pc = qx::pc;

// Where the probes live: an address whose offset is the one the resident manager hooks with.
constexpr pc::FarPtr kProbeEntry{0xC800, 0x0033};

pc::FarPtr far_at(pc::FarPtr block, std::uint16_t at) {
  return {pc::peek16(block.segment, std::uint16_t(block.offset + at + 2)),
          pc::peek16(block.segment, std::uint16_t(block.offset + at))};
}

Text bytes_at(pc::FarPtr p, std::size_t n) {
  Text t(n, '\0');
  pc::read_block(p.segment, p.offset, t.data(), n);
  return t;
}

void put_bytes(pc::FarPtr p, const Text& t) { pc::write_block(p.segment, p.offset, t.data(), t.size()); }

// What the manager saw of one request.
struct Seen {
  Text block;  // the 28 bytes
  pc::FarPtr block_at, data, position, position_plus_38, key, status;
  Text position_text, key_text;
  std::uint16_t data_length = 0, operation = 0, status_before = 0;
  std::uint8_t key_length = 0, key_number = 0;
};

// A manager that records each request and answers: status `answer_status`, data length
// `answer_length`, the data bytes `answer_data` into the data buffer, and changes to the
// position block (at its start and through the +38 address) and to the key buffer.
struct Probe {
  std::vector<Seen> seen;
  Int answer_status = 0;
  std::uint16_t answer_length = 0;
  Text answer_data, answer_key;

  void handle(pc::Registers& r) {
    const pc::FarPtr block{r.ds, r.dx};
    Seen s;
    s.block_at = block;
    s.block = bytes_at(block, 28);
    s.data = far_at(block, 0);
    s.data_length = pc::peek16(block.segment, std::uint16_t(block.offset + 4));
    s.position_plus_38 = far_at(block, 6);
    s.position = far_at(block, 10);
    s.operation = pc::peek16(block.segment, std::uint16_t(block.offset + 14));
    s.key = far_at(block, 16);
    s.key_length = pc::peek8(block.segment, std::uint16_t(block.offset + 20));
    s.key_number = pc::peek8(block.segment, std::uint16_t(block.offset + 21));
    s.status = far_at(block, 22);
    s.status_before = pc::peek16(s.status.segment, s.status.offset);
    s.position_text = bytes_at(s.position, 128);
    s.key_text = bytes_at(s.key, 255);
    seen.push_back(s);

    put_bytes(s.data, answer_data);
    put_bytes(s.position, "POS");
    put_bytes(s.position_plus_38, "FCB");
    put_bytes(s.key, answer_key);
    pc::poke16(block.segment, std::uint16_t(block.offset + 4), answer_length);
    pc::poke16(s.status.segment, s.status.offset, std::uint16_t(answer_status));
  }
};

class RecordManagerCall : public qx::testing::MachineTest {
 protected:
  Probe probe;

  void install_probe(pc::FarPtr at = kProbeEntry) {
    pc::install_native(at, [this](pc::Registers& r) { probe.handle(r); });
    pc::set_vector(0x7B, at);
  }

  std::uint16_t largest_free_paragraphs() {
    pc::Registers r;
    r.set_ah(0x48);
    r.bx = 0xFFFF;
    pc::interrupt(0x21, r);
    return r.bx;
  }
};

TEST_F(RecordManagerCall, WithoutTheManagerEveryCallIsStatus20AndTouchesNothing) {
  const std::uint16_t free_before = largest_free_paragraphs();
  for (int ext = 0; ext < 2; ++ext) {
    SCOPED_TRACE(ext ? "RM_CALL_EXT" : "RM_CALL");
    Int op = 0, status = -1, offset = 0x100, segment = 0x3000, length = 506, number = 0;
    Text position(128, ' '), key = "ANSWERS.DAT ";
    if (ext)
      qx::call(7, op, status, position, offset, segment, length, key, number);
    else
      qx::call(6, op, status, position, offset, length, key, number);
    EXPECT_EQ(status, 20);
    EXPECT_EQ(length, 506);
    EXPECT_EQ(position, Text(128, ' '));
    EXPECT_EQ(key, "ANSWERS.DAT ");
  }
  // Nothing was taken from DOS: neither the data segment nor the call area.
  EXPECT_EQ(largest_free_paragraphs(), free_before);
}

TEST_F(RecordManagerCall, TheManagerIsThereOnlyWhenTheVectorOffsetIs33h) {
  const struct {
    pc::FarPtr entry;
    bool loaded;
  } cases[] = {
      {{0xC800, 0x0033}, true},
      {{0x1234, 0x0033}, true},
      {{0xC800, 0x0034}, false},
      {{0xC800, 0x0133}, false},
      {{0x0033, 0x0000}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.entry.segment << ":" << c.entry.offset);
    probe.seen.clear();
    install_probe(c.entry);
    Int op = 5, status = -1, buffer = 0, length = 0, number = 0;
    Text position(128, ' '), key(8, ' ');
    qx::RM_CALL(op, status, position, buffer, length, key, number);
    EXPECT_EQ(status, c.loaded ? 0 : 20);
    EXPECT_EQ(probe.seen.size(), c.loaded ? 1u : 0u);
  }
}

TEST_F(RecordManagerCall, PositionBlockLengthIsJudgedByItsLowByte) {
  install_probe();
  const struct {
    std::size_t length;
    bool accepted;
  } cases[] = {{0, false},   {127, false}, {128, true},  {255, true},
               {256, false}, {383, false}, {384, true},  {32767, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    probe.seen.clear();
    Int op = 1, status = -1, buffer = 0, length = 0, number = 0;
    Text position(c.length, ' '), key;
    qx::RM_CALL(op, status, position, buffer, length, key, number);
    EXPECT_EQ(status, c.accepted ? 0 : 23);
    EXPECT_EQ(probe.seen.size(), c.accepted ? 1u : 0u);
    EXPECT_EQ(position.size(), c.length);
  }
}

TEST_F(RecordManagerCall, TheParameterBlockHoldsTheRequestAsTheManagerReadsIt) {
  install_probe();
  qx::data::Buffer buffer(64);
  buffer.write("old data");
  Int op = 405, status = 77, address = buffer.address(), length = 64, number = 0x1234;
  Text position = Text(100, 'p') + Text(28, 'q');
  Text key = "L" + Text("NAME    ") + Text("\x01\x00", 2);
  const Text sent_position = position;
  qx::RM_CALL(op, status, position, address, length, key, number);
  ASSERT_EQ(probe.seen.size(), 1u);
  const Seen& s = probe.seen[0];

  EXPECT_EQ(s.data, (pc::FarPtr{qx::data::segment(), std::uint16_t(address)}));
  EXPECT_EQ(s.data_length, 64);
  EXPECT_EQ(s.position_plus_38.linear(), s.position.linear() + 38);
  EXPECT_EQ(s.position_text, sent_position);
  EXPECT_EQ(s.operation, 405);
  EXPECT_EQ(s.key_text.substr(0, key.size()), key);
  // Behind the key's own characters the manager finds zero bytes, never another owner's memory.
  EXPECT_EQ(s.key_text.substr(key.size()), Text(255 - key.size(), '\0'));
  EXPECT_EQ(s.key_length, 255);
  EXPECT_EQ(s.key_number, 0x34);
  EXPECT_EQ(s.status_before, 77);  // the status variable as the caller held it
  EXPECT_EQ(std::uint8_t(s.block[26]), 0x76);
  EXPECT_EQ(std::uint8_t(s.block[27]), 0x61);
  // What the manager writes through the addresses never lands in the block itself, nor in
  // one of the other areas.
  struct Area {
    std::uint32_t from, to;
  };
  const Area areas[] = {{s.block_at.linear(), s.block_at.linear() + 28},
                        {s.status.linear(), s.status.linear() + 2},
                        {s.position.linear(), s.position.linear() + 128},
                        {s.key.linear(), s.key.linear() + std::uint32_t(key.size())},
                        {s.data.linear(), s.data.linear() + 64}};
  for (std::size_t i = 0; i < std::size(areas); ++i)
    for (std::size_t j = i + 1; j < std::size(areas); ++j)
      EXPECT_TRUE(areas[i].to <= areas[j].from || areas[j].to <= areas[i].from) << i << " " << j;
}

TEST_F(RecordManagerCall, WhatTheManagerWritesComesBackInTheArguments) {
  install_probe();
  probe.answer_status = 22;
  probe.answer_length = 11;
  probe.answer_data = "record data";
  probe.answer_key = "KEY-FROM-MANAGER";  // longer than the caller's key text
  qx::data::Buffer buffer(506);
  Int op = 5, status = 0, address = buffer.address(), length = 506, number = 0;
  Text position(128, ' '), key = "12345678";
  qx::RM_CALL(op, status, position, address, length, key, number);
  EXPECT_EQ(status, 22);
  EXPECT_EQ(length, 11);  // fewer bytes than offered
  EXPECT_EQ(buffer.read(11), "record data");
  Text expected_position(128, ' ');
  expected_position.replace(0, 3, "POS");
  expected_position.replace(38, 3, "FCB");
  EXPECT_EQ(position, expected_position);
  EXPECT_EQ(key, "KEY-FROM");  // changed in place, its length kept
}

TEST_F(RecordManagerCall, ExtendedCallPassesTheDataAddressAsGiven) {
  install_probe();
  probe.answer_data = "\x01\x02\x03\x04";
  probe.answer_length = 4;
  const struct {
    Int offset, segment;
  } cases[] = {{0x0010, 0x5000}, {Int(0xFFF0), Int(0x9000)}, {0, 0x0600}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.segment << ":" << c.offset);
    probe.seen.clear();
    Int op = 22, status = -1, offset = c.offset, segment = c.segment, length = 4, number = -1;
    Text position(128, ' '), key;
    qx::call(7, op, status, position, offset, segment, length, key, number);
    ASSERT_EQ(probe.seen.size(), 1u);
    const pc::FarPtr at{std::uint16_t(c.segment), std::uint16_t(c.offset)};
    EXPECT_EQ(probe.seen[0].data, at);
    EXPECT_EQ(probe.seen[0].key_number, 0xFF);
    EXPECT_EQ(bytes_at(at, 4), "\x01\x02\x03\x04");
    EXPECT_EQ(offset, c.offset);
    EXPECT_EQ(segment, c.segment);
  }
}

// The multi-user path: int 2Fh AB00h answers 4Dh; requests go to int 2Fh ABh, the first with
// AL = 1, later ones with AL = 2 and the process id from the first answer; a busy answer is
// followed by one wait on int 7Fh and the same request again.
class MultiUserCall : public RecordManagerCall {
 protected:
  std::uint8_t dos_major = 5;
  int presence_checks = 0, waits = 0, busy_answers_left = 0;
  struct Request {
    std::uint8_t al;
    std::uint16_t bx;
  };
  std::vector<Request> requests;

  pc::Settings machine_settings() override {
    pc::Settings s;
    s.dos_major = dos_major;
    return s;
  }

  void install_multi_user() {
    install_probe();
    const pc::FarPtr mux = pc::allocate_rom_entry();
    pc::install_native(mux, [this](pc::Registers& r) {
      if (r.ax == 0xAB00) {
        ++presence_checks;
        r.set_al(0x4D);
        return;
      }
      if (r.ah() != 0xAB) return;
      requests.push_back({r.al(), r.bx});
      if (busy_answers_left > 0) {
        --busy_answers_left;
        r.set_al(1);
        return;
      }
      probe.handle(r);
      r.set_al(0);
      r.bx = 0x4321;
    });
    pc::set_vector(0x2F, mux);
    const pc::FarPtr wait = pc::allocate_rom_entry();
    pc::install_native(wait, [this](pc::Registers& r) {
      EXPECT_EQ(r.ax, 0x0200);
      ++waits;
    });
    pc::set_vector(0x7F, wait);
  }

  void one_call() {
    Int op = 6, status = -1, buffer = 0, length = 8, number = 0;
    Text position(128, ' '), key(8, ' ');
    qx::RM_CALL(op, status, position, buffer, length, key, number);
    EXPECT_EQ(status, 0);
  }
};

TEST_F(MultiUserCall, RequestsCarryTheProcessIdAndBusyAnswersWaitAndRetry) {
  install_multi_user();
  busy_answers_left = 2;
  one_call();
  one_call();
  busy_answers_left = 1;
  one_call();
  EXPECT_EQ(presence_checks, 1);  // only on the first call of the run
  EXPECT_EQ(waits, 3);
  ASSERT_EQ(requests.size(), 6u);
  const Request expected[] = {{1, 0},      {1, 0},      {1, 0},
                              {2, 0x4321}, {2, 0x4321}, {2, 0x4321}};
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].al, expected[i].al) << i;
    EXPECT_EQ(requests[i].bx, expected[i].bx) << i;
  }
  EXPECT_EQ(probe.seen.size(), 3u);
  EXPECT_EQ(probe.seen[0].operation, 6);
}

class MultiUserUnderDos2 : public MultiUserCall {
 protected:
  pc::Settings machine_settings() override {
    dos_major = 2;
    return MultiUserCall::machine_settings();
  }
};

TEST_F(MultiUserUnderDos2, TheMultiplexIsNotAskedAndInt7BhCarriesTheRequest) {
  install_multi_user();
  one_call();
  EXPECT_EQ(presence_checks, 0);
  EXPECT_TRUE(requests.empty());
  EXPECT_EQ(probe.seen.size(), 1u);
}

TEST_F(MultiUserCall, ANewRunAsksAgainAndForgetsTheProcessId) {
  install_multi_user();
  one_call();
  one_call();
  pc::reset(machine_settings());
  requests.clear();
  install_multi_user();
  one_call();
  EXPECT_EQ(presence_checks, 2);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].al, 1);
}

}  // namespace

namespace {

// A program's own file work by export number on the real record manager, with its buffers in
// its data segment: create, open, insert, read in key order, a short buffer, stat, close.
class RecordManagerByNumber : public qx::testing::RecordManagerTest {
 protected:
  qx::data::Buffer data{64};
  Text position = Text(128, ' ');
  Int call6(Int op, Text& key, Int length, Int key_number = 0) {
    Int status = 0, address = data.address();
    qx::call(6, op, status, position, address, length, key, key_number);
    last_length = length;
    return status;
  }
  Int last_length = 0;
};

TEST_F(RecordManagerByNumber, AProgramFillsAndReadsAFileThroughItsDataSegment) {
  // 12-byte records, one unique key of 4 bytes at position 3.
  Text block(32, '\0');
  block[0] = 12, block[2] = 0, block[3] = 2, block[4] = 1;  // record 12, page 512, one key
  block[16] = 3, block[18] = 4;
  data.write(block);
  Text name = "NUMBERS.DAT ";
  ASSERT_EQ(call6(14, name, 32), 0);
  name = "NUMBERS.DAT ";
  ASSERT_EQ(call6(0, name, 0), 0);
  Text key(4, ' ');
  for (const char* k : {"\xF0zzz", "BBBB", "aaaa", "AAAA"}) {
    data.write(Text("r:") + k + "-rec##");
    EXPECT_EQ(call6(2, key, 12), 0);
    EXPECT_EQ(key, k);  // the manager hands back the inserted record's key
  }
  std::vector<Text> in_order;
  for (Int status = call6(12, key, 12); status == 0; status = call6(6, key, 12)) {
    EXPECT_EQ(last_length, 12);
    in_order.push_back(data.read(12));
  }
  const std::vector<Text> expected = {"r:AAAA-rec##", "r:BBBB-rec##", "r:aaaa-rec##",
                                      "r:\xF0zzz-rec##"};
  EXPECT_EQ(in_order, expected);  // unsigned byte order of the keys
  key = "BBBB";
  EXPECT_EQ(call6(5, key, 6), 22);  // room for 6 bytes of a 12-byte record
  EXPECT_EQ(key, "BBBB");
  EXPECT_EQ(call6(15, key, 64), 0);  // stat: the definition back in the data buffer
  EXPECT_EQ(last_length, 32);
  const Text stat = data.read(32);
  EXPECT_EQ(std::uint8_t(stat[0]), 12);
  EXPECT_EQ(std::uint8_t(stat[6]), 4);  // records
  EXPECT_EQ(call6(1, key, 0), 0);
  EXPECT_EQ(call6(5, key, 12), 3);  // not open any more
}

}  // namespace

namespace {

// On the multi-user path only "busy" asks for the request again: a request the manager refuses
// before carrying it out (a data buffer without the room asked for) is answered once.
class MultiUserRefusal : public qx::testing::RecordManagerTest {
 protected:
  qx::pc::Settings machine_settings() override {
    qx::pc::Settings s = RecordManagerTest::machine_settings();
    s.multi_user = true;
    return s;
  }
};

TEST_F(MultiUserRefusal, ARefusedRequestIsAnsweredNotSentAgain) {
  Int op = 5, status = 0, offset = Int(0xFFF0), segment = Int(0xFFFF), length = 512, number = 0;
  Text position(128, ' '), key = "KEY1    ";
  qx::call(7, op, status, position, offset, segment, length, key, number);
  EXPECT_EQ(status, 22);
}

}  // namespace
