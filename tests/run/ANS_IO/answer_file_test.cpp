// ANS_FILE_OP on the real record manager: what lands in the records, sets read back, walked,
// replaced and deleted, the second file, the opening check, and random sets round trip. The
// records are looked at through a position block of the test's own, as another program of the
// same station would read them.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>

#include "qx/data.h"
#include "qx/pc.h"
#include "qx/run.h"
#include "support/testing.h"

namespace {

using qx::Array;
using qx::Int;
using qx::Text;
namespace pc = qx::pc;

Text real(float f) {
  Text t(4, '\0');
  std::memcpy(t.data(), &f, 4);
  return t;
}

Text key_of(char letter, const Text& name, int s) {
  Text n = name;
  n.resize(8, ' ');
  return letter + n + char(s & 0xFF) + char(s >> 8);
}

class AnswerFile : public qx::testing::RecordManagerTest {
 public:  // the tables of cases fill the arrays
  Array<Text> answers{1, 300}, values{1, 50};
  Array<Int> slots{1, 600};
  Int a = 0, b = 0;


  Int op(Int code, Text& name) {
    Int status = -7;
    qx::call(36, code, a, b, name, answers, slots, values, status);
    return status;
  }
  Int op(Int code, const char* name) {
    Text n = name;
    return op(code, n);
  }
  void open(const char* file = "ANSWERS.ANS") {
    a = 0;
    b = 8;
    ASSERT_EQ(op(0, file), 0);
  }
  void clear_arrays() {
    answers.redim(1, 300);
    values.redim(1, 50);
    slots.redim(1, 600);
  }
  // The set as a program fills the arrays: answer j for question k = 2j.
  void fill(const std::vector<Text>& texts) {
    clear_arrays();
    for (std::size_t j = 0; j < texts.size(); ++j) {
      answers[long(j + 1)] = texts[j];
      slots[long(2 * (j + 1))] = Int(j + 1);
    }
  }
  Int save_l(const char* name, const std::vector<Text>& texts) {
    Text n = name;
    a = -1, b = 0;
    Int status = op(5, n);  // read it with a lock first, as a program does
    if (status == 4) status = op(2, n);
    if (status != 0) return status;
    fill(texts);
    return op(3, n);
  }

  // The records of a set in sequence order, read through a position block of the test's own.
  std::vector<Text> records(char letter, const Text& name, const char* file = "ANSWERS.ANS") {
    Text position(128, ' ');
    qx::data::Buffer buffer(506);
    Int code = 0, status = 0, offset = buffer.address(), segment = Int(qx::data::segment()),
        length = 0, number = 0;
    Text key = Text(file) + " ";
    qx::RM_CALL_EXT(code, status, position, offset, segment, length, key, number);
    EXPECT_EQ(status, 0) << "opening " << file;
    std::vector<Text> found;
    for (int s = 1; s <= 255; ++s) {
      code = 5;
      length = 506;
      key = key_of(letter, name, s);
      qx::RM_CALL_EXT(code, status, position, offset, segment, length, key, number);
      if (status != 0) break;
      found.push_back(buffer.read(506));
    }
    EXPECT_EQ(status, 4);
    code = 1;
    qx::RM_CALL_EXT(code, status, position, offset, segment, length, key, number);
    return found;
  }

