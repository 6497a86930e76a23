// Durability: kill -9 at any moment loses nothing reported done; a write that fails (an I/O
// error at the n-th write, a full disk) gives a status and leaves the file as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>

#include "qx/pc.h"
#include "recman/check.h"
#include "recman/sqlite/fault_vfs.h"
#include "recman/sqlite/sqlite_storage.h"
#include "rm_test.h"
#include "station.h"

namespace qx::testing {
namespace {

namespace rs = qx::recman::sqlite;

// 16-byte records: an 8-byte unique key and 8 bytes of data.
std::string key_of(int i) {
  char k[16];
  std::snprintf(k, sizeof k, "K%07d", i % 10000000);
  return std::string(k, 8);
}

class Durability : public RmTest {
 protected:
  void make(const std::string& name) {
    ASSERT_EQ(create(name, create_block(16, {{1, 8, 0x02}})), 0);
  }
  // Every record of a file by key, read through a fresh open.
  std::map<std::string, std::string> contents(const std::string& name) {
    std::map<std::string, std::string> out;
    RmBuffers b;
    EXPECT_EQ(open(b, name), 0);
    for (std::uint16_t st = get(b, 12, "", 0, 16); st == 0; st = get(b, 6, "", 0, 16))
      out[b.data.substr(0, 8)] = b.data.substr(8, 8);
    EXPECT_EQ(call(1, b), 0);
    return out;
  }
  // The file passes both checks.
  void expect_sound(const std::string& name) {
    std::string host = (dir.path() / name).string();
    EXPECT_EQ(rs::SqliteStorage::integrity(host), std::vector<std::string>{}) << name;
    rs::SqliteStorage storage;
    std::shared_ptr<qx::recman::StoredFile> f;
    ASSERT_EQ(storage.open_host(host, true, f), 0) << name;
    EXPECT_EQ(qx::recman::check_file(*f), std::vector<std::string>{}) << name;
  }
  void TearDown() override { rs::fail_write(0, rs::Fault::kIoError); }
};

enum Done : std::uint16_t { kInserted = 1, kUpdated, kTransaction, kTransactionBegun };

TEST_F(Durability, KillNineLosesNothingReportedDone) {
  const char* env = std::getenv("QX_KILL9_TRIALS");
  const int trials = env ? std::atoi(env) : 4;
  std::mt19937 random(12345);
  int losses = 0;
  for (int trial = 0; trial < trials; ++trial) {
    std::string name = "T" + std::to_string(trial % 1000) + ".DAT";
    make(name);
    Station writer([&](Station& s) {
      qx::pc::reset(machine_settings());
      RmBuffers b;
      if (open(b, name) != 0) ::_exit(1);
      for (int i = 0;; ++i) {
        std::uint16_t st = 0;
        if (i % 5 == 4) {  // a transaction of two inserts
          s.send(kTransactionBegun), s.send(std::uint16_t(i));
          RmBuffers t;
          if (call(19, t) || insert(b, key_of(i) + "tx      ") ||
              insert(b, key_of(i + 100000) + "tx      ") || call(20, t))
            ::_exit(2);
          s.send(kTransaction), s.send(std::uint16_t(i));
        } else if (i % 5 == 3) {  // the record before gets new data
          if (get(b, 5, key_of(i - 1), 0, 16)) ::_exit(3);
          b.data = key_of(i - 1) + "updated ";
          b.data_length = 16;
          if ((st = call(3, b))) ::_exit(4);
          s.send(kUpdated), s.send(std::uint16_t(i - 1));
        } else {
          if (insert(b, key_of(i) + "inserted")) ::_exit(5);
          s.send(kInserted), s.send(std::uint16_t(i));
        }
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + random() % 60));
    writer.kill9();
    ASSERT_EQ(writer.wait(), -SIGKILL) << "the writer stopped by itself";
    std::vector<std::pair<std::uint16_t, int>> done;
    for (;;) {
      std::uint16_t what = writer.receive(), i = writer.receive();
      if (what == 0xFFFF || i == 0xFFFF) break;
      done.emplace_back(what, i);
    }
    qx::pc::reset(machine_settings());  // a new program run on the same files
    SetUp();
    auto records = contents(name);
    int lost = 0;
    for (auto [what, i] : done) {
      switch (what) {
        case kInserted:
          lost += records.count(key_of(i)) ? 0 : 1;
          break;
        case kUpdated:
          lost += records[key_of(i)] == "updated " ? 0 : 1;
          break;
        case kTransaction:
          lost += records.count(key_of(i)) && records.count(key_of(i + 100000)) ? 0 : 1;
          break;
        case kTransactionBegun:
          // Reported or not, a transaction is there whole or not at all.
          EXPECT_EQ(records.count(key_of(i)), records.count(key_of(i + 100000))) << name;
          break;
      }
    }
    losses += lost;
    EXPECT_EQ(lost, 0) << name << " after " << done.size() << " reported";
    expect_sound(name);
    std::filesystem::remove(dir.path() / name);
  }
  std::printf("kill -9 trials: %d, losses: %d\n", trials, losses);
}

// Each write of an operation in turn fails; every run ends in a status the operation may give
// and a file that holds either the state before or the state after.
TEST_F(Durability, AFailedWriteGivesAStatusAndAnIntactFile) {
  struct Case {
    const char* what;
    std::function<std::uint16_t(RmBuffers&)> op;
  };
  const Case cases[] = {
      {"insert", [&](RmBuffers& b) { return insert(b, key_of(9) + "new     "); }},
      {"update",
       [&](RmBuffers& b) {
         if (get(b, 5, key_of(2), 0, 16)) return std::uint16_t(999);
         b.data = key_of(2) + "changed ";
         b.data_length = 16;
         return call(3, b);
       }},
      {"delete",
       [&](RmBuffers& b) {
         if (get(b, 5, key_of(2), 0, 16)) return std::uint16_t(999);
         return call(4, b);
       }},
      {"transaction",
       [&](RmBuffers& b) {
         RmBuffers t;
         call(19, t);
         std::uint16_t st = insert(b, key_of(7) + "tx      ");
         if (st == 0) st = insert(b, key_of(8) + "tx      ");
         std::uint16_t end = call(st ? 21 : 20, t);
         return st ? st : end;
       }},
  };
  for (rs::Fault fault : {rs::Fault::kIoError, rs::Fault::kDiskFull}) {
    for (const Case& c : cases) {
      bool reached_the_end = false;
      std::set<std::uint16_t> statuses;
      for (int n = 1; n < 400 && !reached_the_end; ++n) {
        SCOPED_TRACE(std::string(c.what) + (fault == rs::Fault::kDiskFull ? ", disk full" : "") +
                     ", failing write " + std::to_string(n));
        std::filesystem::remove(dir.path() / "F.DAT");
        make("F.DAT");
        RmBuffers b;
        ASSERT_EQ(open(b, "F.DAT"), 0);
        for (int i = 1; i <= 3; ++i) ASSERT_EQ(insert(b, key_of(i) + "old     "), 0);
        ASSERT_EQ(call(1, b), 0);
        auto before = contents("F.DAT");
        ASSERT_EQ(open(b, "F.DAT"), 0);
        rs::fail_write(n, fault);
        std::uint16_t st = c.op(b);
        reached_the_end = rs::writes_seen() < n;
        rs::fail_write(0, fault);
        statuses.insert(st);
        EXPECT_TRUE(st == 0 || st == 2 || st == 18) << "status " << st;
        call(1, b);
        qx::pc::reset(machine_settings());  // and a new program run reads the file
        SetUp();
        auto after = contents("F.DAT");
        if (st == 0) {
          EXPECT_NE(after, before) << "done, so changed";
        } else if (after != before) {
          // A commit whose last sync failed may still be in the log: then it is there whole.
          EXPECT_EQ(after.size(), before.size() + (std::string(c.what) == "delete" ? -1 : 0) +
                                      (std::string(c.what) == "insert" ? 1 : 0) +
                                      (std::string(c.what) == "transaction" ? 2 : 0));
        }
        expect_sound("F.DAT");
      }
      EXPECT_TRUE(reached_the_end) << c.what << ": the countdown never ran past the operation";
      if (fault == rs::Fault::kDiskFull) {
        EXPECT_TRUE(statuses.count(18)) << c.what;
      }
    }
  }
}

TEST_F(Durability, AFullFileSystemGivesDiskFullAndKeepsWhatWasDone) {
  ASSERT_EQ(create("BIG.DAT", create_block(4000, {{1, 8, 0x02}}, 0, 0, 4096)), 0);
  Station filler([&](Station& s) {
    qx::pc::reset(machine_settings());
    RmBuffers b;
    if (open(b, "BIG.DAT") != 0) ::_exit(1);
    ::signal(SIGXFSZ, SIG_IGN);
    // Room for a few records more than the file has: then the disk is full.
    struct rlimit limit {};
    limit.rlim_cur = limit.rlim_max = 160 * 1024;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::uint16_t st = 0;
    int i = 0;
    for (; i < 1000; ++i) {
      std::string r = key_of(i) + std::string(3992, char('a' + i % 26));
      if ((st = insert(b, r)) != 0) break;
      s.send(std::uint16_t(i));
    }
    s.send(0xF000 | st);
    call(1, b);
    ::_exit(0);
  });
  int last = -1;
  std::uint16_t word;
  while ((word = filler.receive()) < 0xF000) last = word;
  EXPECT_EQ(word & 0x0FFF, 18) << "disk full";
  EXPECT_GT(last, 2);
  filler.wait();
  RmBuffers b;
  ASSERT_EQ(open(b, "BIG.DAT"), 0);
  b.data = std::string(64, '\0');
  b.data_length = 64;
  ASSERT_EQ(call(15, b), 0);
  EXPECT_EQ(read_u32(b.data, 6), std::uint32_t(last + 1)) << "every insert reported done is there";
  ASSERT_EQ(call(1, b), 0);
  expect_sound("BIG.DAT");
}

// An update that keeps its key writes only the data, but only while the stored key is still
// that key: here another station renamed the record between this station's read and update,
// and the update must put the record back under the key its bytes have.
TEST_F(Durability, AnUpdateAfterAnotherStationChangedTheKeyKeepsTheIndexTrue) {
  make("RENAME.DAT");
  RmBuffers b;
  ASSERT_EQ(open(b, "RENAME.DAT"), 0);
  ASSERT_EQ(insert(b, "REC1    first   "), 0);
  ASSERT_EQ(get(b, 5, "REC1    ", 0, 16), 0);
  Station renamer([&](Station& s) {
    qx::pc::reset(machine_settings());
    RmBuffers r;
    std::uint16_t st = open(r, "RENAME.DAT");
    if (st == 0) st = get(r, 5, "REC1    ", 0, 16);
    if (st == 0) {
      r.data = "REC9    renamed ";
      r.data_length = 16;
      st = call(3, r);
    }
    if (st == 0) st = call(1, r);
    s.send(st);
    ::_exit(0);
  });
  ASSERT_EQ(renamer.receive(), 0);
  renamer.wait();
  RmBuffers seen;
  ASSERT_EQ(open(seen, "RENAME.DAT"), 0);
  ASSERT_EQ(get(seen, 5, "REC9    ", 0, 16), 0) << "renamed";
  EXPECT_EQ(seen.data.substr(0, 16), "REC9    renamed ");
  ASSERT_EQ(call(1, seen), 0);
  b.data = "REC1    second  ";
  b.data_length = 16;
  ASSERT_EQ(call(3, b), 0);
  ASSERT_EQ(call(1, b), 0);
  EXPECT_EQ(contents("RENAME.DAT"), (std::map<std::string, std::string>{{"REC1    ", "second  "}}));
  expect_sound("RENAME.DAT");
}

}  // namespace
}  // namespace qx::testing
