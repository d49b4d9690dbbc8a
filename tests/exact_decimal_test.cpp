// The one exact quotient that every reader of numbers takes: its agreement
// with the library's correctly rounded conversion, and the rounding mode it
// needs.
#include "base/exact_decimal.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <charconv>
#include <cstdint>
#include <random>
#include <string>

namespace bvafix::testing {
namespace {

// The decimal text of mantissa / 10^fraction, as a reader would see it.
std::string decimalText(std::uint64_t mantissa, unsigned fraction, bool negative) {
  std::string digits = std::to_string(mantissa);
  if (digits.size() <= fraction) digits = std::string(fraction + 1 - digits.size(), '0') + digits;
  const std::size_t point = digits.size() - fraction;
  const std::string text =
      fraction > 0 ? digits.substr(0, point) + "." + digits.substr(point) : digits;
  return negative ? "-" + text : text;
}

double library(const std::string& text) {
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// The program runs in the mode every process starts in; the quotient's
// argument holds only there.
TEST(ExactDecimal, RunsInRoundToNearest) {
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
}

// Every fraction length at the edges of the exact range, and a million
// random mantissas, both signs, against std::from_chars bit for bit.
TEST(ExactDecimal, AgreesWithTheLibrary) {
  const std::uint64_t edges[] = {0,
                                 1,
                                 9,
                                 10,
                                 99999,
                                 123456789,
                                 (1ull << 53) - 1,
                                 1ull << 53,
                                 9007199254740991ull,
                                 4503599627370497ull};
  for (unsigned fraction = 0; fraction <= exact_decimal::kMaxFraction; ++fraction) {
    for (const std::uint64_t mantissa : edges) {
      ASSERT_TRUE(exact_decimal::fits(mantissa, fraction));
      for (const bool negative : {false, true}) {
        const std::string text = decimalText(mantissa, fraction, negative);
        EXPECT_EQ(exact_decimal::quotient(mantissa, fraction, negative), library(text)) << text;
      }
    }
  }
  std::mt19937_64 rng(53);
  for (int n = 0; n < 1'000'000; ++n) {
    const unsigned bits = static_cast<unsigned>(rng() % 54);
    const std::uint64_t mantissa = bits == 0 ? 0 : rng() >> (64 - bits);
    const auto fraction = static_cast<unsigned>(rng() % (exact_decimal::kMaxFraction + 1));
    const bool negative = (rng() & 1) != 0;
    const std::string text = decimalText(mantissa, fraction, negative);
    ASSERT_EQ(exact_decimal::quotient(mantissa, fraction, negative), library(text)) << text;
  }
  EXPECT_FALSE(exact_decimal::fits((1ull << 53) + 1, 0));
  EXPECT_FALSE(exact_decimal::fits(1, exact_decimal::kMaxFraction + 1));
}

// Under another rounding mode the division rounds the other way where the
// library does not: the assumption is real, and stated where it is made.
TEST(ExactDecimal, OtherRoundingModesWouldDiffer) {
  ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
  // 0.3 lies just above its nearest double.
  volatile std::uint64_t mantissa = 3;
  volatile unsigned fraction = 1;
  const double upward = exact_decimal::quotient(mantissa, fraction, false);
  std::fesetround(FE_TONEAREST);
  EXPECT_NE(upward, library("0.3"));
  EXPECT_EQ(exact_decimal::quotient(mantissa, fraction, false), library("0.3"));
}

}  // namespace
}  // namespace bvafix::testing
