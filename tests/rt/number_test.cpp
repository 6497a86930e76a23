/*
 * Checks number conversions and array bounds against tables of expected results. Text becomes a
 * double in read_number, and make_int or make_long then narrows it, so range errors come from the
 * narrowing, not the reading. The tests share no data, but one changes the floating-point rounding
 * mode and has to restore it.
 */
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <string>

#include "qx/number.h"

namespace {

struct ReadCase {
  const char* text;
  double value;
};

TEST(ReadNumber, Table) {
  // Reading stops at the first character that does not fit and keeps the value so far: "12 34"
  // gives 12, "1E" gives 1, "&O8" gives 0.
  const ReadCase cases[] = {
      {"", 0},         {"abc", 0},       {"  12abc", 12}, {"\t\n 7", 7},  {"-3", -3},
      {"+4.5", 4.5},   {"1.5E2", 150},   {"2e-1", 0.2},   {"1E", 1},      {".5", 0.5},
      {"5.", 5},       {"&H1F", 31},     {"&h1f", 31},    {"&O17", 15},   {"&HFFFF", 65535},
      {"&H", 0},       {"- 3", 0},       {"12 34", 12},   {"1D2", 100},   {"&O8", 0},
      {"  -.25x", -0.25}, {"1E0000002", 100}, {"25E-0001", 2.5}, {"&H10000", 65536},
      {"&HFFFFFFFF", 4294967295.0}, {"&H8000", 32768}, {"&O177777", 65535}, {"-0", 0}, {"123456789012345678901", 123456789012345678901.0},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(qx::read_number(c.text), c.value) << "text «" << c.text << "»";
}

TEST(ReadNumber, HugeValuesStayFiniteAndOverflow) {
  EXPECT_TRUE(std::isfinite(qx::read_number("9E999999999")));
  EXPECT_THROW(qx::make_int(qx::read_number("9E99")), qx::RuntimeError);
  // Hexadecimal and octal values are never wrapped back into range.
  EXPECT_THROW(qx::make_int(qx::read_number("&HFFFF")), qx::RuntimeError);
  EXPECT_THROW(qx::make_long(qx::read_number("&H100000000")), qx::RuntimeError);
  // 16^400 is far above the largest double, about 1.8e308, so unchecked accumulation would end in
  // infinity.
  EXPECT_TRUE(std::isfinite(qx::read_number("&H" + std::string(400, 'F'))));
}

TEST(MakeInt, HalvesGoToEvenAndRangeIsChecked) {
  const std::pair<double, int> cases[] = {{2.5, 2},       {3.5, 4},        {-2.5, -2},
                                          {-3.5, -4},     {2.4999, 2},     {0.5, 0},
                                          {1.5, 2},       {32767, 32767},  {-32768, -32768},
                                          {32767.4, 32767}, {-32768.5, -32768}};
  for (auto [in, out] : cases) EXPECT_EQ(qx::make_int(in), out) << in;
  // The host program's rounding mode does not change the rule.
  std::fesetround(FE_UPWARD);
  for (auto [in, out] : cases) EXPECT_EQ(qx::make_int(in), out) << in << " rounding upward";
  // EXPECT_EQ carries on after a mismatch, so this restore is still reached; an ASSERT above would
  // leave later tests rounding upward.
  std::fesetround(FE_TONEAREST);
  // 32767.5 ties to the even 32768 and -32768.6 rounds to -32769, each one step out of range. NaN
  // compares false with both limits.
  for (double bad : {32767.5, 32768.0, -32768.6, 1e9, std::nan("")}) {
    try {
      qx::make_int(bad);
      ADD_FAILURE() << bad << " did not overflow";
    } catch (const qx::RuntimeError& e) {
      EXPECT_EQ(e.number(), 6) << bad;
    }
  }
}

TEST(IntegerPart, RoundsDown) {
  EXPECT_EQ(qx::integer_part(2.7), 2);
  EXPECT_EQ(qx::integer_part(-2.5), -3);
  EXPECT_EQ(qx::integer_part(-2), -2);
}

TEST(WriteNumber, LeadingBlankForNonNegative) {
  // 0.1f widens to about 0.10000000149, so the expected " .1" also demands that the float's tail
  // is not written.
  const std::pair<double, const char*> cases[] = {
      {3, " 3"}, {0, " 0"}, {-3, "-3"}, {2.5, " 2.5"}, {-0.5, "-.5"}, {32767, " 32767"},
      {100000, " 100000"}, {0.1f, " .1"}};
  for (auto [in, out] : cases) EXPECT_EQ(qx::write_number(in), out) << in;
}

TEST(CentreOffset, RoundsHalvesToEven) {
  EXPECT_EQ(qx::centre_offset(10, 80), 35);
  EXPECT_EQ(qx::centre_offset(5, 10), 2);   // 2.5 goes to 2
  EXPECT_EQ(qx::centre_offset(3, 10), 4);   // 3.5 goes to 4
  EXPECT_EQ(qx::centre_offset(90, 80), -5);
}

TEST(Array, BoundsAreChecked) {
  qx::Array<qx::Int> a(0, 3);
  a[0] = 1;
  a[3] = 4;
  EXPECT_EQ(a.size(), 4u);
  for (long bad : {-1L, 4L}) {
    try {
      (void)a[bad];
      ADD_FAILURE() << bad;
    } catch (const qx::RuntimeError& e) {
      EXPECT_EQ(e.number(), 9);
    }
  }
  // An upper bound one below the lower is a valid empty array; 5 to 2 is further below and throws.
  qx::Array<qx::Text> empty(1, 0);
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_THROW(qx::Array<qx::Int>(5, 2), qx::RuntimeError);
  // Bounds beyond the 32-bit subscripts cannot wrap into a small array.
  EXPECT_THROW(qx::Array<qx::Int>(-(1L << 62), 0), qx::RuntimeError);
  EXPECT_THROW(qx::Array<qx::Int>(0, 1L << 62), qx::RuntimeError);
  // These bounds have the empty form too, but lie below the 32-bit range, so they must throw.
  EXPECT_THROW(qx::Array<qx::Int>(INT32_MIN - 1L, INT32_MIN - 2L), qx::RuntimeError);
}

}  // namespace
