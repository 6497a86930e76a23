// The server backend on a real PostgreSQL server of the test's own: order, duplicates,
// transactions, locks between stations, a station killed while holding a lock, and a server
// that goes away and comes back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "qx/pc.h"
#include "recman/pg/pg_storage.h"
#include "support/pg_server.h"

namespace qx::recman::pg {
namespace {

using qx::testing::PgServer;

PgServer& server() {
  static PgServer* s = new PgServer();  // one server for the whole program; stopped at exit
  static bool registered = [] {
    std::atexit([] { delete s; });
    return true;
  }();
  (void)registered;
  return *s;
}

// Record: 4 key bytes then 4 bytes of payload. Key 0 unique, key 1 at bytes 5-6 with
// duplicates.
FileDefinition two_keys() {
  FileDefinition d;
  d.record_length = 8;
  Key k0;
  k0.segments.push_back(KeySegment{1, 4, key_flag::kModifiable, 0, 0});
  Key k1;
  k1.segments.push_back(KeySegment{5, 2, key_flag::kDuplicates | key_flag::kModifiable, 0, 0});
  d.keys = {k0, k1};
  return d;
}

IndexValues values_of(const Bytes& rec) { return {rec.substr(0, 4), rec.substr(4, 2)}; }

class PgStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    where_.drive = 'S';
    where_.dos_path = "\\T" + std::to_string(++n) + ".DAT";
    where_.host_path = "/nonexistent/station-one" + where_.dos_path;
    store_ = std::make_unique<PgStorage>(server().conninfo(), "S");
    ASSERT_EQ(store_->create(where_, two_keys(), false), status::kOk);
    ASSERT_EQ(store_->open(where_, file_), status::kOk);
  }
  Position put(const Bytes& rec) {
    Position p = 0;
    EXPECT_EQ(file_->insert(rec, values_of(rec), p), status::kOk);
    return p;
  }
  // The key 0 values of every record in the order a seek and then get-next steps give.
  std::vector<Bytes> walk(std::size_t key) {
    std::vector<Bytes> out;
    Row row;
    Status s = file_->find(key, Seek::kFirst, {}, 0, row);
    while (s == status::kOk) {
      out.push_back(row.data.substr(0, 4));
      Bytes v = key == 0 ? row.data.substr(0, 4) : row.data.substr(4, 2);
      s = file_->find(key, Seek::kAfter, v, row.position, row);
    }
    EXPECT_EQ(s, status::kEndOfFile);
    return out;
  }
  Location where_;
  std::unique_ptr<PgStorage> store_;
  std::shared_ptr<StoredFile> file_;
};

TEST_F(PgStorageTest, KeysOrderAsUnsignedBytesAndDuplicatesByInsertion) {
  put(Bytes("\xff\x00\x00\x01" "AAxx", 8));
  put(Bytes("\x01\x00\x00\x00" "BBxx", 8));
  put(Bytes("\x80\x00\x00\x00" "AAyy", 8));
  put(Bytes("\x7f\xff\xff\xff" "AAzz", 8));
  EXPECT_EQ(walk(0), (std::vector<Bytes>{Bytes("\x01\x00\x00\x00", 4), Bytes("\x7f\xff\xff\xff", 4),
                                         Bytes("\x80\x00\x00\x00", 4), Bytes("\xff\x00\x00\x01", 4)}));
  // Key 1: the three "AA" records in the order they were inserted, then "BB".
  EXPECT_EQ(walk(1), (std::vector<Bytes>{Bytes("\xff\x00\x00\x01", 4), Bytes("\x80\x00\x00\x00", 4),
                                         Bytes("\x7f\xff\xff\xff", 4), Bytes("\x01\x00\x00\x00", 4)}));
  std::uint32_t n = 0;
  EXPECT_EQ(file_->count(n), status::kOk);
  EXPECT_EQ(n, 4u);
}

