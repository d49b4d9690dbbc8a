// The BVH reader's parts in process: its number rule against the library's
// correctly rounded conversion, and the reading of the MOTION section.
#include "bvh/bvh_skeleton.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bvh/bvh_tokens.h"

namespace bvafix::bvh {
namespace {

std::optional<double> library(std::string_view word) {
  if (word.starts_with("+-")) return std::nullopt;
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
  for (const char* bad :
       {"", "-", ".", "1.2.3", "1e", "x", "1-2", "nan", "inf", "1e400", "--1", "+-1"})
    EXPECT_FALSE(numberOf(bad).has_value()) << bad;
}

// The MOTION section's reader gives numberOf's value of every word, with
// the lines of the first and last of each call, across block ends, white
// space of any kind and words that take the slow way.
TEST(BvhSkeleton, ReadNumbers) {
  std::mt19937_64 rng(11);
  std::string text;
  std::vector<std::string> words;
  std::vector<long> lines;
  long line = 1;
  const char* const forms[] = {"-7.679083",
                               "-0",
                               "123456789012345",
                               "1234567890123456",
                               "12345678.9012345",
                               "0",
                               "12",
                               "-0.5",
                               "3.",
                               ".25",
                               "+4.5",
                               "1e3",
                               "-2.5E-2",
                               "12345678901234567890",
                               "0.1234567890123456789"};
  while (text.size() < 300'000) {
    std::string word = forms[rng() % std::size(forms)];
    if (rng() % 2)
      word = std::to_string(static_cast<int>(rng() % 20000) - 10000) + "." +
             std::to_string(rng() % 1000000);
    words.push_back(word);
    lines.push_back(line);
    text += word;
    const char* const gaps[] = {" ", "\t", "\n", "\r\n", "  \n\t"};
    const std::string gap = gaps[rng() % std::size(gaps)];
    line += static_cast<long>(std::count(gap.begin(), gap.end(), '\n'));
    text += gap;
  }
  std::vector<double> values(64);
  // With the processor's vectors and without.
  for (const bool wide : {true, false}) {
    FilePtr file(std::tmpfile());
    std::fwrite(text.data(), 1, text.size(), file.get());
    std::rewind(file.get());
    Tokens tokens(std::move(file));
    tokens.useWideNumbers(wide);
    std::size_t at = 0;
    while (at < words.size()) {
      const std::size_t n = std::min<std::size_t>(1 + rng() % 64, words.size() - at);
      Tokens::NumberLines got;
      std::string_view stop;
      ASSERT_EQ(tokens.readNumbers(values.data(), n, got, stop), n) << at;
      EXPECT_EQ(got.first, lines[at]);
      EXPECT_EQ(got.last, lines[at + n - 1]);
      for (std::size_t k = 0; k < n; ++k)
        ASSERT_EQ(std::bit_cast<std::uint64_t>(values[k]),
                  std::bit_cast<std::uint64_t>(*numberOf(words[at + k])))
            << words[at + k] << " at " << at + k << (wide ? ", wide" : "");
      at += n;
    }
    // The end of the input, and a word that is not a number.
    Tokens::NumberLines got;
    std::string_view stop = "x";
    EXPECT_EQ(tokens.readNumbers(values.data(), 1, got, stop), 0u);
    EXPECT_TRUE(stop.empty());
    FilePtr bad(std::tmpfile());
    std::fputs("1 2\n3 4}\n5", bad.get());
    std::rewind(bad.get());
    Tokens badTokens(std::move(bad));
    badTokens.useWideNumbers(wide);
    EXPECT_EQ(badTokens.readNumbers(values.data(), 5, got, stop), 3u);
    EXPECT_EQ(stop, "4}");
    EXPECT_EQ(badTokens.line(), 2);
  }
}

// The scan of what follows the last frame counts exactly the words that numberOf reads
// (short of a double's range), and stops at the first other one, with its
// line, also when a word runs over the end of a block.
TEST(BvhSkeleton, NumberScan) {
  const auto scan = [](const std::string& text, long extraFrom = 100) {
    FilePtr file(std::tmpfile());
    std::fwrite(text.data(), 1, text.size(), file.get());
    std::rewind(file.get());
    Tokens tokens(std::move(file));
    return tokens.scanNumbers(extraFrom);
  };
  const Tokens::NumberScan good = scan("0 -1\t+2.5\n.5 5. 1e3\r\n-1.5E-3 007\n", 6);
  EXPECT_EQ(good.count, 8);
  EXPECT_FALSE(good.bad.has_value());
  EXPECT_EQ(good.lastLine, 3);
  EXPECT_EQ(good.lineOfExtra, 3);
  for (const char* bad :
       {"-", "+", ".", "e3", "1e", "1e+", "1.2.3", "1-2", "0x10", "nan", "1,5", "{", "1}"}) {
    const Tokens::NumberScan s = scan(std::string("1 2\n3 ") + bad + " 4\n");
    ASSERT_TRUE(s.bad.has_value()) << bad;
    EXPECT_EQ(*s.bad, bad);
    EXPECT_EQ(s.badLine, 2) << bad;
    EXPECT_EQ(s.count, 3) << bad;
  }
  // A word over the end of the 64 KiB block.
  const std::string spaces(64 * 1024 - 3, ' ');
  const Tokens::NumberScan across = scan(spaces + "12345x 1\n");
  ASSERT_TRUE(across.bad.has_value());
  EXPECT_EQ(*across.bad, "12345x");
  EXPECT_EQ(scan(spaces + "12345.25 1\n").count, 2);
  // The last word at the end of the input, with no line break after it.
  EXPECT_EQ(scan("1 2.5").count, 2);
  ASSERT_TRUE(scan("1 2.5x").bad.has_value());
  EXPECT_EQ(*scan("1 2.5x").bad, "2.5x");
  ASSERT_TRUE(scan(spaces + "123x").bad.has_value());
  EXPECT_EQ(*scan(spaces + "123x").bad, "123x");
}

}  // namespace
}  // namespace bvafix::bvh
