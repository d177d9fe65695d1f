/*
 * Pins the fixed-width number fields: reals keep their width by changing to exponent form,
 * integers grow beyond it, and both keep a leading blank.
 */
#include "common/fixed_format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace fluvia;

TEST(FixedFormat, RealFields) {
  // With w = 15 and d = 7, 123456.5 takes 14 characters and leaves one blank, while 1234567.5
  // would take all 15 and so changes form. In exponent form a minus sign costs a decimal: with d =
  // 8, 2e6 keeps eight and -3.5e6 seven.
  struct Case {
    double v;
    int w, d;
    const char* text;
  } cases[] = {
      {1.5, 15, 7, "      1.5000000"},
      {-0.25, 15, 8, "    -0.25000000"},
      {123456.5, 15, 7, " 123456.5000000"},
      // No room for a leading blank in fixed form: exponent form in the same width.
      {1234567.5, 15, 7, "  1.2345675E+06"},
      {1e8, 15, 7, "  1.0000000E+08"},
      {-3.5e6, 15, 8, " -3.5000000E+06"},
      {2e6, 15, 8, " 2.00000000E+06"},
      {0.0, 15, 8, "     0.00000000"},
  };
  for (const auto& c : cases) {
    const std::string s = fmt_fixed(c.v, c.w, c.d);
    EXPECT_EQ(s, c.text) << c.v;
    EXPECT_EQ(int(s.size()), c.w) << c.v;
    EXPECT_EQ(s[0], ' ') << c.v;
  }
  EXPECT_EQ(fmt_fixed(std::nan(""), 15, 7), "            NaN");
}

TEST(FixedFormat, ExponentFormReadsBackToTheFieldsPrecision) {
  // Seven decimals of the mantissa leave a relative error of at most 0.5e-7, inside the 1e-7
  // allowed.
  for (double v : {3.5e6, -3.5e6, 2.0e6, 1234567.891234, -9.87654321e12}) {
    const std::string s = fmt_fixed(v, 15, 8);
    ASSERT_EQ(s.size(), 15u);
    EXPECT_NEAR(std::strtod(s.c_str(), nullptr), v, std::abs(v) * 1e-7) << s;
  }
}

TEST(FixedFormat, IntegerFieldsWidenInsteadOfTouching) {
  EXPECT_EQ(fmt_int(12, 4), "  12");
  EXPECT_EQ(fmt_int(-1, 2), " -1");  // exact fit would touch the field before it
  EXPECT_EQ(fmt_int(1, 2), " 1");
  EXPECT_EQ(fmt_int(1234567, 7), " 1234567");
  EXPECT_EQ(fmt_int(99999999, 8), " 99999999");
}
