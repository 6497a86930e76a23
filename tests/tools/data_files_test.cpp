// The data files the build writes: every message fits its record, every help topic's pages
// chain to records that exist and lead back to the index.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace {

std::string read_data_file(const char* name) {
  std::ifstream in(std::string(QX_BINARY_DIR) + "/data/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int word_at(const std::string& s, std::size_t at) {
  return static_cast<std::int16_t>(static_cast<unsigned char>(s[at]) |
                                   (static_cast<unsigned char>(s[at + 1]) << 8));
}

TEST(ErrorFile, EveryShownNumberHasAFittingText) {
  std::string f = read_data_file("QX_ERR.FIL");
  ASSERT_EQ(f.size(), 300u * 60u);
  for (int n : {7, 8, 12, 30, 53, 55, 57, 61, 64, 68, 71, 72, 75, 95, 100, 101, 102, 137, 141,
                145, 300}) {
    int len = word_at(f, (n - 1) * 60);
    EXPECT_GT(len, 0) << n;
    EXPECT_LE(len, 58) << n;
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
