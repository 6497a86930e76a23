// The data files the build writes: every message fits its record, every help topic's pages
// chain to records that exist and lead back to the index.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "qx/pc.h"
#include "qx/routines/messages.h"

namespace {

std::string read_data_file(const char* name) {
  std::ifstream in(std::string(QX_BINARY_DIR) + "/data/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int word_at(const std::string& s, std::size_t at) {
  return static_cast<std::int16_t>(static_cast<unsigned char>(s[at]) |
                                   (static_cast<unsigned char>(s[at + 1]) << 8));
}

// Every message the library or the installer can show has a text of its own that fits its
// record: what MAP_ERROR gives for any run-time error, and the numbers the code shows itself.
TEST(ErrorFile, EveryShownNumberHasAFittingText) {
  std::string f = read_data_file("QX_ERR.FIL");
  ASSERT_EQ(f.size(), 300u * 60u);
  qx::pc::reset();
  std::set<int> shown;
  for (int error = 0; error <= 1000; ++error) {
    qx::Int number = qx::Int(error);
    qx::Text name;
    qx::MAP_ERROR(number, name);
    shown.insert(number);
  }
  shown.insert(75);  // MAP_ERROR's answer for a directory
  const int direct[] = {
      3,   4,   81,  127,       // shown without a title
      30,  95,                  // the questionnaire loader
      137,                      // the help viewer
      64,  100, 101, 141, 145,  // the installer
      175, 176, 177, 180,       // the installer's plain lines
  };
  shown.insert(std::begin(direct), std::end(direct));
  for (int n : shown) {
    ASSERT_GE(n, 1);
    ASSERT_LE(n, 300);
    int len = word_at(f, (n - 1) * 60);
    EXPECT_GT(len, 0) << n;
    EXPECT_LE(len, 58) << n;
    std::string text = f.substr((n - 1) * 60 + 2, std::size_t(std::max(len, 0)));
    EXPECT_NE(text.find_first_not_of(" \x01"), std::string::npos) << n << " is blank";
  }
  // Messages that name a file or directory carry the insert place.
  for (int n : {53, 75, 141}) EXPECT_NE(f.substr((n - 1) * 60 + 2, 58).find('\x01'), std::string::npos) << n;
}

TEST(HelpFile, TopicsChainBackToTheIndex) {
  std::string f = read_data_file("QX_HLP.hlp");
  ASSERT_EQ(f.size() % 1872, 0u);
  int records = static_cast<int>(f.size() / 1872);
  const int topics[] = {78, 7,  56, 54, 52, 61, 59, 58, 76, 69, 29, 88, 91, 94, 26, 22,
                        80, 81, 23, 12, 16, 10, 2,  24, 83, 4,  42, 47, 48, 39, 38, 49,
                        25, 77, 6,  71, 87, 62, 72, 95, 20, 89, 84, 31, 30, 34, 79};
  auto prev = [&](int r) { return word_at(f, (r - 1) * 1872 + 1868); };
  auto next = [&](int r) { return word_at(f, (r - 1) * 1872 + 1870); };
  EXPECT_EQ(prev(1), 0);
  EXPECT_EQ(next(1), 0);
  for (int start : topics) {
    ASSERT_LE(start, records);
    std::set<int> seen;
    int r = start;
    while (r > 1) {
      ASSERT_LE(r, records) << "topic at " << start;
      ASSERT_TRUE(seen.insert(r).second) << "loop in topic at " << start;
      int n = next(r);
      if (n > 1) {
        EXPECT_EQ(prev(n), r) << "back link of " << n;
      }
      r = n;
    }
    EXPECT_EQ(r, 1) << "topic at " << start << " does not return to the index";
  }
}

}  // namespace
