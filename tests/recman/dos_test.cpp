// The record manager's files as DOS sees them: names through the emulated DOS, drives that are
// write-protected or not ready, and the files DOS neither lists nor opens.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "qx/pc.h"
#include "rm_test.h"

namespace qx::testing {
namespace {

class Dos : public RmTest {
 protected:
  // The names find first / find next give for a pattern (all attributes).
  std::set<std::string> listing(const std::string& pattern) {
    qx::pc::Registers r;
    r.set_ah(0x1A);  // DTA at segment:F000
    r.ds = segment;
    r.dx = 0xF000;
    qx::pc::interrupt(0x21, r);
    qx::pc::write_block(segment, 0xF100, pattern.c_str(), pattern.size() + 1);
    std::set<std::string> names;
    r = {};
    r.set_ah(0x4E);
    r.cx = 0x16;
    r.ds = segment;
    r.dx = 0xF100;
    for (qx::pc::interrupt(0x21, r); !r.cf; qx::pc::interrupt(0x21, r)) {
      char name[13] = {};
      qx::pc::read_block(segment, 0xF000 + 0x1E, name, 12);
      names.insert(name);
      r = {};
      r.set_ah(0x4F);
    }
    return names;
  }
  // int 21h with DS:DX at a name; the carry and AX.
  std::pair<bool, std::uint16_t> dos(std::uint16_t ax, const std::string& name) {
    qx::pc::write_block(segment, 0xF100, name.c_str(), name.size() + 1);
    qx::pc::Registers r;
    r.ax = ax;
    r.ds = segment;
    r.dx = 0xF100;
    qx::pc::interrupt(0x21, r);
    return {r.cf, r.ax};
  }
};

TEST_F(Dos, ListingsShowTheDatabaseButNotItsCompanions) {
  keyed_file("K");  // a short name: "K-wal" and "K-shm" would be 8.3 names
  RmBuffers b;
  ASSERT_EQ(open(b, "K"), 0);
  ASSERT_EQ(insert(b, "ABCDEFGH"), 0);
  std::set<std::string> host;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) host.insert(e.path().filename());
  EXPECT_TRUE(host.count("K-wal") && host.count("K+lock")) << "the companions are there";
  EXPECT_EQ(listing("*.*"), (std::set<std::string>{"K"}));
  EXPECT_TRUE(dos(0x3D00, "K-WAL").first) << "and cannot be opened through DOS";
  // A DOS file of such a name beside no database stays a DOS file.
  dir.write_file("LOG-wal", "x");
  EXPECT_EQ(listing("*.*"), (std::set<std::string>{"K", "LOG-WAL"}));
}

// Refused as a sharing violation, which these services report as access denied (59h gives 20h).
TEST_F(Dos, DosRefusesAFileTheManagerHoldsOpen) {
  keyed_file();
  RmBuffers b;
  ASSERT_EQ(open(b, "KEYS.DAT"), 0);
  EXPECT_EQ(dos(0x3D00, "KEYS.DAT"), std::make_pair(true, std::uint16_t(0x05))) << "open";
  EXPECT_EQ(dos(0x3C00, "KEYS.DAT"), std::make_pair(true, std::uint16_t(0x05))) << "create";
  EXPECT_EQ(dos(0x4100, "KEYS.DAT"), std::make_pair(true, std::uint16_t(0x05))) << "delete";
  ASSERT_EQ(call(1, b), 0);
  auto [cf, handle] = dos(0x3D00, "KEYS.DAT");
  EXPECT_FALSE(cf) << "closed, it is an ordinary file again";
}

TEST_F(Dos, NamesGoThroughTheEmulatedDos) {
  dir.make_dir("DATA");
  ASSERT_FALSE(dos(0x3B00, "\\DATA").first);  // current directory C:\DATA
  ASSERT_EQ(create("verylongname.answers", create_block(8, {{1, 8, 0}})), 0);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "DATA" / "VERYLONG.ANS"))
      << "an 8.3 name, upper case, in the current directory";
  RmBuffers b;
  EXPECT_EQ(open(b, "C:\\DATA\\VERYLONG.ANS"), 0);
  EXPECT_EQ(open(b, "..\\..\\ESCAPE.DAT"), 12) << "never above the drive's root";
  std::filesystem::create_symlink("/tmp", dir.path() / "DATA" / "OUT");
  EXPECT_EQ(open(b, "OUT\\X.DAT"), 12) << "nor through a link out of the drive";
  EXPECT_EQ(open(b, "Q:KEYS.DAT"), 12) << "a drive that is not there";
  EXPECT_EQ(open(b, "NUL"), 11) << "a device";
}

TEST_F(Dos, WriteProtectedAndNotReadyDrives) {
  keyed_file();
  RmBuffers b;
  ASSERT_EQ(open(b, "KEYS.DAT"), 0);
  ASSERT_EQ(insert(b, "BEFORE  "), 0);
  ASSERT_EQ(call(1, b), 0);
  ::chmod(dir.path().c_str(), 0555);
  EXPECT_EQ(open(b, "KEYS.DAT"), 0) << "a write-protected diskette can be read";
  EXPECT_EQ(get(b, 12, ""), 0);
  EXPECT_EQ(b.data.substr(0, 8), "BEFORE  ");
  EXPECT_EQ(insert(b, "AFTER   "), 46);
  EXPECT_EQ(create("NEW.DAT", create_block(8, {{1, 8, 0}})), 46);
  EXPECT_EQ(call(1, b), 0);
  ::chmod(dir.path().c_str(), 0755);

  ::chmod((dir.path() / "KEYS.DAT").c_str(), 0444);  // the read-only attribute
  ASSERT_EQ(open(b, "KEYS.DAT"), 0);
  EXPECT_EQ(insert(b, "AFTER   "), 46);
  EXPECT_EQ(call(1, b), 0);
  ::chmod((dir.path() / "KEYS.DAT").c_str(), 0644);

  EXPECT_EQ(open(b, "KEYS.DAT", -2), 0) << "a read-only open";
  EXPECT_EQ(insert(b, "AFTER   "), 46);
  EXPECT_EQ(call(1, b), 0);

  qx::pc::map_drive('D', qx::pc::DriveSpec{{(dir.path() / "gone").string()}, false});
  EXPECT_EQ(open(b, "D:KEYS.DAT"), 2) << "a drive that is not ready";
  EXPECT_EQ(create("D:NEW.DAT", create_block(8, {{1, 8, 0}})), 2);
}

}  // namespace
}  // namespace qx::testing
