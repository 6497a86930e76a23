#include <gtest/gtest.h>

#include "qx/run.h"

namespace {

struct ReplaceCase {
  const char* text;
  const char* with;
  const char* expected;
};

TEST(SpacesTo, ReplacesEveryBlankByTheFirstFillCharacter) {
  const ReplaceCase cases[] = {
      {"a b c", "_", "a_b_c"}, {"a  b ", "xy", "axxbx"},
      {"a b c", " ", "a b c"},  // a single blank as fill leaves the text
      {"a b", "", "a b"},       // so does an empty fill
      {"", "_", ""},           {"  ", "\xFA", "\xFA\xFA"},
  };
  for (const auto& c : cases) {
    qx::Text text = c.text, fill = c.with;
    qx::call(20, text, fill);
    EXPECT_EQ(text, c.expected) << "text \"" << c.text << "\" fill \"" << c.with << '"';
    EXPECT_EQ(fill, c.with);
  }
}

TEST(ToSpaces, BlanksTheFirstCharacterOfEachOccurrence) {
  const ReplaceCase cases[] = {
      {"1,234,567", ",", "1 234 567"},
      {"a\xFA"
       "b\xFA",
       "\xFA", "a b "},
      {"a,,b", ",,", "a ,b"},  // only the first character of an occurrence
      {"aaa", "aa", "  a"},    // occurrences overlapping the blanked one
      {"aa ", "a ", "   "},    // an occurrence that blanking made, starting before it
      {"abc", "abcd", "abc"},
      {"a,b", "", "a,b"},  // an empty pattern leaves the text
      {"a b", " ", "a b"},
      {"a  b", "  ", "a  b"},  // blanking a leading blank would change nothing, for ever
      {"", ",", ""},
  };
  for (const auto& c : cases) {
    qx::Text text = c.text, pattern = c.with;
    qx::call(21, text, pattern);
    EXPECT_EQ(text, c.expected) << "text \"" << c.text << "\" pattern \"" << c.with << '"';
  }
}

}  // namespace