  // The data stream of a set as the records hold it.
  std::string stream_of(char letter, const Text& name) {
    std::string s;
    for (const Text& r : records(letter, name)) s += r.substr(13);
    return s;
  }
};

TEST_F(AnswerFile, WhatASaveWritesIntoTheRecords) {
  open();
  struct Case {
    const char* what;
    std::function<void(AnswerFile&)> fill;
    std::string stream_start;
    std::size_t records;
  };
  const Case cases[] = {
      {"nothing to save", [](AnswerFile&) {}, "RB000AN0000", 1},
      {"1.0 is saved and 0.99 is not",
       [](AnswerFile& f) {
         f.values[1] = real(0.99f);
         f.values[2] = real(1.0f);
       },
       "RB001002" + Text("\0\0\x80\x3F", 4) + "AN0000", 1},
      {"character 250 is saved as a blank",
       [](AnswerFile& f) {
         f.slots[4] = 1;
         f.answers[1] = "a\xFA" "b";
       },
       std::string("RB000AN00010004a b\0", 19), 1},
      {"a stream of exactly 493 bytes fills record 1 only",
       [](AnswerFile& f) {
         f.slots[1] = 1;
         f.answers[1] = Text(493 - 16, 'x');
       },
       "RB000AN00010001" + Text(477, 'x') + '\0', 1},
      {"one byte more needs record 2",
       [](AnswerFile& f) {
         f.slots[1] = 1;
         f.answers[1] = Text(478, 'x');
       },
       "RB000AN00010001" + Text(478, 'x'), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(save_l("EDGE", {}), 0);  // a set of one record to save over
    clear_arrays();
    c.fill(*this);
    const Array<Text> answers_before = answers;
    a = 0, b = 0;
    EXPECT_EQ(op(3, "EDGE"), 0);
    EXPECT_EQ(answers, answers_before);  // the caller's answers keep character 250
    const std::vector<Text> r = records('L', "EDGE");
    ASSERT_EQ(r.size(), c.records);
    for (std::size_t s = 0; s < r.size(); ++s) {
      EXPECT_EQ(r[s].substr(0, 11), key_of('L', "EDGE", int(s + 1)));
      EXPECT_EQ(r[s].substr(11, 2), "  ");
    }
    EXPECT_EQ(stream_of('L', "EDGE").substr(0, c.stream_start.size()), c.stream_start);
  }
}

TEST_F(AnswerFile, ANewSetIsAPlaceholderThatReadsAsEmpty) {
  open();
  a = 0, b = 0;
  ASSERT_EQ(op(2, "NEWONE"), 0);
  EXPECT_EQ(a, -1);
  EXPECT_EQ(b, -1);
  const std::vector<Text> r = records('L', "NEWONE");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0], key_of('L', "NEWONE", 1) + "TL000RA00AN0000" + Text(506 - 26, ' '));

  for (long i = 1; i <= 50; ++i) values[i] = "junk";
  answers[1] = "kept";
  slots[1] = 1;
  a = 0, b = 0;
  EXPECT_EQ(op(5, "NEWONE"), 0);
  for (long i = 1; i <= 50; ++i) EXPECT_EQ(values[i], Text(4, '\0')) << i;
  EXPECT_EQ(answers[1], "kept");
  EXPECT_EQ(b, 0);
  EXPECT_EQ(op(2, "NEWONE"), 5);  // there already: the manager's duplicate key
}

TEST_F(AnswerFile, SavingShorterOverLongerAndLongerOverShorter) {
  open();
  ASSERT_EQ(save_l("AFTER", {"the set behind"}), 0);
  ASSERT_EQ(save_l("BEFORE", {"the set in front"}), 0);
  const std::size_t sizes[] = {3, 1, 5, 2, 2, 7, 1};
  for (std::size_t records_wanted : sizes) {
    SCOPED_TRACE(records_wanted);
    // Each answer entry of 4 + 488 + 1 bytes, after 11 bytes of headers.
    std::vector<Text> texts;
    const std::size_t total = records_wanted * 493 - 11;
    for (std::size_t left = total; left > 0;) {
      const std::size_t n = std::min<std::size_t>(left, 493);
      texts.push_back(Text(n - 5, char('a' + texts.size() % 26)));
      left -= n;
    }
    ASSERT_EQ(save_l("MIDDLE", texts), 0);
    EXPECT_EQ(records('L', "MIDDLE").size(), records_wanted);
    EXPECT_EQ(b, -1);
    EXPECT_EQ(a, records_wanted > 1 ? 0 : -1);
    // Read back whole, and the neighbours untouched.
    clear_arrays();
    for (std::size_t k = 1; k <= texts.size(); ++k) slots[long(2 * k)] = Int(k);
    a = 0, b = 0;
    ASSERT_EQ(op(5, "MIDDLE"), 0);
    for (std::size_t j = 0; j < texts.size(); ++j) EXPECT_EQ(answers[long(j + 1)], texts[j]) << j;
    EXPECT_EQ(b, records_wanted > 1 ? -1 : 0);
    EXPECT_EQ(records('L', "AFTER").size(), 1u);
    EXPECT_EQ(records('L', "BEFORE").size(), 1u);
  }
}

