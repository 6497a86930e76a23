// The general routines and the options that return one text or one number.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "qx/run.h"
#include "run/QTNPARSE/cases.h"

namespace {

using qtnparse_test::error_of;
using qtnparse_test::show;
using qx::Int;
using qx::Text;
using TextGetter = void (*)(Text&, Text&);
using IntGetter = void (*)(Text&, Int&);

// Positions count from 1. The result stops before the first parenthesis at or after the start, so
// start 3 in "a)b)" skips the earlier one and gives "b". Starting on the parenthesis itself,
// starting past the end, or finding none gives the empty text rather than an error.
TEST(ParenValue, RunsFromStartToTheNextParenthesis) {
  struct Case {
    const char* line;
    Int start;
    const char* result;
  } cases[] = {
      {":EM(N)", 5, "N"}, {":EM(N)", 1, ":EM(N"}, {":EM(N)", 6, ""},
      {":EM(N)", 7, ""},  {":EM(N)", 32767, ""},  {":EM(N", 5, ""},
      {"", 1, ""},        {"(a)(b)", 4, "(b"},    {"a)b)", 3, "b"},
  };
  // Start and line are reference arguments too, so both are compared with the case afterwards to
  // show the search did not move or cut them.
  for (const auto& c : cases) {
    Text line = c.line, result = "old";
    Int start = c.start;
    qx::PAREN_VALUE(line, start, result);
    EXPECT_EQ(result, c.result) << show(c.line) << " from " << c.start;
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(line, c.line);
  }
}

// The error comes before the result is touched, so "kept" survives. The last start, -32768, is the
// lowest value an Int can hold.
TEST(ParenValue, StartBelowOneIsError5) {
  for (Int start : {Int{0}, Int{-1}, Int{-32768}}) {
    Text line = ":EM(N)", result = "kept";
    EXPECT_EQ(error_of([&] { qx::PAREN_VALUE(line, start, result); }), 5) << start;
    EXPECT_EQ(result, "kept");
  }
}

// With the code found at position p, the value runs from p + 4 to the next closing parenthesis. In
// "x :KY 12)" the code is at 3, so reading starts at 7 and gives "12". A code that does not occur
// gives the empty text.
TEST(OptValue, TakesTheFifthCharacterOnFromTheFirstOccurrence) {
  struct Case {
    const char* line;
    const char* code;
    const char* result;
  } cases[] = {
      {":EM(N)", ":EM(", "N"},
      {"x :KY 12) :KY(3)", ":KY", "12"},  // a three-letter code skips one character
      {":KY(12)", ":KY", "12"},
      {":DP(2)", ":DP", "2"},  // found inside the longer code
      {":FL(A(B))", ":FL(", "A(B"},
      {":EM(N", ":EM(", ""},
      {":EM(", ":EM(", ""},
      {":em(N)", ":EM(", ""},        // letter case counts
      {":TYPE(X)", ":TYPE", "E(X"},  // p + 4 whatever the code's length
      {"abcd(e)", "", "(e"},         // the empty code occurs at the start
      {"", "", ""},
      {"a:EM(1) :EM(2)", ":EM(", "1"},
  };
  for (const auto& c : cases) {
    Text line = c.line, code = c.code, result = "old";
    qx::OPT_VALUE(line, code, result);
    EXPECT_EQ(result, c.result) << show(c.line) << " code " << show(c.code);
  }
}

// The options with a list of allowed values.
TEST(ChoiceOptions, AcceptedValuesElseTheDefault) {
  // A value is accepted when it is a contiguous part of the option's list, which is why "yn"
  // passes for EM and "YES" does not. An empty value counts as refused and gives the default. EX
  // and IM compare and return in upper case, while the others return the value as it was written.
  struct Case {
    TextGetter routine;
    const char* name;
    const char* line;
    const char* result;
  } cases[] = {
      {qx::GET_EM, "EM", "", "Y"},
      {qx::GET_EM, "EM", ":EM(N)", "N"},
      {qx::GET_EM, "EM", ":EM(y)", "y"},    // case as written
      {qx::GET_EM, "EM", ":EM(yn)", "yn"},  // any contiguous part of "YN"
      {qx::GET_EM, "EM", ":EM(YES)", "Y"},
      {qx::GET_EM, "EM", ":EM()", "Y"},
      {qx::GET_EM, "EM", ":EM(N", "Y"},
      {qx::GET_EM, "EM", ":EM N)", "Y"},         // the code has its parenthesis
      {qx::GET_EM, "EM", ":EM(X) :EM(N)", "Y"},  // the first occurrence counts
      {qx::GET_CA, "CA", "", "D"},
      {qx::GET_CA, "CA", ":CA(l)", "l"},
      {qx::GET_CA, "CA", ":CA(LB)", "LB"},
      {qx::GET_CA, "CA", ":CA(BU)", "D"},
      {qx::GET_ED, "ED", "", "N"},
      {qx::GET_ED, "ED", ":ED(Y)", "Y"},
      {qx::GET_ED, "ED", ":ED(y)", "y"},
      {qx::GET_ED, "ED", ":ED(n)", "N"},  // "n" is not in "YyNy"
      {qx::GET_ED, "ED", ":ED(Ny)", "Ny"},
      {qx::GET_ED, "ED", ":ed(Y)", "N"},  // codes are case-sensitive
      {qx::GET_EX, "EX", "", "S"},
      {qx::GET_EX, "EX", ":EX(y)", "Y"},  // returned in upper case
      {qx::GET_EX, "EX", ":EX(yn)", "YN"},
      {qx::GET_EX, "EX", ":EX n)", "N"},
      {qx::GET_EX, "EX", ":EX(NS)", "S"},
      {qx::GET_IM, "IM", ":IM(sy)", "SY"},
      {qx::GET_IM, "IM", ":IM(A)", "S"},
      {qx::GET_SA, "SA", "", "N"},
      {qx::GET_SA, "SA", ":SA(y)", "y"},
      {qx::GET_SA, "SA", ":SA(YES)", "N"},
      {qx::GET_MG, "MG", ":MG(Y)", "Y"},
      {qx::GET_MG, "MG", ":MG(y)", "y"},
      {qx::GET_MG, "MG", ":MG(Q)", "N"},
  };
  // The line is compared after each call because the routines that return upper case must convert
  // a copy, not the caller's text.
  for (const auto& c : cases) {
    Text line = c.line, result = "old";
    c.routine(line, result);
    EXPECT_EQ(result, c.result) << "GET_" << c.name << " on " << show(c.line);
    EXPECT_EQ(line, c.line);
  }
}

// The options returned as written: each reads its own code only, exactly as written.
TEST(PlainOptions, EachReadsItsOwnCode) {
  // The code column holds exactly what the routine searches for. Only TY includes the parenthesis,
  // and the checks below depend on that difference.
  struct Case {
    TextGetter routine;
    const char* name;
    const char* code;
  } cases[] = {
      {qx::GET_UD, "UD", ":UD"},  {qx::GET_FL, "FL", ":FL"}, {qx::GET_FD, "FD", ":FD"},
      {qx::GET_TY, "TY", ":TY("}, {qx::GET_RN, "RN", ":RN"}, {qx::GET_DP, "DP", ":DP"},
      {qx::GET_FW, "FW", ":FW"},  {qx::GET_SQ, "SQ", ":SQ"}, {qx::GET_PW, "PW", ":PW"},
      {qx::GET_CL, "CL", ":CL"},  {qx::GET_KF, "KF", ":KF"}, {qx::GET_MC_TEXT, "MC", ":MC"},
      {qx::GET_RR, "RR", ":RR"},  {qx::GET_DR, "DR", ":DR"}, {qx::GET_BF, "BF", ":BF"},
      {qx::GET_WP, "WP", ":WP"},
  };
  // The routines take both arguments by reference, so the lambda copies the line into a variable
  // of its own. Starting the result as "old" exposes a routine that leaves it alone when its code
  // is absent.
  auto run = [](TextGetter f, const std::string& line) {
    Text l = line, result = "old";
    f(l, result);
    return result;
  };
  for (const auto& c : cases) {
    const std::string code = c.code;
    // A code of four characters already ends in its parenthesis. Adding another would put it at
    // the start of the expected value.
    const std::string opened = code.size() == 4 ? code : code + "(";
    std::string lower = code;
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, and plain char may be signed.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const std::string others = ":AB(1) :ZZ(2) ";
    // The two foreign options in front move the code to position 15, so a routine that reads from
    // a fixed place or takes the first option it meets fails.
    EXPECT_EQ(run(c.routine, others + opened + "v 1)"), "v 1") << c.name;
    EXPECT_EQ(run(c.routine, opened + "A(B))"), "A(B") << c.name;
    EXPECT_EQ(run(c.routine, opened + "a) " + opened + "b)"), "a") << c.name;
    EXPECT_EQ(run(c.routine, opened + "a"), "") << c.name;
    EXPECT_EQ(run(c.routine, lower + "(a)"), "") << c.name;
    EXPECT_EQ(run(c.routine, others), "") << c.name;
    // The lengths are given explicitly because a string built from a plain literal would end at
    // the zero byte. Zero and high bytes are ordinary characters, both before the code and inside
    // the value.
    EXPECT_EQ(run(c.routine, std::string("x\0\xff", 3) + opened + std::string("\xfe\0)", 3)),
              std::string("\xfe\0", 2))
        << c.name;
  }
  // Three-letter codes are found inside longer ones and skip the character after them.
  EXPECT_EQ(run(qx::GET_DP, ":DP(3)"), "3");
  EXPECT_EQ(run(qx::GET_MC_TEXT, ":MC(12)"), "12");
  // The character after ":UD" is skipped without being looked at, so "=" serves as well as a
  // parenthesis. TY, with the parenthesis in its code, does not match a blank there.
  EXPECT_EQ(run(qx::GET_UD, ":UD=abc)"), "abc");
  EXPECT_EQ(run(qx::GET_TY, ":TY 5)"), "");
}

// With one variable as both arguments, clearing the result before reading the line would destroy
// the input, so the value has to be taken out first. GET_EM is tried as well because it also has a
// default to choose.
TEST(PlainOptions, LineAndResultMayBeOneVariable) {
  Text s = ":XX(1) :FL(abc) :EM(n)";
  qx::GET_FL(s, s);
  EXPECT_EQ(s, "abc");
  s = ":EM(n)";
  qx::GET_EM(s, s);
  EXPECT_EQ(s, "n");
}

// For GET_LEN it matters whether the code occurs, not whether a value follows: ":LEN" alone
// replaces "kept" with the empty text, and a lower-case ":len(12)" leaves it.
TEST(LenAndType, AbsentLenKeepsTheCallersTextAbsentTypeGivesEmpty) {
  struct Case {
    const char* line;
    const char* len;   // GET_LEN with "kept" passed in
    const char* type;  // GET_TYPE with "old" passed in
  } cases[] = {
      {"", "kept", ""},
      {":LEN(12) :TYPE(DATE)", "12", "DATE"},
      {":LEN 12)", "12", ""},
      {":LEN(12", "", ""},  // the code occurs, so the result is replaced
      {":len(12) :type(A)", "kept", ""},
      {":TYPE(A(B)) :LEN(3) :LEN(4)", "3", "A(B"},
      {":LEN", "", ""},
      {":TYPE", "kept", ""},
  };
  for (const auto& c : cases) {
    Text line = c.line, len = "kept", type = "old";
    qx::GET_LEN(line, len);
    qx::GET_TYPE(line, type);
    EXPECT_EQ(len, c.len) << show(c.line);
    EXPECT_EQ(type, c.type) << show(c.line);
  }
}

// Halves go to the even neighbour, so 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. Leading blanks
// are skipped and reading stops at the first character that cannot belong to the number, as in "
// 7abc". Without a closing parenthesis the value is empty and therefore 0.
TEST(WholeNumberOptions, ReadRoundAndDefaultToZero) {
  struct Case {
    IntGetter routine;
    const char* name;
    const char* line;
    Int number;
  } cases[] = {
      {qx::GET_KY, "KY", "", 0},
      {qx::GET_KY, "KY", ":KY(12)", 12},
      {qx::GET_KY, "KY", ":KY 12)", 12},
      {qx::GET_KY, "KY", ":KY(x)", 0},
      {qx::GET_KY, "KY", ":KY(2.5)", 2},
      {qx::GET_KY, "KY", ":KY(3.5)", 4},
      {qx::GET_KY, "KY", ":KY(-2.5)", -2},
      {qx::GET_KY, "KY", ":KY(  7abc)", 7},
      {qx::GET_KY, "KY", ":KY(&H1F)", 31},
      {qx::GET_KY, "KY", ":KY(&H7FFF)", 32767},
      {qx::GET_KY, "KY", ":KY(32767)", 32767},
      {qx::GET_KY, "KY", ":KY(-32768)", -32768},
      {qx::GET_KY, "KY", ":KY(12", 0},
      {qx::GET_MC, "MC", ":MC(5)", 5},
      {qx::GET_MC, "MC", ":MC 5)", 0},  // the code has its parenthesis
      {qx::GET_MC, "MC", ":MC(1.5E1)", 15},
      {qx::GET_WR, "WR", "", 0},
      {qx::GET_WR, "WR", ":WR(80)", 80},
      {qx::GET_WR, "WR", ":WR()", 0},
      {qx::GET_WR, "WR", ":WR(-1)", -1},
  };
  for (const auto& c : cases) {
    Text line = c.line;
    Int number = 99;
    c.routine(line, number);
    EXPECT_EQ(number, c.number) << "GET_" << c.name << " on " << show(c.line);
  }
}

// The range is checked after rounding: 32767.5 becomes 32768 and no longer fits. Hexadecimal and
// octal values do not wrap to negative numbers, so &HFFFF counts as 65535 and &O100000 as 32768.
// The caller's 99 stays in place.
TEST(WholeNumberOptions, OutOfRangeIsError6) {
  const std::pair<IntGetter, const char*> cases[] = {
      {qx::GET_KY, ":KY(32768)"},   {qx::GET_KY, ":KY(-32769)"}, {qx::GET_MC, ":MC(1E9)"},
      {qx::GET_WR, ":WR(32767.5)"}, {qx::GET_WR, ":WR(99999)"}, {qx::GET_KY, ":KY(&HFFFF)"},
      {qx::GET_MC, ":MC(&O100000)"},
  };
  for (const auto& c : cases) {
    Text line = c.second;
    Int number = 99;
    EXPECT_EQ(error_of([&] { c.first(line, number); }), 6) << c.second;
    EXPECT_EQ(number, 99) << c.second;
  }
}

TEST(LongLines, CodesAtTheVeryEndAreReadWithinTheLine) {
  // Fills the front with x so that the tail ends on the last character a text can hold, position
  // 32767.
  auto ending_with = [](const std::string& tail) {
    return std::string(qx::kMaxTextLength - tail.size(), 'x') + tail;
  };
  // The code starts at 32764, so its value would start at 32768, one past both the line and the
  // largest Int. The position must not overflow on the way to the default.
  Text line = ending_with(":EM(");
  Text result;
  qx::GET_EM(line, result);
  EXPECT_EQ(result, "Y");
  // Here the code starts at 32765 and the value would start at 32769, two past the end, which has
  // to read as an empty value and so as 0.
  line = ending_with(":KY");
  Int number = 5;
  qx::GET_KY(line, number);
  EXPECT_EQ(number, 0);
  line = ending_with(":FL(ab)");
  qx::GET_FL(line, result);
  EXPECT_EQ(result, "ab");
  // The largest possible start falls on the closing parenthesis itself, so nothing lies before it.
  // One position earlier, in the line below, is the Z.
  Int start = 32767;
  line = ending_with(")");
  qx::PAREN_VALUE(line, start, result);
  EXPECT_EQ(result, "");
  line = ending_with("(Z)");
  start = 32766;
  qx::PAREN_VALUE(line, start, result);
  EXPECT_EQ(result, "Z");
}

}  // namespace
