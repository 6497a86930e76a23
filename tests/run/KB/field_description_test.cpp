// The field description: option words, the mask language and PARSE_MASK, the layout list.
#include "run/KB/field_description.h"

#include <gtest/gtest.h>

#include <sstream>

#include "field_fixture.h"
#include "qx/call.h"
#include "qx/routines/field.h"
#include "qx/shared.h"

namespace qx::testing {
namespace {

class FieldSpecTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    fill_program_shared();
  }
};

// Expands the set names {ASCII} {XASCII} {ALPHA} {ALPNUM} {FILES} {NUMER} in an expected text.
Text sets(std::string_view pattern) {
  const Shared& s = shared();
  const std::pair<std::string_view, const Text*> names[] = {
      {"{ASCII}", &s.SET_ASCII},   {"{XASCII}", &s.SET_XASCII}, {"{ALPHA}", &s.SET_ALPHA},
      {"{ALPNUM}", &s.SET_ALPNUM}, {"{FILES}", &s.SET_FILES},   {"{NUMER}", &s.SET_NUMER}};
  Text out;
  for (std::size_t i = 0; i < pattern.size();) {
    bool named = false;
    for (auto& [name, set] : names) {
      if (pattern.substr(i, name.size()) == name) {
        out += *set;
        i += name.size();
        named = true;
        break;
      }
    }
    if (!named) out += pattern[i++];
  }
  return out;
}

// Elements written as set names or literal characters, separated by "|".
std::vector<Text> element_list(std::string_view pattern) {
  std::vector<Text> out;
  if (pattern.empty()) return out;
  std::size_t start = 0;
  for (;;) {
    std::size_t bar = pattern.find('|', start);
    out.push_back(sets(pattern.substr(start, bar - start)));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return out;
}

struct OptionCase {
  const char* options;
  const char* allowed;  // with set names
  const char* flags;    // letters: C caps, F full, D del1, N null, A all, M mask
  const char* fill;
  const char* rewritten;
};

std::string flags_of(const kb::FieldSpec& f) {
  std::string s;
  if (f.caps) s += 'C';
  if (f.full) s += 'F';
  if (f.del1) s += 'D';
  if (f.null) s += 'N';
  if (f.all) s += 'A';
  if (f.mask) s += 'M';
  return s;
}

TEST_F(FieldSpecTest, OptionWords) {
  const OptionCase cases[] = {
      {"ASCII", "{ASCII}", "", "", "ASCII"},
      {"XASCII", "{ASCII}{XASCII}", "", "", "XASCII"},
      {"ZASCII", "{ASCII}", "", "", "ZASCII"},
      {"ALPNUM", "{ALPNUM}", "", "", "ALPNUM"},
      {"FILES", "{FILES}", "", "", "FILES"},
      // Words are taken in their fixed order, not in the order they are written.
      {"numer, alpha", "{ALPHA}{NUMER}", "", "", "NUMER, ALPHA"},
      {"#", "{ALPHA}", "", "", "#"},
      {"caps;full del1", "", "CFD", "", "CAPS;FULL DEL1"},
      // CK= takes the rest of the text, further option words included.
      {"ALPHA CK=-x ALL=", "{ALPHA}-X ALL=", "A", "", "ALPHA CK=-X ALL="},
      {"CK=ALPHA", "{ALPHA}ALPHA", "", "", "CK=ALPHA"},
      {"NULL ASCII CK=ab", "", "N", "", "NULL ASCII CK=AB"},
      {"ALL=*ASCII", "{ASCII}", "A", "*", "ALL=*ASCII"},
      {"ALL=x", "", "A", "X", "ALL=X"},
      // A date option replaces the options text after the earlier words took effect.
      {"caps DATE2", "{NUMER}{NUMER}-{NUMER}{NUMER}-{NUMER}{NUMER}", "CM", "", "MASK=##'-'##'-'##"},
      {"DATE4U", "{NUMER}{NUMER}-{NUMER}{NUMER}-{NUMER}{NUMER}{NUMER}{NUMER}", "M", "",
       "MASK=##'-'##'-'####"},
      {"DATE4E", "{NUMER}{NUMER}-{NUMER}{NUMER}-{NUMER}{NUMER}{NUMER}{NUMER}", "M", "",
       "MASK=##'-'##'-'####"},
      {"DATE4I", "{NUMER}{NUMER}{NUMER}{NUMER}-{NUMER}{NUMER}-{NUMER}{NUMER}", "M", "",
       "MASK=####'-'##'-'##"},
      {"NULL DATE2", "{NUMER}{NUMER}-{NUMER}{NUMER}-{NUMER}{NUMER}", "NM", "", "MASK=##'-'##'-'##"},
      // The mask is read from the upper-cased text; words inside it count too.
      {"mask=(yn)", "YN", "M", "", "MASK=(YN)"},
      {"MASK='caps'#", "CAPS{NUMER}", "CM", "", "MASK='CAPS'#"},
      {"ALPHA MASK=", "", "M", "", "ALPHA MASK="},
      {"", "", "", "", ""},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.options);
    kb::FieldSpec f;
    Text options = c.options;
    kb::process_options(options, f);
    EXPECT_EQ(f.allowed, sets(c.allowed));
    EXPECT_EQ(flags_of(f), c.flags);
    EXPECT_EQ(f.fill, c.fill);
    EXPECT_EQ(options, c.rewritten);
  }
}