TEST_F(AnswerFile, NamesAreCutOrPaddedInTheKey) {
  open();
  ASSERT_EQ(save_l("JOHNSTONE1", {"ten letters"}), 0);
  ASSERT_EQ(save_l("ABC", {"three"}), 0);
  EXPECT_EQ(records('L', "JOHNSTON").size(), 1u);
  EXPECT_EQ(records('L', "ABC     ").size(), 1u);
  Text name = "JOHNSTON99";
  clear_arrays();
  slots[2] = 1;
  a = 0, b = 0;
  EXPECT_EQ(op(5, name), 0);
  EXPECT_EQ(name, "JOHNSTON");
  EXPECT_EQ(answers[1], "ten letters");
}

TEST_F(AnswerFile, WalkingTheSetsGivesEachOnceInKeyOrder) {
  open();
  ASSERT_EQ(save_l("CLARK", {"c"}), 0);
  ASSERT_EQ(save_l("ADAMS", {"a"}), 0);
  ASSERT_EQ(save_l("BAKER", {Text(480, 'b'), Text(480, 'b'), Text(480, 'b')}), 0);  // 3 records
  ASSERT_EQ(save_l("\xE9" "CLAIR", {"high byte"}), 0);  // after every plain letter
  fill({"a B-set"});
  a = 0, b = 0;
  ASSERT_EQ(op(17, "BSET"), 0);

  for (Int key_only : {-1, 0}) {
    SCOPED_TRACE(key_only);
    std::vector<Text> names;
    Text name = "ignored";
    a = 0, b = key_only;
    Int status = op(12, name);
    while (status == 0) {
      names.push_back(name);
      b = key_only;
      status = op(6, name);
    }
    EXPECT_EQ(status, 9);
    const std::vector<Text> expected = {"ADAMS   ", "BAKER   ", "CLARK   ", "\xE9" "CLAIR  "};
    EXPECT_EQ(names, expected);
  }
  // No L-set at all: the first set is end of file, and the name stays the zero bytes.
  for (const char* n : {"ADAMS", "BAKER", "CLARK", "\xE9" "CLAIR"}) {
    a = 0, b = 0;
    ASSERT_EQ(op(4, n), 0);
  }
  Text name = "x";
  a = 0, b = -1;
  EXPECT_EQ(op(12, name), 9);
  EXPECT_EQ(name, Text(8, '\0'));
}

TEST_F(AnswerFile, BSetsAreSavedWhenMissingAndReadWithoutLocks) {
  open();
  fill({"first", "second"});
  values[3] = real(7.5f);
  a = 5, b = 5;
  ASSERT_EQ(op(17, "PROFILE"), 0);
  EXPECT_EQ(a, 0);  // the new set was read as a B-set is read: without a lock
  EXPECT_EQ(b, -1);
  a = 5, b = 5;
  ASSERT_EQ(op(17, "PROFILE"), 0);  // over the set that is there now: one record
  EXPECT_EQ(a, -1);
  EXPECT_EQ(b, -1);
  clear_arrays();
  for (int k = 1; k <= 2; ++k) slots[2 * k] = Int(k);
  a = -1, b = 0;
  ASSERT_EQ(op(16, "PROFILE"), 0);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(answers[1], "first");
  EXPECT_EQ(answers[2], "second");
  EXPECT_EQ(values[3], real(7.5f));
  EXPECT_TRUE(records('L', "PROFILE").empty());  // a B-set is no L-set
  a = 0, b = 0;
  EXPECT_EQ(op(18, "PROFILE"), 0);
  EXPECT_TRUE(records('B', "PROFILE").empty());
  EXPECT_EQ(op(16, "PROFILE"), 4);
}