TEST_F(PgStorageTest, EverySeekFindsItsEntry) {
  for (const char* k : {"B000", "D000", "F000"}) put(Bytes(k) + "KKpp");
  struct Case {
    Seek seek;
    const char* value;
    Status status;
    const char* found;
  };
  const Case cases[] = {
      {Seek::kFirst, "", status::kOk, "B000"},          {Seek::kLast, "", status::kOk, "F000"},
      {Seek::kEqual, "D000", status::kOk, "D000"},      {Seek::kEqual, "C000", status::kKeyNotFound, ""},
      {Seek::kGreaterOrEqual, "D000", status::kOk, "D000"},
      {Seek::kGreaterOrEqual, "C", status::kOk, "D000"}, {Seek::kGreater, "D000", status::kOk, "F000"},
      {Seek::kGreater, "F000", status::kEndOfFile, ""},  {Seek::kLessOrEqual, "D000", status::kOk, "D000"},
      {Seek::kLess, "D000", status::kOk, "B000"},        {Seek::kLess, "B000", status::kEndOfFile, ""},
      // "D" is shorter than "D000": it sorts before it.
      {Seek::kLessOrEqual, "D", status::kOk, "B000"},
  };
  for (const Case& c : cases) {
    Row row;
    EXPECT_EQ(file_->find(0, c.seek, c.value, 0, row), c.status) << static_cast<int>(c.seek) << c.value;
    if (c.status == status::kOk) EXPECT_EQ(row.data.substr(0, 4), c.found);
  }
}

TEST_F(PgStorageTest, UpdateRemoveAndDuplicateRefusal) {
  Position a = put("AAAAk1..");
  Position b = put("BBBBk1..");
  EXPECT_LT(a, b);
  Position dummy = 0;
  EXPECT_EQ(file_->insert("AAAAk2..", values_of("AAAAk2.."), dummy), status::kDuplicateKey);
  // Changing one key and keeping the other, then taking a value another record has.
  EXPECT_EQ(file_->update(a, "CCCCk1!!", values_of("CCCCk1!!")), status::kOk);
  EXPECT_EQ(file_->update(a, "BBBBk1!!", values_of("BBBBk1!!")), status::kDuplicateKey);
  Row row;
  EXPECT_EQ(file_->read(a, row), status::kOk);
  EXPECT_EQ(row.data, "CCCCk1!!");
  EXPECT_EQ(file_->find(0, Seek::kEqual, "AAAA", 0, row), status::kKeyNotFound);
  EXPECT_EQ(file_->remove(b), status::kOk);
  EXPECT_EQ(file_->remove(b), status::kInvalidPositioning);
  EXPECT_EQ(file_->read(b, row), status::kInvalidPositioning);
  // A removed record's position is not given out again.
  EXPECT_GT(put("DDDDk1.."), b);
}

TEST_F(PgStorageTest, TransactionIsAllOrNothingAndSurvivesARefusedWrite) {
  ASSERT_EQ(file_->begin(), status::kOk);
  put("AAAAk1..");
  Position dummy = 0;
  EXPECT_EQ(file_->insert("AAAAk1..", values_of("AAAAk1.."), dummy), status::kDuplicateKey);
  put("BBBBk1..");
  ASSERT_EQ(file_->rollback(), status::kOk);
  EXPECT_TRUE(walk(0).empty());
  ASSERT_EQ(file_->begin(), status::kOk);
  put("AAAAk1..");
  EXPECT_EQ(file_->insert("AAAAk1..", values_of("AAAAk1.."), dummy), status::kDuplicateKey);
  put("BBBBk1..");
  ASSERT_EQ(file_->commit(), status::kOk);
  EXPECT_EQ(walk(0), (std::vector<Bytes>{"AAAA", "BBBB"}));
  EXPECT_EQ(file_->commit(), status::kTransactionNotActive);
}

TEST_F(PgStorageTest, StationsWithOtherMappingsShareTheFileAndRefuseEachOthersLocks) {
  Position p = put("AAAAk1..");
  PgStorage other(server().conninfo(), "S");
  Location there = where_;
  there.host_path = "/elsewhere/station-two" + where_.dos_path;
  std::shared_ptr<StoredFile> theirs;
  ASSERT_EQ(other.open(there, theirs), status::kOk);
  Row row;
  ASSERT_EQ(theirs->read(p, row), status::kOk);
  EXPECT_EQ(row.data, "AAAAk1..");

  ASSERT_EQ(file_->lock_record(p, false, 0), status::kOk);
  EXPECT_EQ(theirs->lock_record(p, false, 0), status::kRecordInUse);
  EXPECT_EQ(theirs->lock_record(p + 1, false, 0), status::kOk);
  file_->unlock_record(p);
  EXPECT_EQ(theirs->lock_record(p, false, 0), status::kOk);

  ASSERT_EQ(file_->lock_file(FileLock::kShared, false, 0), status::kOk);
  EXPECT_EQ(theirs->lock_file(FileLock::kExclusive, false, 0), status::kFileInUse);
  EXPECT_EQ(theirs->lock_file(FileLock::kShared, false, 0), status::kOk);
  // A file another station has open is not replaced under it.
  EXPECT_EQ(store_->create(where_, two_keys(), true), status::kFileInUse);
}

