// Directories, drives, free space, version, and what DOS hands a program: environment and
// command tail.
#include <filesystem>

#include "dos_fixture.h"

namespace {

using namespace dos_test;
namespace fs = std::filesystem;

class DirsTest : public DosTest {
 protected:
  qx::pc::Settings machine_settings() override {
    qx::pc::Settings s = DosTest::machine_settings();
    s.dos_path = "C:\\QX;A:\\";
    // The name is in lower case on purpose: the program must find it as QXDATA.
    s.environment = {{"qxdata", "C:\\DATA"}};
    s.command_tail = " /B";
    s.dos_major = 3;
    s.dos_minor = 30;
    return s;
  }
  // Drive 0 is the default one, 1 is A: and 3 is C:. A failed call gives its "error N" text in
  // place of a path.
  std::string cwd(std::uint8_t drive = 0) { return current_dir(drive); }
};

TEST_F(DirsTest, MakeChangeAndRemove) {
  c_.write_file("FILE.TXT", "f");
  struct Step {
    std::uint8_t ah;
    const char* path;
    const char* expected;
  };
  // The order matters, as each step works on what the earlier ones left. The climb of three levels
  // from \ONE\TWO would pass the root and must fail without moving, or the removal after it would
  // not meet the current directory. Both folders can go only once the root is current again.
  const Step steps[] = {
      {0x39, "one", "ok 0"},         {0x39, "ONE", "error 5"},
      {0x39, "FILE.TXT", "error 5"}, {0x39, "NO\\TWO", "error 3"},
      {0x39, "ONE\\TWO", "ok 0"},    {0x39, "T*", "error 3"},
      {0x3B, "ONE\\TWO", "ok 0"},    {0x3B, "..\\..\\..", "error 3"},
      {0x3B, "FILE.TXT", "error 3"}, {0x3A, "\\ONE\\TWO", "error 16"},  // the current directory
      {0x3A, "\\ONE", "error 5"},                                       // not empty
      {0x3A, "\\", "error 5"},                                          // the root
      {0x3A, "\\NONE", "error 3"},   {0x3B, "\\", "ok 0"},
      {0x3A, "ONE\\TWO", "ok 0"},    {0x3A, "ONE", "ok 0"},
  };
  for (const auto& s : steps) {
    // Success is written as "ok 0" whatever AX holds, since these calls promise no value there.
    Registers r = dos_name(s.ah, s.path);
    EXPECT_EQ(r.cf ? describe(r) : "ok 0", s.expected) << std::hex << int(s.ah) << " " << s.path;
  }
  EXPECT_TRUE(fs::exists(c_.path() / "FILE.TXT"));
  EXPECT_FALSE(fs::exists(c_.path() / "ONE"));
}

TEST_F(DirsTest, CurrentDirectoryPerDriveAndDefaultDrive) {
  c_.make_dir("sub/deeper");
  EXPECT_EQ(cwd(), "");  // the root: an empty text
  ASSERT_FALSE(dos_name(0x3B, "SUB\\deeper").cf);
  EXPECT_EQ(cwd(), "SUB\\DEEPER");
  // This sets the directory A: remembers but does not make A: the default drive; only 0Eh does
  // that.
  ASSERT_FALSE(dos_name(0x3B, "A:\\").cf);  // another drive's directory; C: stays
  EXPECT_EQ(cwd(3), "SUB\\DEEPER");
  EXPECT_EQ(cwd(1), "");
  EXPECT_EQ(cwd(5), "error 15");
  Registers r;
  r.set_ah(0x0E);
  // 0Eh and 19h count drives from 0 for A:, unlike 47h and 36h, where 0 is the default drive and 1
  // is A:.
  r.set_dl(0);                // A:
  EXPECT_EQ(dos(r).al(), 5);  // drive letters up to E at least
  r.set_ah(0x19);
  EXPECT_EQ(dos(r).al(), 0);
  r.set_ah(0x0E);
  r.set_dl(7);  // not a drive: ignored
  dos(r);
  r.set_ah(0x19);
  EXPECT_EQ(dos(r).al(), 0);
  // A relative name on C: starts from C:'s own current directory.
  c_.write_file("sub/deeper/X.TXT", "x");
  // A: is the default drive by now, so these names open only if the C: prefix brings in the
  // directory kept for C:, \SUB\DEEPER.
  EXPECT_FALSE(dos_name(0x3D, "C:X.TXT").cf);
  EXPECT_FALSE(dos_name(0x3D, "C:..\\DEEPER\\X.TXT").cf);
}

TEST_F(DirsTest, FreeSpaceIsClampedToWhatDosCanCount) {
  Registers r;
  r.set_ah(0x36);
  r.set_dl(3);
  r = dos(r);
  ASSERT_NE(r.ax, 0xFFFF);
  EXPECT_EQ(r.cx, 512);
  // AX is sectors per cluster, and a power of two shares no bit with the number below it: 8 & 7 is
  // 0, but 12 & 11 is 8. With 16-bit cluster counts, 32 sectors of 512 bytes reach about 1 GB at
  // most.
  EXPECT_TRUE(r.ax >= 1 && r.ax <= 32 && (r.ax & (r.ax - 1)) == 0) << r.ax;
  EXPECT_LE(r.bx, r.dx);
  r.set_ah(0x36);
  r.set_dl(12);  // L: is not mapped
  EXPECT_EQ(dos(r).ax, 0xFFFF);
}

TEST_F(DirsTest, VersionEnvironmentAndCommandTail) {
  Registers r;
  r.set_ah(0x30);
  r = dos(r);
  EXPECT_EQ(r.al(), 3);
  EXPECT_EQ(r.ah(), 30);
  r.set_ah(0x62);
  std::uint16_t psp = dos(r).bx;
  // The word at PSP:2Ch is the segment of the environment, whose strings start at offset 0.
  std::uint16_t env = qx::pc::peek16(psp, 0x2C);
  std::vector<std::string> vars;
  std::uint16_t off = 0;
  // Strings lie end to end, each closed by a zero, and an empty one ends the list. The inner loop
  // steps over the closing zero too, so `off` stands at the next string, and in the end on the
  // list's last zero.
  while (qx::pc::peek8(env, off) != 0) {
    std::string v;
    while (char c = char(qx::pc::peek8(env, off++))) v += c;
    vars.push_back(v);
  }
  ASSERT_GE(vars.size(), 3u);
  EXPECT_EQ(vars[0], "COMSPEC=C:\\COMMAND.COM");
  EXPECT_EQ(vars[1], "PATH=C:\\QX;A:\\");
  EXPECT_EQ(vars.back(), "QXDATA=C:\\DATA");
  EXPECT_EQ(qx::pc::peek16(env, off + 1), 1);  // one more string: the program's path
  // The length byte counts the three characters of " /B" but not the carriage return that follows
  // them at 84h.
  EXPECT_EQ(qx::pc::peek8(psp, 0x80), 3);
  char tail[4] = {};
  qx::pc::read_block(psp, 0x81, tail, 3);
  EXPECT_STREQ(tail, " /B");
  EXPECT_EQ(qx::pc::peek8(psp, 0x84), 0x0D);
  // The DTA starts at PSP:0080h.
  r.set_ah(0x2F);
  r = dos(r);
  EXPECT_EQ(r.es, psp);
  // This is also where the command tail lies, so a find before 1Ah moves the area overwrites the
  // tail.
  EXPECT_EQ(r.bx, 0x80);
}

TEST_F(DirsTest, VersionFlagsOnlyOnDos5AndLater) {
  struct Case {
    std::uint8_t major, al, bh;
  };
  // AL chooses what BH returns: 0 asks for the maker's number, here 0xFF, and 1 for the version
  // flags, here 0. DOS 3 does not look at AL, so it gives 0xFF for 1 as well.
  const Case cases[] = {{5, 0x00, 0xFF}, {5, 0x01, 0x00}, {3, 0x01, 0xFF}, {6, 0x01, 0x00}};
  for (const auto& c : cases) {
    qx::pc::Settings s = machine_settings();
    s.dos_major = c.major;
    // The version is fixed when the machine starts, so each case needs a fresh one.
    qx::pc::reset(s);
    Registers r;
    r.set_ah(0x30);
    r.set_al(c.al);
    r = dos(r);
    EXPECT_EQ(r.al(), c.major);
    EXPECT_EQ(r.bh(), c.bh) << "DOS " << int(c.major) << " AL=" << int(c.al);
  }
}

TEST_F(DirsTest, VectorsAndUnknownFunctions) {
  Registers r;
  r.set_ah(0x25);
  r.set_al(0x7B);
  r.ds = 0x1234;
  r.dx = 0x0033;
  dos(r);
  // The earlier result was dropped, so `r` still has 0x7B in AL, the vector to read back. 25h
  // takes the address in DS:DX, while 35h returns it in ES:BX.
  r.set_ah(0x35);
  r = dos(r);
  EXPECT_EQ(r.es, 0x1234);
  EXPECT_EQ(r.bx, 0x0033);
  r.set_ah(0x99);
  EXPECT_EQ(describe(dos(r)), "error 1");
}

}  // namespace