TEST_F(AnswerFile, OperationsOnASetThatIsNotThere) {
  open();
  const struct {
    Int op;
    Int status;
  } cases[] = {{3, 4}, {4, 4}, {14, 4}, {5, 4}, {16, 4}, {18, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    a = 0, b = 0;
    EXPECT_EQ(op(c.op, "NOBODY"), c.status);
  }
  EXPECT_TRUE(records('L', "NOBODY").empty());  // a save never creates an L-set
  // Whatever the arrays hold: a save of a missing L-set looks at them no further.
  const std::function<void(AnswerFile&)> unsaveable[] = {
      [](AnswerFile& f) { f.fill({Text(502, 'x')}); },
      [](AnswerFile& f) { f.slots[1] = 301; },  // beyond the answers
  };
  for (const auto& fill : unsaveable) {
    clear_arrays();
    fill(*this);
    a = 0, b = 0;
    EXPECT_EQ(op(3, "NOBODY"), 4);
  }
}

TEST_F(AnswerFile, ARefusedSaveWritesNothing) {
  open();
  ASSERT_EQ(save_l("KEEP", {"what was there", Text(480, 'k')}), 0);
  const std::vector<Text> before = records('L', "KEEP");
  struct Case {
    const char* what;
    std::function<void(AnswerFile&)> fill;
    Int status;
  };
  const Case cases[] = {
      {"an answer of 502 characters",
       [](AnswerFile& f) { f.fill({"short", Text(502, 'x')}); }, 301},
      {"more than 255 records",
       [](AnswerFile& f) {
         std::vector<Text> texts(260, Text(490, 'y'));
         f.fill(texts);
       },
       302},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    a = -1, b = 0;
    c.fill(*this);
    EXPECT_EQ(op(3, "KEEP"), c.status);
    EXPECT_EQ(records('L', "KEEP"), before);
  }
  // A B-set that the refused save would have created is not left behind as a placeholder.
  fill({Text(502, 'x')});
  a = 0, b = 0;
  EXPECT_EQ(op(17, "NEWB"), 301);
  EXPECT_TRUE(records('B', "NEWB").empty());
}

TEST_F(AnswerFile, OneAnswerFromASecondFile) {
  open("OTHER.ANS");
  ASSERT_EQ(save_l("SOURCE", {"one", "tw\xFAo"}), 0);
  Text file = "OTHER.ANS";
  a = 0, b = 0;
  ASSERT_EQ(op(1, file), 0);
  open();

  file = "OTHER.ANS";
  a = 0, b = 8;
  ASSERT_EQ(op(19, file), 0);
  Text name = "SOURCE";
  EXPECT_EQ(op(21, name), 0);
  const struct {
    Int question;
    Text text;
  } cases[] = {{2, "one"}, {4, "tw o"}, {6, ""}, {0, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.question);
    name = "junk";
    a = c.question, b = 0;
    EXPECT_EQ(op(22, name), 0);
    EXPECT_EQ(name, c.text);
  }
  clear_arrays();
  slots[30] = 7;
  a = 4, b = 30;
  EXPECT_EQ(op(23, name), 0);
  EXPECT_EQ(answers[7], "tw o");
  name = "NOBODY";
  EXPECT_EQ(op(21, name), 4);
  a = 2;
  EXPECT_EQ(op(22, name), 4);
  EXPECT_EQ(name, "");
  EXPECT_EQ(op(20, file), 0);
}

TEST_F(AnswerFile, OpeningAFileOfAnotherLayoutIsStatus30) {
  Int code = 0, status = -1, flag = 0;
  Text key = "KEYS.DAT";
  qx::call(37, code, key, status, flag);  // a keyed file: 8-byte records
  ASSERT_EQ(status, 0);
  code = 1;
  qx::call(37, code, key, status, flag);
  a = 0, b = 8;
  EXPECT_EQ(op(0, "KEYS.DAT"), 30);
  EXPECT_EQ(op(5, "ANY"), 3);  // closed again: the manager's "not open"
  // A missing file is created and opened.
  EXPECT_FALSE(std::filesystem::exists(disk.path() / "NEW.ANS"));
  a = 0, b = 8;
  EXPECT_EQ(op(0, "NEW.ANS"), 0);
  EXPECT_TRUE(std::filesystem::exists(disk.path() / "NEW.ANS"));
  EXPECT_EQ(op(1, "NEW.ANS"), 0);
  a = 0, b = 8;
  EXPECT_EQ(op(0, "NEW.ANS"), 0);  // and opens again as an answer file
}

TEST_F(AnswerFile, RandomSetsRoundTrip) {
  open();
  std::mt19937 random(1234);
  struct Saved {
    Text name;
    Array<Text> answers;
    Array<Int> slots;
    Array<Text> values;
  };
  std::vector<Saved> sets;
  for (int n = 0; n < 24; ++n) {
    Saved s;
    s.name = "SET" + std::to_string(n);
    s.answers.redim(1, 300);
    s.slots.redim(1, 600);
    s.values.redim(1, 50);
    // Up to the record limit: the last sets are large.
    const int count = n < 20 ? int(random() % 60) : 245;
    for (int j = 1; j <= count; ++j) {
      Text t(n < 20 ? random() % 502 : 501, ' ');
      for (char& c : t) c = char(1 + random() % 255);
      std::replace(t.begin(), t.end(), char(250), '!');  // 250 would come back as a blank
      s.answers[j] = t;
      s.slots[long(1 + random() % 600)] = Int(j);
    }
    for (long i = 1; i <= 50; ++i)
      if (random() % 3 == 0) s.values[i] = real(1.0f + float(random() % 1000));
    answers = s.answers, slots = s.slots, values = s.values;
    a = 0, b = 0;
    Text name = s.name;
    ASSERT_EQ(op(2, name), 0);
    ASSERT_EQ(op(3, name), 0) << s.name;
    sets.push_back(s);
  }
  for (const Saved& s : sets) {
    SCOPED_TRACE(s.name);
    answers.redim(1, 300);
    values.redim(1, 50);
    slots = s.slots;
    a = 0, b = 0;
    Text name = s.name;
    ASSERT_EQ(op(5, name), 0);
    for (long k = 1; k <= 600; ++k)
      if (s.slots[k] > 0) {
        ASSERT_EQ(answers[s.slots[k]], s.answers[s.slots[k]]) << k;
      }
    for (long i = 1; i <= 50; ++i)
      EXPECT_EQ(values[i], s.values[i].empty() ? Text(4, '\0') : s.values[i]) << i;
  }
  EXPECT_GT(records('L', "SET23").size(), 200u);
}

}  // namespace