TEST_F(PgStorageTest, AKilledStationsLocksGo) {
  Position p = put("AAAAk1..");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    PgStorage station(server().conninfo(), "S");
    std::shared_ptr<StoredFile> f;
    char ok = station.open(where_, f) == status::kOk && f->lock_record(p, false, 0) == status::kOk;
    (void)!write(ready[1], &ok, 1);
    pause();
    _exit(0);
  }
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  ASSERT_TRUE(ok);
  EXPECT_EQ(file_->lock_record(p, false, 0), status::kRecordInUse);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  // The server ends the session when its socket closes; wait for it rather than guess.
  EXPECT_EQ(file_->lock_record(p, true, 10000), status::kOk);
  close(ready[0]);
  close(ready[1]);
}

TEST_F(PgStorageTest, AStationThatLosesTheServerGetsAStatusAndGoesOnWhenItIsBack) {
  Position p = put("AAAAk1..");
  server().stop();
  Row row;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(file_->read(p, row), status::kIoError);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
  server().start();
  EXPECT_EQ(file_->read(p, row), status::kOk);
  EXPECT_EQ(row.data, "AAAAk1..");
  put("BBBBk1..");
}

TEST(PgStorageSettings, APasswordInTheConnectionIsRefused) {
  EXPECT_NE(PgStorage::check_conninfo("host=/tmp user=qx password=secret"), "");
  EXPECT_NE(PgStorage::check_conninfo("postgresql://qx:secret@localhost/db"), "");
  EXPECT_EQ(PgStorage::check_conninfo("host=/tmp user=qx dbname=office"), "");
  EXPECT_NE(PgStorage::check_conninfo("host='unclosed"), "");
}

}  // namespace
}  // namespace qx::recman::pg

namespace qx::recman::pg {
namespace {

// The settings: a connection string with a password stops the start without repeating it.
TEST(PgStorageSettings, TheServerSettingsAreReadAndAPasswordNeverShown) {
  struct Case {
    const char* server;
    const char* drives;
    bool ok;
  };
  const Case cases[] = {
      {"host=office dbname=qx user=clerk", "s", true},
      {"postgresql://clerk@office/qx?sslmode=require", "ST", true},
      {"host=office user=clerk password=hunter2", "S", false},
      {"host=office user=clerk PASSWORD = hunter2", "S", false},
      {"postgresql://clerk:hunter2@office/qx", "S", false},
      {"postgresql://clerk@office/qx?password=hunter2", "S", false},
      {"host=office", "SS", false},
      {"host=office", "A", false},
      {"host=office", "S:", false},
  };
  for (const Case& c : cases) {
    setenv("QX_RM_SERVER", c.server, 1);
    setenv("QX_RM_SERVER_DRIVES", c.drives, 1);
    try {
      qx::pc::Settings s = qx::pc::settings_from_environment({});
      EXPECT_TRUE(c.ok) << c.server << " " << c.drives;
      EXPECT_EQ(s.record_server, c.server);
      EXPECT_EQ(s.record_server_drives, std::string(c.drives) == "s" ? "S" : c.drives);
    } catch (const std::invalid_argument& e) {
      EXPECT_FALSE(c.ok) << c.server << " " << c.drives << ": " << e.what();
      EXPECT_EQ(std::string(e.what()).find("hunter2"), std::string::npos) << e.what();
    }
  }
  unsetenv("QX_RM_SERVER");
  unsetenv("QX_RM_SERVER_DRIVES");
}

}  // namespace
}  // namespace qx::recman::pg