TEST_F(FieldSpecTest, EditorMaskElementsAndTheElementAfterThem) {
  kb::FieldSpec f;
  Text options = "DATE4U";
  kb::process_options(options, f);
  EXPECT_EQ(f.input_count, 8);
  EXPECT_EQ(f.next_index, 11);
  EXPECT_EQ(f.elements[3], "-");
  EXPECT_EQ(f.elements[11], "");
}

struct MaskCase {
  const char* options;
  const char* elements;  // "|"-separated, with set names
  Int input_count;
  Int next_index;
};

TEST_F(FieldSpecTest, MaskLanguage) {
  const MaskCase cases[] = {
      {"MASK=", "", 0, 1},
      {"MASK=##'-'##'-'####", "{NUMER}|{NUMER}|-|{NUMER}|{NUMER}|-|{NUMER}|{NUMER}|{NUMER}|{NUMER}",
       8, 11},
      {"MASK=@*_", "{ALPHA}|{ALPNUM}|{XASCII}", 3, 4},
      // An open quoted run gives one literal per character to the end of the text.
      {"MASK=##' ##", "{NUMER}|{NUMER}| |#|#", 2, 6},
      // Either quote character closes a run; a character outside the language ends the mask.
      {"MASK=\"AB'C#", "A|B", 0, 3},
      {"MASK=''#", "{NUMER}", 1, 2},
      {"MASK=(A)", "AA", 1, 2},
      {"MASK=()#", "|{NUMER}", 2, 3},
      {"MASK=(ABC)", "ABC", 1, 2},
      {"MASK=(AB", "AB", 1, 2},
      {"MASK=(A", "A", 1, 2},
      {"MASK=#-#", "{NUMER}", 1, 2},
      {"KEY MASK=# MASK=@", "{NUMER}", 1, 2},
      {"NO MASK HERE", "", 0, 1},
  };
  for (const MaskCase& c : cases) {
    SCOPED_TRACE(c.options);
    Text options = c.options;
    Array<Text> list(1, 56);
    for (Text& e : list) e = "old";
    Int inputs = -1, next = -1;
    PARSE_MASK(options, list, inputs, next);
    std::vector<Text> want = element_list(c.elements);
    EXPECT_EQ(inputs, c.input_count);
    EXPECT_EQ(next, c.next_index);
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(list[long(i) + 1], want[i]) << i + 1;
    EXPECT_EQ(list[long(want.size()) + 1], "old");  // elements beyond are left as they were
    EXPECT_EQ(options, c.options);
  }
}

TEST_F(FieldSpecTest, ParseMaskByNumber) {
  Text options = "MASK=@'/'(XY)";
  Array<Text> list(1, 10);
  Int inputs = 0, next = 0;
  call(2, options, list, inputs, next);
  EXPECT_EQ(list[1], shared().SET_ALPHA);
  EXPECT_EQ(list[2], "/");
  EXPECT_EQ(list[3], "XY");
  EXPECT_EQ(inputs, 2);
  EXPECT_EQ(next, 4);
}