namespace {

TEST_F(AnswerFile, CreateReplacesAFileAndStopEndsTheManager) {
  open();
  ASSERT_EQ(save_l("GONE", {"soon replaced"}), 0);
  ASSERT_EQ(op(1, "ANSWERS.ANS"), 0);
  a = 0, b = 8;
  EXPECT_EQ(op(24, "ANSWERS.ANS"), 0);
  open();
  a = 0, b = -1;
  EXPECT_EQ(op(12, "x"), 9);  // an empty answer file
  ASSERT_EQ(op(1, "ANSWERS.ANS"), 0);

  Int status_before = -7;
  a = 0;
  Text name = "";
  Int code = 25;
  qx::call(36, code, a, b, name, answers, slots, values, status_before);
  EXPECT_EQ(status_before, -7);  // not written
  a = 0, b = 8;
  EXPECT_EQ(op(0, "ANSWERS.ANS"), 20);
}

}  // namespace

namespace {

// A run-time error in the middle of an operation leaves the file as usable as before: nothing
// of a transaction stays open, and the next save and read work.
TEST_F(AnswerFile, AfterARunTimeErrorTheNextOperationsWork) {
  open();
  clear_arrays();
  values[40] = real(3.0f);
  slots[1] = 1;
  answers[1] = "value at 40";
  a = 0, b = 0;
  ASSERT_EQ(op(2, "VALUES"), 0);
  ASSERT_EQ(op(3, "VALUES"), 0);
  values.redim(1, 10);  // too small for what the set holds
  a = 0, b = 0;
  try {
    op(5, "VALUES");
    ADD_FAILURE() << "no run-time error";
  } catch (const qx::RuntimeError& e) {
    EXPECT_EQ(e.number(), 9);
  }
  slots.redim(1, 600);
  slots[1] = 1;
  answers[1] = "saved again";
  a = 0, b = 0;
  EXPECT_EQ(op(3, "VALUES"), 0);
  values.redim(1, 50);
  answers[1].clear();
  a = 0, b = 0;
  EXPECT_EQ(op(5, "VALUES"), 0);
  EXPECT_EQ(answers[1], "saved again");
  EXPECT_EQ(values[40], Text(4, '\0'));  // the second save held no values
}

}  // namespace

