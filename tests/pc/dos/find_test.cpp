// Find first and next: attribute rules, wildcard rules, errors, and searches that go on from
// a copy of the DTA's first 21 bytes.
#include <sys/stat.h>

#include <filesystem>

#include "dos_fixture.h"

namespace {

using namespace dos_test;

constexpr std::uint16_t kDta = 0x2000, kDta2 = 0x2100;

class FindTest : public DosTest {
 protected:
  void SetUp() override {
    c_.write_file("A.TXT", "a");
    c_.write_file("AB.TXT", "ab");
    c_.write_file("ABC.DOC", "abc");
    c_.write_file("B", "b");
    chmod(c_.write_file("RO.TXT", "r").c_str(), 0444);
    c_.write_file("lower.txt", "l");
    c_.write_file(".HID.TXT", "h");
    c_.write_file("long_name.text", "not a DOS name");
    c_.write_file("SUB/X.TXT", "x");
    c_.make_dir(".HIDDIR");
    DosTest::SetUp();
    set_dta(kDta);
  }
  // Every match of a search, separated by blanks; "error N" when find first fails.
  std::string find_all(const std::string& spec, std::uint16_t attr) {
    Registers r = dos_name(0x4E, spec, 0, attr);
    if (r.cf) return "error " + std::to_string(r.ax);
    std::string out = found_name(kDta);
    for (;;) {
      Registers n;
      n.set_ah(0x4F);
      n = dos(n);
      if (n.cf) {
        EXPECT_EQ(n.ax, 0x12) << spec;
        return out;
      }
      out += " " + found_name(kDta);
    }
  }
};

TEST_F(FindTest, AttributeRules) {
  struct Case {
    std::uint16_t attr;
    const char* expected;
  };
  const Case cases[] = {
      {0x00, "A.TXT AB.TXT ABC.DOC B LOWER.TXT RO.TXT"},
      {0x21, "A.TXT AB.TXT ABC.DOC B LOWER.TXT RO.TXT"},  // read-only and archive never matter
      {0x02, "A.TXT AB.TXT ABC.DOC B HID.TXT LOWER.TXT RO.TXT"},
      {0x04, "A.TXT AB.TXT ABC.DOC B LOWER.TXT RO.TXT"},
      {0x10, "A.TXT AB.TXT ABC.DOC B LOWER.TXT RO.TXT SUB"},
      {0x12, "A.TXT AB.TXT ABC.DOC B HID.TXT HIDDIR LOWER.TXT RO.TXT SUB"},
  };
  for (const auto& c : cases) EXPECT_EQ(find_all("*.*", c.attr), c.expected) << std::hex << c.attr;
}

TEST_F(FindTest, VolumeLabelOnlyWhenAskedAlone) {
  Registers r = dos_name(0x4E, "*.*", 0, 0x08);
  ASSERT_FALSE(r.cf);
  EXPECT_EQ(qx::pc::peek8(kScratch, kDta + 0x15), 0x08);
  Registers n;
  n.set_ah(0x4F);
  EXPECT_EQ(describe(dos(n)), "error 18");
  // An inclusive search yields the label first and then the rest.
  r = dos_name(0x4E, "*.*", 0, 0x18);
  ASSERT_FALSE(r.cf);
  EXPECT_EQ(qx::pc::peek8(kScratch, kDta + 0x15), 0x08);
  EXPECT_EQ(find_all("SUB\\*.*", 0x08), find_all("*.*", 0x08));  // always the root's label
}

TEST_F(FindTest, WildcardRules) {
  struct Case {
    const char* spec;
    const char* expected;
  };
  const Case cases[] = {
      {"?.TXT", "A.TXT"},  // '?' matches the padding blank, so only 1-character names
      {"A?.*", "A.TXT AB.TXT"},
      {"??????.TXT", "A.TXT AB.TXT LOWER.TXT RO.TXT"},
      {"*", "B"},  // no dot: a blank extension
      {"*.", "B"},
      {"ABC*X.DOC", "ABC.DOC"},  // what follows '*' in its field is ignored
      {"*X.DOC", "ABC.DOC"},
      {"a.txt", "A.TXT"},
      {"LOWER.TXT", "LOWER.TXT"},
      {"abcdefghij.txtx", "error 18"},  // cut to ABCDEFGH.TXT
      {"A.TXTX", "A.TXT"},
      {"NOPE.TXT", "error 18"},
      {"LONG_N~1.TEX", "error 18"},  // host names that are not 8.3 are not seen
      {"SUB\\*.*", "X.TXT"},
      {"sub\\x.txt", "X.TXT"},
      {"NOSUCH\\*.*", "error 3"},
      {"A.TXT\\*.*", "error 3"},
      {"S*\\*.*", "error 3"},
      {"Q:*.*", "error 3"},
      {"\\SUB", "error 18"},
      {"C:\\", "error 18"},
  };
  for (const auto& c : cases) EXPECT_EQ(find_all(c.spec, 0), c.expected) << c.spec;
  EXPECT_EQ(find_all("SUB\\*.*", 0x10), ". .. X.TXT");
  EXPECT_EQ(find_all("SUB\\*", 0x10), ". ..");
  EXPECT_EQ(find_all("\\SUB", 0x10), "SUB");
  EXPECT_EQ(find_all("*.*", 0x10).find(". "), std::string::npos);  // the root has no dots
}

TEST_F(FindTest, DtaFieldsAndDevices) {
  ASSERT_FALSE(dos_name(0x4E, "ab.txt", 0, 0).cf);
  EXPECT_EQ(qx::pc::peek8(kScratch, kDta + 0x00), 2);  // drive C
  char pattern[11];
  qx::pc::read_block(kScratch, kDta + 1, pattern, 11);
  EXPECT_EQ(std::string(pattern, 11), "AB      TXT");
  EXPECT_EQ(qx::pc::peek8(kScratch, kDta + 0x15), 0x20);
  EXPECT_EQ(qx::pc::peek16(kScratch, kDta + 0x1A), 2);
  EXPECT_NE(qx::pc::peek16(kScratch, kDta + 0x18), 0);  // a date
  ASSERT_FALSE(dos_name(0x4E, "RO.TXT", 0, 0).cf);
  EXPECT_EQ(qx::pc::peek8(kScratch, kDta + 0x15), 0x21);
  ASSERT_FALSE(dos_name(0x4E, "SUB\\NUL", 0, 0).cf);
  EXPECT_EQ(found_name(kDta), "NUL");
  EXPECT_EQ(qx::pc::peek8(kScratch, kDta + 0x15), 0x40);
}

TEST_F(FindTest, SeesWhatChangedSinceTheLastSearch) {
  ASSERT_EQ(find_all("N*.*", 0), "error 18");
  std::uint16_t h = create("NEW.TXT");
  ASSERT_FALSE(dos_name(0x4E, "NEW.TXT", 0, 0).cf);
  EXPECT_EQ(qx::pc::peek16(kScratch, kDta + 0x1A), 0);
  write(h, "12345");
  close(h);
  ASSERT_FALSE(dos_name(0x4E, "NEW.TXT", 0, 0).cf);
  EXPECT_EQ(qx::pc::peek16(kScratch, kDta + 0x1A), 5);
  // Changes on the host between calls count too.
  chmod((c_.path() / "NEW.TXT").c_str(), 0444);
  ASSERT_FALSE(dos_name(0x4E, "NEW.TXT", 0, 0).cf);
  EXPECT_EQ(qx::pc::peek8(kScratch, kDta + 0x15), 0x21);
  c_.write_file("NOW.TXT", "");
  EXPECT_EQ(find_all("N*.*", 0), "NEW.TXT NOW.TXT");
}

// Another program removes the folder a search is walking: the search has no more files, on a
// fixed disk as on a diskette, and DOS keeps nothing of the folder it listed.
TEST_F(FindTest, AFolderRemovedFromOutsideEndsItsSearch) {
  c_.write_file("SUB/Y.TXT", "y");
  ASSERT_FALSE(dos_name(0x4E, "SUB\\*.TXT", 0, 0).cf);
  EXPECT_EQ(found_name(kDta), "X.TXT");
  std::filesystem::remove_all(c_.path() / "SUB");
  Registers n;
  n.set_ah(0x4F);
  EXPECT_EQ(describe(dos(n)), "error 18");
}

TEST_F(FindTest, FindNextWorksFromTheFirst21BytesOfTheDta) {
  ASSERT_FALSE(dos_name(0x4E, "A*.*", 0, 0).cf);
  EXPECT_EQ(found_name(kDta), "A.TXT");
  // Another search in between, in another DTA, over another directory.
  set_dta(kDta2);
  ASSERT_FALSE(dos_name(0x4E, "SUB\\*.*", 0, 0x10).cf);
  EXPECT_EQ(found_name(kDta2), ".");
  // Only the reserved bytes carried over: the first search goes on where it was.
  std::uint8_t state[21];
  qx::pc::read_block(kScratch, kDta, state, 21);
  std::uint8_t junk[43];
  std::fill(std::begin(junk), std::end(junk), 0xEE);
  qx::pc::write_block(kScratch, 0x3000, junk, 43);
  qx::pc::write_block(kScratch, 0x3000, state, 21);
  set_dta(0x3000);
  Registers n;
  n.set_ah(0x4F);
  ASSERT_FALSE(dos(n).cf);
  EXPECT_EQ(found_name(0x3000), "AB.TXT");
  set_dta(kDta2);
  ASSERT_FALSE(dos(n).cf);
  EXPECT_EQ(found_name(kDta2), "..");
}

}  // namespace