// A mask that does not fit the list is refused whole: nothing of the list or the counts changes.
TEST_F(FieldSpecTest, MaskTooLongForTheList) {
  struct Case {
    long lower, upper;
    int hashes;
    bool fits;
  };
  const Case cases[] = {
      {1, 56, 56, true}, {1, 56, 57, false}, {1, 3, 3, true},
      {1, 3, 4, false},  {0, 3, 3, true},    {2, 9, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.lower << ".." << c.upper << " #x" << c.hashes);
    Text options = "MASK=" + Text(std::size_t(c.hashes), '#');
    Array<Text> list(c.lower, c.upper);
    for (Text& e : list) e = "old";
    Int inputs = -1, next = -1;
    if (c.fits) {
      PARSE_MASK(options, list, inputs, next);
      EXPECT_EQ(next, c.hashes + 1);
      EXPECT_EQ(list[c.hashes], shared().SET_NUMER);
    } else {
      try {
        PARSE_MASK(options, list, inputs, next);
        ADD_FAILURE() << "accepted";
      } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), err::kSubscriptOutOfRange);
      }
      for (const Text& e : list) EXPECT_EQ(e, "old");
      EXPECT_EQ(inputs, -1);
      EXPECT_EQ(next, -1);
    }
  }
}

// The editor's own list keeps the slot after the last element, so its masks hold at most 55.
TEST_F(FieldSpecTest, EditorRefusesMasksOfMoreThan55Elements) {
  kb::FieldSpec f;
  Text options = "MASK=" + Text(27, '#') + "'" + Text(28, '-');
  kb::process_options(options, f);
  EXPECT_EQ(f.next_index, 56);
  EXPECT_EQ(f.elements[56], "");

  kb::FieldSpec g;
  Text longer = "caps mask=" + Text(56, '#');
  EXPECT_THROW(
      {
        try {
          kb::process_options(longer, g);
        } catch (const RuntimeError& e) {
          EXPECT_EQ(e.number(), err::kSubscriptOutOfRange);
          throw;
        }
      },
      RuntimeError);
  EXPECT_EQ(longer, "caps mask=" + Text(56, '#'));
  EXPECT_FALSE(g.caps);
}

struct LayoutCase {
  const char* layout;
  const char* rewritten;
  std::vector<kb::Segment> segments;
  Int total;
};

TEST_F(FieldSpecTest, LayoutList) {
  const LayoutCase cases[] = {
      {"(5,10,20)", "5,10,20,", {{5, 10, 20, 20}}, 20},
      {"(5,10,20,6,10,20)", "5,10,20,6,10,20,", {{5, 10, 20, 20}, {6, 10, 20, 40}}, 40},
      {"(5,10,40,6,10,40,7,1,5)",
       "5,10,40,6,10,40,7,1,5,",
       {{5, 10, 40, 40}, {6, 10, 40, 80}, {7, 1, 5, 85}},
       85},
      {"( 5, 10 ,20 )", " 5, 10 ,20 ,", {{5, 10, 20, 20}}, 20},
      {"[2.5,3.5,4.5]", "2.5,3.5,4.5,", {{2, 4, 4, 4}}, 4},
      {"(x,10,7)", "x,10,7,", {{0, 10, 7, 7}}, 7},
      // Numbers after the last complete group are dropped.
      {"(5,10,20,6)", "5,10,20,6,", {{5, 10, 20, 20}}, 20},
      {"(5,10,20,6,1,9,7,10)", "5,10,20,6,1,9,7,10,", {{5, 10, 20, 20}, {6, 1, 9, 29}}, 29},
      {"(5,10)", "5,10,", {{5, 10, 0, 0}}, 0},
      {"(5,10,20", "5,10,2,", {{5, 10, 2, 2}}, 2},
      {"()", ",", {{0, 0, 0, 0}}, 0},
      {"", ",", {{0, 0, 0, 0}}, 0},
      {"x", ",", {{0, 0, 0, 0}}, 0},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.layout);
    kb::FieldSpec f;
    Text layout = c.layout;
    kb::process_layout(layout, f);
    EXPECT_EQ(layout, c.rewritten);
    EXPECT_EQ(f.segments, c.segments);
    EXPECT_EQ(f.total, c.total);
  }
}

TEST_F(FieldSpecTest, LayoutNumbersOutside16BitsOverflow) {
  for (const char* layout : {"(1,1,40000)", "(1,1,30000,2,1,30000)", "(-40000,1,1)"}) {
    SCOPED_TRACE(layout);
    kb::FieldSpec f;
    Text text = layout;
    try {
      kb::process_layout(text, f);
      ADD_FAILURE() << "accepted";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.number(), err::kOverflow);
    }
    EXPECT_EQ(text, layout);
  }
}

}  // namespace
}  // namespace qx::testing