namespace {

// A file opened read-only (open mode -2) serves reads, and refuses every write with the record
// manager's "access denied" (46), leaving the set as it was.
TEST_F(AnswerFile, AFileOpenedReadOnlyIsReadButNotWritten) {
  open();
  ASSERT_EQ(save_l("VIEW", {"as it was", Text(490, 'v')}), 0);
  ASSERT_EQ(op(1, "ANSWERS.ANS"), 0);
  a = -2, b = 8;
  ASSERT_EQ(op(0, "ANSWERS.ANS"), 0);
  const std::vector<Text> before = records('L', "VIEW");
  clear_arrays();
  slots[2] = 1;
  a = 0, b = 0;
  EXPECT_EQ(op(5, "VIEW"), 0);
  EXPECT_EQ(answers[1], "as it was");
  const struct {
    Int op;
    const char* name;
  } writes[] = {{3, "VIEW"}, {4, "VIEW"}, {2, "NEWSET"}, {17, "BSET"}};
  for (const auto& w : writes) {
    SCOPED_TRACE(w.op);
    fill({"a change"});
    a = 0, b = 0;
    EXPECT_EQ(op(w.op, w.name), 46);
  }
  EXPECT_EQ(records('L', "VIEW"), before);
  EXPECT_TRUE(records('L', "NEWSET").empty());
  EXPECT_TRUE(records('B', "BSET").empty());
}

}  // namespace

namespace {

// An answer file that cannot be created: the status of the create is the open's status.
TEST_F(AnswerFile, AMissingFileThatCannotBeCreatedGivesTheCreatesStatus) {
  qx::testing::TempDir locked;
  std::filesystem::permissions(locked.path(), std::filesystem::perms::owner_read |
                                                  std::filesystem::perms::owner_exec);
  pc::map_drive('D', {{locked.path().string()}, false});
  const struct {
    const char* file;
    Int status;
  } cases[] = {{"D:\\ANSWERS.ANS", 46}, {"C:\\NO\\SUCH\\ANSWERS.ANS", 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    a = 0, b = 8;
    EXPECT_EQ(op(0, c.file), c.status);
  }
  EXPECT_TRUE(std::filesystem::is_empty(locked.path()));
}

}  // namespace

namespace {

// What reaches the record manager for each operation: a recorder on int 7Bh notes the
// operation code, data length and key number of every request and passes it on to the real
// manager.
struct Call {
  int code, length, key_number;
  bool operator==(const Call&) const = default;
};
void PrintTo(const Call& c, std::ostream* out) {
  *out << "{" << c.code << "," << c.length << "," << c.key_number << "}";
}

class AnswerFileCalls : public AnswerFile {
 protected:
  std::vector<Call> calls;

