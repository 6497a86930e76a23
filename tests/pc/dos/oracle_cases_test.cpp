// Corner cases of int 21h checked against DOS itself: empty paths, the current directory two
// levels deep, patterns without a dot or with a one-character name, and a bad access code.
#include "dos_fixture.h"

namespace {

using namespace dos_test;

constexpr std::uint16_t kDta = 0x2000;

class OracleCasesTest : public DosTest {
 protected:
  void SetUp() override {
    c_.write_file("F/A.TXT", "a");
    c_.write_file("F/B", "b");
    c_.write_file("G/A.TXT", "a");
    c_.write_file("G/AB.TXT", "ab");
    c_.write_file("X.TXT", "x");
    c_.make_dir("t2/sub");
    DosTest::SetUp();
    set_dta(kDta);
  }
  // 47h: the path in angle brackets; 4Eh: every match then the code that ended the search;
  // anything else: the error, or "ok".
  std::string answer(std::uint8_t ah, const char* path, std::uint8_t al, std::uint16_t cx) {
    if (ah == 0x47) {
      Registers r;
      std::string cwd = current_dir(al, &r);
      return r.cf ? cwd : "<" + cwd + "> " + describe(r);
    }
    if (ah == 0x60) {  // true name: DS:SI in, ES:DI out
      put_name(kName, path);
      Registers r;
      r.set_ah(0x60);
      r.ds = r.es = kScratch;
      r.si = kName;
      r.di = kBuffer;
      r = dos(r);
      return r.cf ? describe(r) : "ok";
    }
    Registers r = dos_name(ah, path, al, cx);
    if (ah != 0x4E) return r.cf ? describe(r) : "ok";  // chdir leaves AX undefined
    std::string out;
    while (!r.cf) {
      out += found_name(kDta) + " ";
      Registers n;
      n.set_ah(0x4F);
      r = dos(n);
    }
    return out + describe(r);
  }
};

TEST_F(OracleCasesTest, Table) {
  struct Case {
    std::uint8_t ah;
    const char* path;
    std::uint8_t al;
    std::uint16_t cx;
    const char* expected;
  };
  const Case cases[] = {
      // An empty string names nothing, not the current directory: every path call fails with
      // file not found. A bare drive letter is that drive's current directory.
      {0x3B, "", 0, 0, "error 2"},
      {0x39, "", 0, 0, "error 2"},
      {0x3A, "", 0, 0, "error 2"},
      {0x3D, "", 0, 0, "error 2"},
      {0x4E, "", 0, 0, "error 2"},
      {0x60, "", 0, 0, "error 2"},
      {0x3B, "C:", 0, 0, "ok"},
      // The current directory comes back without drive or leading backslash, in upper case,
      // for the default drive (DL = 0) and by letter (DL = 3), with AX = 0100h.
      {0x3B, "t2\\sub", 0, 0, "ok"},
      {0x47, nullptr, 0, 0, "<T2\\SUB> ok 256"},
      {0x47, nullptr, 3, 0, "<T2\\SUB> ok 256"},
      // A path ending in "." or ".." names the directory it comes to, found in its parent;
      // the root has no entry of its own.
      {0x4E, ".", 0, 0x10, "SUB error 18"},
      {0x4E, "..", 0, 0x10, "T2 error 18"},
      {0x4E, ".", 0, 0x00, "error 18"},
      {0x4E, "\\F\\.", 0, 0x10, "F error 18"},
      {0x4E, "\\F\\..", 0, 0x10, "error 18"},
      {0x39, "\\N\\.", 0, 0, "ok"},
      {0x39, "\\F\\.", 0, 0, "error 5"},
      {0x3D, "\\F\\.", 0, 0, "error 5"},
      {0x3A, "\\N\\.", 0, 0, "ok"},
      {0x4E, "\\N", 0, 0x10, "error 18"},
      // A trailing backslash makes no directory: through a missing one the path is not found.
      {0x39, "\\N\\", 0, 0, "error 3"},
      {0x3B, "\\", 0, 0, "ok"},
      // No dot means a blank extension: "*" and "*." find only B. With directories asked for,
      // a subdirectory's "." and ".." match both as well.
      {0x4E, "F\\*", 0, 0x00, "B error 18"},
      {0x4E, "F\\*.", 0, 0x00, "B error 18"},
      {0x4E, "F\\*", 0, 0x10, ". .. B error 18"},
      {0x4E, "F\\*.", 0, 0x10, ". .. B error 18"},
      // "?" also matches the blank padding, so "?.TXT" finds A.TXT but not AB.TXT.
      {0x4E, "G\\?.TXT", 0, 0x00, "A.TXT error 18"},
      // Access codes above 2 are 0Ch, invalid access.
      {0x3D, "X.TXT", 0x03, 0, "error 12"},
      {0x3D, "X.TXT", 0x07, 0, "error 12"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(answer(c.ah, c.path, c.al, c.cx), c.expected)
        << std::hex << int(c.ah) << " " << (c.path ? c.path : "") << " al=" << int(c.al)
        << " cx=" << c.cx;
  }
}

// A name is held in FCB form, blank padded, so blanks that end its name or its extension are
// that padding: a name passed from a fixed-length field still finds its file. A blank inside a
// part is still refused.
TEST_F(OracleCasesTest, BlanksEndingANamePartArePadding) {
  EXPECT_EQ(answer(0x3D, "X.TXT ", 0, 0), "ok");
  EXPECT_EQ(answer(0x3D, "X   .TXT", 0, 0), "ok");
  EXPECT_EQ(answer(0x3B, "t2 \\sub  ", 0, 0), "ok");
  EXPECT_EQ(answer(0x4E, "\\G\\A .TXT  ", 0, 0), "A.TXT error 18");
  EXPECT_NE(answer(0x3D, "X X.TXT", 0, 0), "ok");
  EXPECT_NE(answer(0x3D, "   ", 0, 0), "ok");
}

}  // namespace
