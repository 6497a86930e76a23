// The options with more than one result: response type, format, lines, decimal places and the
// data type with its qualifier and equation; and the export table entries of the module.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qx/run.h"
#include "run/QTNPARSE/cases.h"

namespace {

using qtnparse_test::error_of;
using qtnparse_test::show;
using qx::Int;
using qx::Kind;
using qx::Text;

// The four characters after ":RT(" are the type, so NUMBER is read as NUMB, and a cut-off NU still
// passes. A line with no ":RT(" or with an unknown type leaves the caller's type in place, while
// mask and order are replaced in each case. The order is the fifth character on from the start of
// "DAT": in ":RT(DAT4(I))" that is the I.
TEST(GetRt, TypeMaskAndOrder) {
  struct Case {
    const char* line;
    const char* type;  // "CALLER" is what the caller passed in
    const char* mask;
    const char* order;
  } cases[] = {
      {"", "CALLER", "", ""},
      {":RT(MASK(##-##))", "MASK", "##-##", ""},
      {":EM(N) :RT(MASK((###) ###-####))", "MASK", "(###) ###-####", ""},
      {":RT(MASK(##))  ", "MASK", "##))", ""},  // the mask runs to the line's last two
      {":RT(MASK(", "MASK", "", ""},
      {":RT(MASK", "MASK", "", ""},
      {":RT(DAT4(I))", "DAT4", "", "I"},
      {":RT(DAT2(e))", "DAT2", "", "E"},
      {":RT(DAT2(X))", "DAT2", "", ""},
      {":RT(DAT2", "DAT2", "", ""},
      {":DA(DAT4(U)) :RT(DAT2(I))", "DAT2", "", "U"},  // the line's first "DAT" counts
      {":RT(ALPH)", "ALPH", "", ""},
      {":RT(NONE)", "NONE", "", ""},
      {":RT(NUMB)", "NUMB", "", ""},
      {":RT(ALNU)", "ALNU", "", ""},
      {":RT(NUMBER)", "NUMB", "", ""},
      {":RT(XYZW)", "CALLER", "", ""},
      {":RT(alph)", "CALLER", "", ""},
      {":RT(EALN)", "EALN", "", ""},  // any part of the names written together
      {":RT(NU", "NU", "", ""},
      {":RT(", "", "", ""},
      {":rt(ALPH)", "CALLER", "", ""},
  };
  // The type starts as "CALLER" because keeping it is a legitimate result. Mask and order start as
  // "old", which no case expects, so a routine that forgets to write them fails.
  for (const auto& c : cases) {
    Text line = c.line, type = "CALLER", mask = "old", order = "old";
    qx::GET_RT(line, type, mask, order);
    EXPECT_EQ(type, c.type) << show(c.line);
    EXPECT_EQ(mask, c.mask) << show(c.line);
    EXPECT_EQ(order, c.order) << show(c.line);
  }
}

// The code is found in any letter case, but the format and fill come back as written: ":ft(r*)"
// gives "r", not "R". The fill is whatever character follows the format letter, even the closing
// parenthesis in ":FT(R)". An unknown letter such as X drops its fill too and gives "N" with a
// blank.
TEST(GetFt, FormatAndFillFoundInAnyCase) {
  struct Case {
    const char* line;
    const char* format;
    const char* fill;
  } cases[] = {
      {"", "N", " "},
      {":FT(R*)", "R", "*"},
      {":FT(R)", "R", ")"},
      {":ft(r*)", "r", "*"},
      {":Ft(c-)", "c", "-"},
      {":FT(X*)", "N", " "},
      {":FT(", "", ""},
      {":FT(L", "L", ""},
      {":FT(F0) :FT(L)", "F", "0"},
      {":FTR*)", "N", " "},
      {"\xe1:fT(n\xdb)", "n", "\xdb"},
  };
  // The line is passed by reference, so the last check shows that the search in any case does not
  // change the letters of the caller's own text.
  for (const auto& c : cases) {
    Text line = c.line, format = "old", fill = "old";
    qx::GET_FT(line, format, fill);
    EXPECT_EQ(format, c.format) << show(c.line);
    EXPECT_EQ(fill, c.fill) << show(c.line);
    EXPECT_EQ(line, c.line);
  }
}

// A line count outside 1 to 215, or an absent one, gives the caller's default, and 12.5 is rounded
// to 12 first. The en value has to be a contiguous part of "YyNn", so "Nn" passes and "yes" gives
// "dflt". The number for ":MC(" has no default argument and is 0 when absent.
TEST(GetLnEn, LinesWithinOneTo215AndEnFromYyNn) {
  struct Case {
    const char* line;
    Int mc, lines;
    const char* en;
  } cases[] = {
      {"", 0, 7, ""},  // an absent :EN( is the empty text, which is accepted
      {":MC(3) :LN(215) :EN(y)", 3, 215, "y"},
      {":LN(1)", 0, 1, ""},
      {":LN(0)", 0, 7, ""},
      {":LN(216)", 0, 7, ""},
      {":LN(-4)", 0, 7, ""},
      {":LN(12.5)", 0, 12, ""},
      {":EN(N)", 0, 7, "N"},
      {":EN(Nn)", 0, 7, "Nn"},
      {":EN(X)", 0, 7, "dflt"},
      {":EN(yes)", 0, 7, "dflt"},
      {":MC 3) :LN 4) :EN n)", 0, 7, ""},  // these codes have their parenthesis
  };
  // The two defaults are reference arguments like the results, so they are checked afterwards for
  // being unchanged.
  for (const auto& c : cases) {
    Text line = c.line, en = "old", en_default = "dflt";
    Int mc = 99, lines = 99, lines_default = 7;
    qx::GET_LN_EN(line, mc, lines, en, lines_default, en_default);
    EXPECT_EQ(mc, c.mc) << show(c.line);
    EXPECT_EQ(lines, c.lines) << show(c.line);
    EXPECT_EQ(en, c.en) << show(c.line);
    EXPECT_EQ(lines_default, 7);
    EXPECT_EQ(en_default, "dflt");
  }
}

// Here the results and their defaults share storage. Both values are refused, 0 for being below 1
// and Q for not being in the list, so 20 and "Y" must survive. A routine that cleared its results
// before reading the defaults would lose them.
TEST(GetLnEn, DefaultsMayBeTheResultVariables) {
  Text line = ":LN(0) :EN(Q)", en = "Y";
  Int mc = 0, lines = 20;
  qx::GET_LN_EN(line, mc, lines, en, lines, en);
  EXPECT_EQ(lines, 20);
  EXPECT_EQ(en, "Y");
}

// A number that does not fit an Int raises the error instead of falling back to the default,
// unlike 216 or -4, which fit but are outside the accepted lines.
TEST(GetLnEn, NumbersOutOfRangeAreError6) {
  for (const char* text : {":MC(40000)", ":LN(-40000)"}) {
    Text line = text, en = "old", en_default = "Y";
    Int mc = 99, lines = 99, lines_default = 7;
    EXPECT_EQ(error_of([&] { qx::GET_LN_EN(line, mc, lines, en, lines_default, en_default); }), 6)
        << text;
    // In the ":LN(-40000)" case the absent ":MC(" would give 0, so the 99 still in mc shows that
    // no number is stored until both have been converted.
    EXPECT_EQ(mc, 99) << text;
    EXPECT_EQ(lines, 99) << text;
  }
}

// Each value must be a contiguous part of its option's list: "23" and "UD" pass, while "S0" and
// "7" give "S". Unlike the en value of GET_LN_EN, an empty value is not accepted here, so ":DP()"
// gives "S" as well.
TEST(GetDpRo, DecimalPlacesAndRounding) {
  struct Case {
    const char* line;
    const char* dp;
    const char* ro;
  } cases[] = {
      {"", "S", "S"},
      {":DP(2) :RO(U)", "2", "U"},
      {":DP(s) :RO(a)", "s", "a"},
      {":DP(7) :RO(X)", "S", "S"},
      {":DP(23) :RO(UD)", "23", "UD"},
      {":DP() :RO()", "S", "S"},
      {":DP(S0)", "S", "S"},
      {":DP 2) :RO 2)", "S", "S"},
      {":dp(2) :ro(U)", "S", "S"},
  };
  for (const auto& c : cases) {
    Text line = c.line, dp = "old", ro = "old";
    qx::GET_DP_RO(line, dp, ro);
    EXPECT_EQ(dp, c.dp) << show(c.line);
    EXPECT_EQ(ro, c.ro) << show(c.line);
  }
}

// An absent ":DA(" keeps the caller's type and qualifier, but a type that is not recognised, such
// as TM24, becomes NUMB with D. Which qualifiers are accepted depends on the type: E stays with
// DAT2 but turns into U with DATW. The equation is replaced in each case, and because it runs to
// the end of the line, it may hold parentheses of its own.
TEST(GetDaEq, TypeQualifierAndEquation) {
  struct Case {
    const char* line;
    const char* type;  // "T0" and "Q0" are what the caller passed in
    const char* qualifier;
    const char* equation;
  } cases[] = {
      {"", "T0", "Q0", ""},
      {":DA(NUMB($))", "NUMB", "$", ""},
      {":DA(NUMB(,))", "NUMB", ",", ""},
      {":DA(NUMB(X))", "NUMB", "D", ""},
      {":DA(NUMBER(X))", "NUMB", "D", ""},
      {":DA(WORD(L))", "WORD", "L", ""},
      {":DA(DATW(E))", "DATW", "U", ""},
      {":DA(WDAY(B))", "WDAY", "B", ""},
      {":DA(DAT2(E))", "DAT2", "E", ""},
      {":DA(DAT4(L))", "DAT4", "U", ""},
      {":DA(TM24(S))", "NUMB", "D", ""},
      {":DA(numb($))", "NUMB", "D", ""},
      {":DA(NUMB(b))", "NUMB", "D", ""},  // qualifiers are matched as written
      {":DA(NUMB))", "NUMB", "B", ""},    // the character before "))" is the qualifier
      {":EQ(A+B)", "T0", "Q0", "A+B"},
      {":DA(NUMB($)) :EQ((A+B)*2)", "NUMB", "$", "(A+B)*2"},
      {":EQ(A+B) ", "T0", "Q0", "A+B)"},  // everything after the code but the last character
      {":EQ()", "T0", "Q0", ""},
      {":EQ(", "T0", "Q0", ""},
      {":EQ(x", "T0", "Q0", ""},
      {":eq(x)", "T0", "Q0", ""},
  };
  for (const auto& c : cases) {
    // Type and qualifier start with marks of their own, so a kept argument can be told from a
    // default the routine chose.
    Text line = c.line, type = "T0", qualifier = "Q0", equation = "old";
    qx::GET_DA_EQ(line, type, qualifier, equation);
    EXPECT_EQ(type, c.type) << show(c.line);
    EXPECT_EQ(qualifier, c.qualifier) << show(c.line);
    EXPECT_EQ(equation, c.equation) << show(c.line);
  }
}

// Format and qualifier are judged separately: NUMB(S) falls back to TM12 yet keeps its S. The
// format is the four characters after the code and the qualifier is the one before "))", so the
// extra X in TM24X(S) disturbs neither.
TEST(GetTimeDa, FormatAndSecondsQualifier) {
  struct Case {
    const char* line;
    const char* format;
    const char* qualifier;
  } cases[] = {
      {"", "TM12", ""},
      {":DA(TM24(S))", "TM24", "S"},
      {":DA(TM12(s))", "TM12", ""},
      {":DA(TM24(X))", "TM24", ""},
      {":DA(NUMB(S))", "TM12", "S"},
      {":DA(TM24X(S))", "TM24", "S"},
  };
  for (const auto& c : cases) {
    Text line = c.line, format = "old", qualifier = "old";
    qx::GET_TIME_DA(line, format, qualifier);
    EXPECT_EQ(format, c.format) << show(c.line);
    EXPECT_EQ(qualifier, c.qualifier) << show(c.line);
  }
}

// As with the time reader, a refused format does not cost the qualifier: TM24(E) gives DAT2 with
// E. A refused or absent qualifier becomes U, where the time reader gives the empty text.
TEST(GetDateDa, FormatAndOrderQualifier) {
  struct Case {
    const char* line;
    const char* format;
    const char* qualifier;
  } cases[] = {
      {"", "DAT2", "U"},
      {":DA(DAT4(E))", "DAT4", "E"},
      {":DA(DATW(L))", "DATW", "L"},
      {":DA(WDAY(B))", "WDAY", "B"},
      {":DA(DAT2(I))", "DAT2", "I"},
      {":DA(DAT4(X))", "DAT4", "U"},
      {":DA(DAT4(e))", "DAT4", "U"},
      {":DA(TM24(E))", "DAT2", "E"},
      {":DA(dat4(E))", "DAT2", "E"},
  };
  for (const auto& c : cases) {
    Text line = c.line, format = "old", qualifier = "old";
    qx::GET_DATE_DA(line, format, qualifier);
    EXPECT_EQ(format, c.format) << show(c.line);
    EXPECT_EQ(qualifier, c.qualifier) << show(c.line);
  }
}

// ":DA(" without "))" after it is error 5 in all three readers; the arguments stay as given.
TEST(DataType, WithoutClosingPairIsError5) {
  // The third line has a "))" only before the code, which does not count, and the fourth has a
  // space between the two parentheses, so it is no pair either.
  for (const char* text : {":DA(NUMB($)", ":DA(", ")) :DA(NUMB($)", ":DA(NUMB($) ) :EQ(x)"}) {
    Text line = text, a = "A", b = "B", c = "C";
    EXPECT_EQ(error_of([&] { qx::GET_DA_EQ(line, a, b, c); }), 5) << text;
    EXPECT_EQ(error_of([&] { qx::GET_TIME_DA(line, a, b); }), 5) << text;
    EXPECT_EQ(error_of([&] { qx::GET_DATE_DA(line, a, b); }), 5) << text;
    // The three readers share these variables, so one comparison after the last call covers what
    // each of them might have written.
    EXPECT_EQ(a + b + c, "ABC") << text;
  }
}

// The kinds in the export table come from the declarations: they must be the documented lists.
TEST(QtnparseExports, EveryNumberHasItsParameterList) {
  const std::vector<Kind> t2 = {Kind::Text, Kind::Text};
  const std::vector<Kind> t3 = {Kind::Text, Kind::Text, Kind::Text};
  const std::vector<Kind> t4 = {Kind::Text, Kind::Text, Kind::Text, Kind::Text};
  const std::vector<Kind> ti = {Kind::Text, Kind::Int};
  // Two texts, the line and one result, is the usual list, so the switch names only the numbers
  // that differ. A routine whose parameters change needs its case changed here too.
  for (int n = 38; n <= 74; ++n) {
    std::vector<Kind> expected = t2;
    switch (n) {
      case 40:
      case 46:
        expected = t4;
        break;
      case 41:
      case 45:
      case 48:
      case 49:
      case 57:
        expected = t3;
        break;
      case 43:
      case 71:
      case 74:
        expected = ti;
        break;
      case 44:
        expected = {Kind::Text, Kind::Int, Kind::Text};
        break;
      case 42:
        expected = {Kind::Text, Kind::Int, Kind::Int, Kind::Text, Kind::Int, Kind::Text};
        break;
    }
    // The assertion stops at the first number without a routine, before its kinds are compared.
    // Copying the kinds into a vector makes the comparison cover their count and order as well as
    // their values.
    const qx::ExportInfo info = qx::export_info(n);
    ASSERT_TRUE(info.built) << n << " " << info.name;
    EXPECT_EQ(std::vector<Kind>(info.kinds.begin(), info.kinds.end()), expected)
        << n << " " << info.name;
  }
}

// Number 40 answers as GET_RT and 71 as GET_KY, both reading the same line, which shows that
// results come back through the caller's variables.
TEST(QtnparseExports, CallsByNumberReachTheRoutines) {
  Text line = ":RT(DAT4(I)) :KY(9)", type, mask, order;
  qx::call(40, line, type, mask, order);
  EXPECT_EQ(type + "/" + order, "DAT4/I");
  Int key = 0;
  qx::call(71, line, key);
  EXPECT_EQ(key, 9);
  // Number 44 takes a line, a start and a result. A start of 0 is refused with error 5, and that
  // error has to pass through the call by number to the caller.
  Int start = 0;
  EXPECT_EQ(error_of([&] { qx::call(44, line, start, type); }), 5);
}

}  // namespace