  void record_calls() {
    const pc::FarPtr manager = pc::get_vector(0x7B);
    pc::Registers r;
    r.set_ah(0x48);  // room of our own for the recorder's entry at offset 33h
    r.bx = 4;
    pc::interrupt(0x21, r);
    ASSERT_FALSE(r.cf);
    const pc::FarPtr entry{r.ax, 0x0033};
    pc::install_native(entry, [this, manager](pc::Registers& regs) {
      const std::uint16_t seg = regs.ds, off = regs.dx;
      calls.push_back({pc::peek16(seg, std::uint16_t(off + 14)),
                       pc::peek16(seg, std::uint16_t(off + 4)),
                       std::int8_t(pc::peek8(seg, std::uint16_t(off + 21)))});
      pc::far_call(manager, regs);
    });
    pc::set_vector(0x7B, entry);
  }
};

TEST_F(AnswerFileCalls, EachOperationAsksTheManagerForWhatItNeeds) {
  open();
  ASSERT_EQ(save_l("PAIR", {Text(480, 'a'), Text(480, 'b')}), 0);  // two records
  ASSERT_EQ(save_l("ZULU", {"behind"}), 0);
  ASSERT_EQ(op(1, "ANSWERS.ANS"), 0);
  record_calls();
  // Codes: 0 open, 1 close, 3 update, 4 delete, 5 get equal, 6 get next, 8 get greater,
  // 9 get greater or equal, 14 create, 15 stat, 19/20 begin/end, 22 get position, 27 unlock;
  // +400 a no-wait lock. Data length 11 (the key) asks for the key only.
  const struct {
    const char* what;
    Int op, a, b;
    const char* name;
    std::vector<Call> expected;
  } cases[] = {
      {"open, missing file created", 0, -1, 8, "NEW.ANS",
       {{0, 0, -1}, {14, 32, 0}, {0, 0, -1}, {15, 32, 0}}},
      {"close", 1, 0, 0, "", {{1, 0, 0}}},
      {"open", 0, 0, 8, "ANSWERS.ANS", {{0, 0, 0}, {15, 32, 0}}},
      {"new L-set", 2, 0, 0, "NEWL", {{2, 506, 0}, {405, 11, 0}}},
      // A new B-set is read as a B-set is read, without a lock, and written so.
      {"missing B-set saved", 17, 0, 0, "BNEW",
       {{19, 0, 0}, {405, 11, 0}, {2, 506, 0}, {5, 11, 0}, {5, 506, 0}, {3, 506, 0},
        {6, 11, 0}, {20, 0, 0}}},
      {"B-set saved again", 17, 0, 0, "BNEW",
       {{19, 0, 0}, {405, 11, 0}, {405, 506, 0}, {3, 506, 0}, {6, 11, 0}, {20, 0, 0}}},
      {"first set, key only", 12, 0, -1, "", {{9, 11, 0}}},
      {"next set, key only, locking", 6, -1, -1, "PAIR", {{408, 11, 0}}},
      {"read with a lock", 5, -1, 0, "PAIR", {{405, 506, 0}, {5, 506, 0}}},
      {"unlock", 14, 0, 0, "PAIR",
       {{5, 506, 0}, {22, 4, 0}, {27, 4, -1}, {6, 506, 0}, {22, 4, 0}, {27, 4, -1}, {6, 506, 0}}},
      {"save over two records", 3, 0, 0, "PAIR",
       {{19, 0, 0}, {405, 11, 0}, {405, 506, 0}, {3, 506, 0}, {5, 506, 0}, {3, 506, 0},
        {6, 11, 0}, {20, 0, 0}}},
      {"delete", 4, 0, 0, "PAIR",
       {{19, 0, 0}, {405, 11, 0}, {405, 11, 0}, {4, 506, 0}, {6, 11, 0}, {405, 11, 0},
        {4, 506, 0}, {6, 11, 0}, {20, 0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.op == 3) fill({Text(480, 'c'), Text(480, 'd')});
    calls.clear();
    a = c.a, b = c.b;
    EXPECT_EQ(op(c.op, c.name), 0);
    EXPECT_EQ(calls, c.expected);
  }
}

}  // namespace
