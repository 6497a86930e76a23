// The maker of the distribution sets: what a list makes (sizes, records, copies, markers, the
// folders emptied first), and the clear errors for lists it cannot use.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/testing.h"

namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Made {
  int status;
  std::string err;
};

// Runs qx_mkdist on a list written into the folder, with --from sources.
Made make(const qx::testing::TempDir& dir, const std::string& list, const std::string& from = "") {
  // The name matters: the expected messages begin with it, as in list.txt:1.
  dir.write_file("list.txt", list);
  const fs::path err = dir.path() / "err.txt";
  const std::string cmd = std::string(QX_BINARY_DIR) + "/tools/data/qx_mkdist --list " +
                          (dir.path() / "list.txt").string() + " " + from + " " +
                          (dir.path() / "out").string() + " 2>" + err.string();
  const int status = std::system(cmd.c_str());
  // A command ended by a signal counts as -1, which no test here expects.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read(err)};
}

TEST(DistributionSets, AListMakesItsFolders) {
  qx::testing::TempDir dir;
  dir.write_file("lib.so", "library bytes");
  dir.write_file("wps.txt", "# a comment\nWriter One|W1.EXE|-45|EXT=DOC\nTwo|TWO.COM|1234|\n");
  dir.write_file("out/disk1/OLD.TXT", "left from before");
  // The command does not change folder, so wps.txt has to be found beside the list. The word lib
  // is only a label, which --from ties to a path.
  Made m = make(dir,
                "disk1 QX_RUN.EXE from lib\n"
                "disk1 QX_WPS.FIL wps wps.txt\n"
                "disk1 EMPTY.EXE sample 0\n"
                "disk2 BLOCK.EXE sample 16385\n"
                "# a comment line\n"
                "disk2 QX_TYP.DAT marker\n",
                "--from lib=" + (dir.path() / "lib.so").string());
  ASSERT_EQ(m.status, 0) << m.err;
  const fs::path out = dir.path() / "out";
  EXPECT_FALSE(fs::exists(out / "disk1" / "OLD.TXT"));
  EXPECT_EQ(read(out / "disk1" / "QX_RUN.EXE"), "library bytes");
  EXPECT_EQ(fs::file_size(out / "disk1" / "EMPTY.EXE"), 0u);
  const std::string block = read(out / "disk2" / "BLOCK.EXE");
  ASSERT_EQ(block.size(), 16385u);
  EXPECT_EQ(block.rfind("BLOCK.EXE", 0), 0u) << "a sample says what it is";
  // Bytes 0 to 99 are compared with bytes 16,284 to 16,383, the last 100 before the final byte.
  EXPECT_NE(block.substr(0, 100), block.substr(16384 - 100, 100)) << "its blocks differ";
  EXPECT_FALSE(read(out / "disk2" / "QX_TYP.DAT").empty());
  // The comment line in wps.txt makes no record, so two records of 621 bytes remain. The name is
  // padded with spaces to 39 characters, the length of the program file's name follows at 39 and
  // the name itself at 41. The number is at 382, low byte first, and the fourth field's text at
  // 384.
  const std::string wps = read(out / "disk1" / "QX_WPS.FIL");
  ASSERT_EQ(wps.size(), 2u * 621u);
  EXPECT_EQ(wps.substr(0, 39), "Writer One" + std::string(29, ' '));
  EXPECT_EQ(wps[39], 6);
  EXPECT_EQ(wps.substr(41, 6), "W1.EXE");
  // The casts keep a byte such as 0xD3 from being taken as negative where char is signed. As an
  // unsigned word, -45 is 65,536 - 45 = 65,491, or 0xFFD3.
  EXPECT_EQ(std::uint8_t(wps[382]) | std::uint8_t(wps[383]) << 8, 0xFFD3);  // -45
  EXPECT_EQ(wps.substr(384, 7), "EXT=DOC");
  EXPECT_EQ(std::uint8_t(wps[621 + 382]) | std::uint8_t(wps[621 + 383]) << 8, 1234);
}

TEST(DistributionSets, ListsItCannotUseAreRefusedNamingTheLine) {
  struct Case {
    const char* list;
    const char* wps;  // the word-processor source beside it
    const char* says;
  };
  const Case cases[] = {
      {"d A.EXE copy x\n", "", "list.txt:1: unknown source"},
      {"d A.EXE from nothing\n", "", "list.txt:1: nothing was given as --from nothing"},
      {"d A.EXE\n", "", "list.txt:1: FOLDER NAME SOURCE"},
      {"../up A.EXE marker\n", "", "list.txt:1: folder and name must stay"},
      {"d sub/A.EXE marker\n", "", "list.txt:1: folder and name must stay"},
      {"d A.EXE sample\n", "", "list.txt:1: the source needs its argument"},
      {"d A.EXE sample 12k\n", "", "list.txt:1: a sample size"},
      {"# c\nd A.EXE marker x\n", "", "list.txt:2: a marker takes none"},
      {"d W.FIL wps wps.txt\n", "Name|W.EXE|5\n", "wps.txt:1: four fields"},
      {"d W.FIL wps wps.txt\n", "A|W.EXE|x5|\n", "wps.txt:1: the number 'x5'"},
      {"d W.FIL wps wps.txt\n", "A|W.EXE|40000|\n", "wps.txt:1: the number must fit"},
      {"d W.FIL wps wps.txt\n", "A name of forty characters, one too many|W.EXE|1|\n",
       "wps.txt:1: the name needs 1 to 39"},
      {"d W.FIL wps wps.txt\n", "A||1|\n", "wps.txt:1: the program file needs"},
      {"d W.FIL wps none.txt\n", "", "cannot read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    qx::testing::TempDir dir;
    dir.write_file("wps.txt", c.wps);
    Made m = make(dir, c.list);
    EXPECT_EQ(m.status, 1);
    EXPECT_NE(m.err.find(c.says), std::string::npos) << m.err;
  }
  qx::testing::TempDir dir;
  std::string many;
  for (int i = 0; i < 201; ++i) many += "W" + std::to_string(i) + "|W.EXE|1|\n";
  dir.write_file("wps.txt", many);
  Made m = make(dir, "d W.FIL wps wps.txt\n");
  EXPECT_EQ(m.status, 1);
  EXPECT_NE(m.err.find("wps.txt:201: the list holds at most 200"), std::string::npos) << m.err;
}

}  // namespace
