// A save or a delete of an answer set when the disk fails under it: the record manager's file
// layer fails its n-th write (an I/O error, or a disk that stays full), for every n from the
// first write of the operation until the operation gets through. Each time the operation ends
// with a status, the set reads back whole as it was before or as saved, according to that
// status, and the file passes its check and takes the next save.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "qx/pc.h"
#include "qx/run.h"
#include "recman/sqlite/fault_vfs.h"
#include "support/testing.h"

namespace {

using qx::Array;
using qx::Int;
using qx::Text;
namespace pc = qx::pc;
namespace rs = qx::recman::sqlite;

class AnswerFaults : public qx::testing::RecordManagerTest {
 protected:
  Array<Text> answers{1, 100}, values{1, 10};
  Array<Int> slots{1, 100};

  Int op(Int code, const char* name, Int a = 0, Int b = 0) {
    Text n = name;
    Int status = -7;
    qx::call(36, code, a, b, n, answers, slots, values, status);
    return status;
  }
  // Version v of the set: v * 3 answers of 400 characters, so each version has more records.
  void fill(int v) {
    answers.redim(1, 100);
    for (int j = 1; j <= 100; ++j) slots[j] = Int(j);
    for (int j = 1; j <= v * 3; ++j) answers[j] = std::to_string(v) + ":" + Text(398, char('a' + j % 26));
  }
  // The version the set holds, after checking that it is whole.
  int version_read() {
    answers.redim(1, 100);
    EXPECT_EQ(op(5, "SET"), 0);
    const int v = std::atoi(answers[1].c_str());
    Array<Text> read = answers;
    fill(v);
    EXPECT_EQ(read, answers) << "the set is not version " << v << " whole";
    return v;
  }
  void check_file() {
    const std::string check = std::string(QX_BINARY_DIR "/tools/qx_rm/qx_rm check '") +
                              (disk.path() / "FAULT.ANS").string() + "' > /dev/null";
    EXPECT_EQ(std::system(check.c_str()), 0);
  }
};

TEST_F(AnswerFaults, EveryFailedWriteLeavesTheSetAsBeforeOrAsSaved) {
  for (rs::Fault fault : {rs::Fault::kIoError, rs::Fault::kDiskFull}) {
    for (const bool deleting : {false, true}) {
      SCOPED_TRACE(testing::Message() << (fault == rs::Fault::kDiskFull ? "disk full" : "I/O error")
                                      << (deleting ? ", delete" : ", save"));
      bool got_through = false;
      for (int n = 1; n < 200 && !got_through; ++n) {
        SCOPED_TRACE(n);
        pc::reset(machine_settings());
        std::filesystem::remove(disk.path() / "FAULT.ANS");
        ASSERT_EQ(op(0, "FAULT.ANS", 0, 8), 0);
        ASSERT_EQ(op(2, "SET"), 0);
        fill(1);
        ASSERT_EQ(op(3, "SET"), 0);

        rs::fail_write(n, fault);
        fill(2);
        const Int status = deleting ? op(4, "SET") : op(3, "SET");
        rs::fail_write(0, fault);
        got_through = status == 0;
        if (!got_through) {
          EXPECT_TRUE(status == 2 || status == 18) << status;
        }

        pc::reset(machine_settings());  // a new run reads what the file holds
        ASSERT_EQ(op(0, "FAULT.ANS", 0, 8), 0);
        if (deleting && got_through) {
          EXPECT_EQ(op(5, "SET"), 4);
        } else {
          EXPECT_EQ(version_read(), got_through ? 2 : 1);
        }
        fill(3);
        if (op(5, "SET", 0, -1) == 4) {
          ASSERT_EQ(op(2, "SET"), 0);
        }
        fill(3);
        EXPECT_EQ(op(3, "SET"), 0);
        EXPECT_EQ(version_read(), 3);
        ASSERT_EQ(op(1, "FAULT.ANS"), 0);
        check_file();
      }
      EXPECT_TRUE(got_through);
    }
  }
}

}  // namespace
