// The BVH reader's parts in process: its number rule against the library's
// correctly rounded conversion, and the form check that the first reading
// makes.
#include "bvh/bvh_skeleton.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <random>
#include <string>

namespace bvafix::bvh {
namespace {

std::optional<double> library(std::string_view word) {
  if (word.starts_with('+')) word.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec != std::errc() || end != word.data() + word.size() || word.empty() ||
      !std::isfinite(value))
    return std::nullopt;
  return value;
}

// The fast path of numberOf gives the library's double, bit for bit, on
// decimals of every length around its limits of 19 digits and 2^53.
TEST(BvhSkeleton, NumbersMatchTheLibrary) {
  std::mt19937_64 rng(5);
  const auto digits = [&rng](int n) {
    std::string text;
    for (int k = 0; k < n; ++k) text.push_back(static_cast<char>('0' + rng() % 10));
    return text;
  };
  long compared = 0;
  for (int k = 0; k < 400'000; ++k) {
    // A sign half of the time.
    const char* const signs[] = {"-", "+", "", ""};
    std::string word(signs[rng() % 4]);
    const int whole = static_cast<int>(rng() % 12);
    const int fraction = static_cast<int>(rng() % 14);
    word += digits(whole);
    if (rng() % 5 != 0) word.append(".").append(digits(fraction));
    if (rng() % 8 == 0)
      word.append(rng() % 2 ? "e" : "E").append(std::to_string(static_cast<int>(rng() % 40) - 20));
    const std::optional<double> ours = numberOf(word);
    const std::optional<double> theirs = library(word);
    ASSERT_EQ(ours.has_value(), theirs.has_value()) << word;
    if (ours) {
      ASSERT_EQ(std::signbit(*ours), std::signbit(*theirs)) << word;
      ASSERT_EQ(*ours, *theirs) << word;
      ++compared;
    }
  }
  EXPECT_GT(compared, 300'000);
  for (const char* bad : {"", "-", ".", "1.2.3", "1e", "x", "1-2", "nan", "inf", "1e400", "--1"})
    EXPECT_FALSE(numberOf(bad).has_value()) << bad;
}

// The first reading's form check says yes exactly where a number can be read
// (short of a double's range).
TEST(BvhSkeleton, NumberWords) {
  for (const char* good : {"0", "-1", "+2.5", ".5", "5.", "1e3", "-1.5E-3", "007"})
    EXPECT_TRUE(isNumberWord(good)) << good;
  for (const char* bad :
       {"", "-", "+", ".", "e3", "1e", "1e+", "1.2.3", "1-2", "0x10", "nan", "1,5"})
    EXPECT_FALSE(isNumberWord(bad)) << bad;
}

}  // namespace
}  // namespace bvafix::bvh
