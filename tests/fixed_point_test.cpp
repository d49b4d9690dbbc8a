#include "table/fixed_point.h"

#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "bva/bva_format.h"
#include "bva/data_line.h"
#include "bva/number_token.h"

namespace bvafix {
namespace {

std::optional<std::int16_t> fixedOf(const std::string& token, float scale) {
  const std::optional<double> value = tokenValue(token);
  return value ? toFixed(*value, scale) : std::nullopt;
}

struct FixedCase {
  std::string token;
  std::int16_t translation;
  std::int16_t rotation;
};

TEST(FixedPoint, TokensToFixedPoint) {
  const FixedCase cases[] = {
      // The data line 8.03 35.01 88.36 14.78 -164.35 -3.41.
      {"8.03", 481, 91},
      {"35.01", 2100, 398},
      {"88.36", 5301, 1005},
      {"14.78", 886, 168},
      {"-164.35", -9861, -1869},
      {"-3.41", -204, -38},
      // Single precision first: 0.35f * 60 is 20.99999964..., not 21.
      {"0.35", 20, 3},
      {"0.7", 41, 7},
      {"1.15", 68, 13},
      {"-0.35", -20, -3},
      {"359.9", 21593, 4094},
      {"0.25", 15, 2},
      {"12.5", 750, 142},
      {"90.0", 5400, 1024},
      {"360.0", 21600, 4096},
      {"-45.0", -2700, -512},
      // Truncation toward zero, never rounding.
      {"0.1", 6, 1},
      {"-0.1", -6, -1},
      {"0.01", 0, 0},
      {"-0.01", 0, 0},
      // The low 16 bits of what does not fit.
      {"600.0", -29536, 6826},
      {"-600", 29536, -6826},
      {"3000", -16608, -31403},
      {"65537", 60, 24769},
      // Token shapes read as far as they form a number.
      {"1.2.3", 72, 13},
      {"5-3", 300, 56},
      {"-.5", -30, -5},
      {"5.", 300, 56},
      {"007", 420, 79},
      {"", 0, 0},
      {"-", 0, 0},
      {".", 0, 0},
      {"--1", 0, 0},
      {"-0", 0, 0},
      {"." + std::string(400, '0') + "1", 0, 0},
      {"-0." + std::string(400, '0') + "1", 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fixedOf(c.token, layout::kTranslationScale), c.translation) << c.token;
    EXPECT_EQ(fixedOf(c.token, layout::kRotationScale), c.rotation) << c.token;
  }
}

// --round: the exact product to the nearest whole number, a tie away from
// zero, then the low 16 bits; the line converter agrees with toFixed.
TEST(FixedPoint, RoundedToNearest) {
  struct Case {
    const char* token;
    std::int16_t truncated, rounded;  // as a translation
    std::int16_t rotTruncated, rotRounded;
  };
  const Case cases[] = {
      {"0.125", 7, 8, 1, 1},       // 7.5 exactly: a tie, away from zero
      {"-0.125", -7, -8, -1, -1},  // -7.5 exactly
      {"0.35", 20, 21, 3, 4},      // 20.99999964..., 3.98...
      {"10", 600, 600, 113, 114},  // 113.777...
      {"1.0", 60, 60, 11, 11},     // 11.377...
      {"-10", -600, -600, -113, -114},
      {"546.125", 32767, -32768, 6213, 6214},  // 32767.5 rounds up and wraps
      {"0.004", 0, 0, 0, 0},
      {"0.01", 0, 1, 0, 0},  // 0.6 rounds up
  };
  for (const Case& c : cases) {
    const double value = *tokenValue(c.token);
    EXPECT_EQ(toFixed(value, layout::kTranslationScale), c.truncated) << c.token;
    EXPECT_EQ(toFixed(value, layout::kTranslationScale, Rounding::nearest), c.rounded) << c.token;
    EXPECT_EQ(toFixed(value, layout::kRotationScale), c.rotTruncated) << c.token;
    EXPECT_EQ(toFixed(value, layout::kRotationScale, Rounding::nearest), c.rotRounded) << c.token;
    const std::string line = std::string(c.token) + " 0 0 " + c.token + " 0 0\n";
    std::array<std::int16_t, 6> values{};
    LineNotes notes;
    ASSERT_TRUE(convertDataLineRounded(line, values, notes)) << c.token;
    EXPECT_EQ(values[0], c.rounded) << c.token;
    EXPECT_EQ(values[3], c.rotRounded) << c.token;
  }
  // A value that rounds past the 16-bit range is noted as wrapped.
  std::array<std::int16_t, 6> values{};
  LineNotes notes;
  ASSERT_TRUE(convertDataLineRounded("546.125 546.1 0 0 0 0\n", values, notes));
  EXPECT_EQ(notes.wrapped, 1u);
}

// The rounding of --round against std::round: on values whose product is a
// tie or next to one, and on random single-precision values of every
// magnitude the arithmetic takes.
TEST(FixedPoint, RoundingMatchesTheLibrary) {
  const auto expected = [](float f, float scale) -> std::optional<std::int16_t> {
    const double product = static_cast<double>(f) * scale;
    if (!(std::fabs(product) < 0x1p63)) return std::nullopt;
    return static_cast<std::int16_t>(
        static_cast<std::uint16_t>(static_cast<std::int64_t>(std::round(product))));
  };
  long checked = 0;
  for (const float scale : {layout::kTranslationScale, layout::kRotationScale}) {
    for (int n = -70000; n <= 70000; ++n) {
      const float f = static_cast<float>((n + 0.5) / scale);
      for (const float g : {f, std::nextafter(f, 0.0f), std::nextafter(f, 1e30f)}) {
        ASSERT_EQ(toFixed(g, scale, Rounding::nearest), expected(g, scale)) << g;
        ++checked;
      }
    }
    std::mt19937 rng(11);
    for (int k = 0; k < 2'000'000; ++k) {
      const auto bits = static_cast<std::uint32_t>(rng());
      const float f = std::bit_cast<float>(bits);
      if (!std::isfinite(f)) continue;
      ASSERT_EQ(toFixed(f, scale, Rounding::nearest), expected(f, scale)) << f;
      ++checked;
    }
  }
  EXPECT_GT(checked, 4'000'000);
}

TEST(FixedPoint, ValuesBeyondTheArithmetic) {
  // 2^63 / 60 is about 1.537e17; 2^63 / 11.38 about 8.1e17.
  EXPECT_TRUE(fixedOf("100000000000000000", layout::kTranslationScale).has_value());
  EXPECT_FALSE(fixedOf("200000000000000000", layout::kTranslationScale).has_value());
  EXPECT_FALSE(fixedOf("-200000000000000000", layout::kTranslationScale).has_value());
  EXPECT_TRUE(fixedOf("800000000000000000", layout::kRotationScale).has_value());
  EXPECT_FALSE(fixedOf("820000000000000000", layout::kRotationScale).has_value());
  // Beyond single precision, and beyond double precision.
  EXPECT_FALSE(fixedOf("1" + std::string(39, '0'), layout::kRotationScale).has_value());
  EXPECT_FALSE(fixedOf("-1" + std::string(39, '0') + ".5", layout::kTranslationScale).has_value());
  EXPECT_FALSE(tokenValue(std::string(320, '9')).has_value());
  EXPECT_FALSE(toFixed(INFINITY, layout::kTranslationScale).has_value());
  EXPECT_FALSE(toFixed(-0x1p63 / 60, layout::kTranslationScale).has_value());
  // The product may come to 2^63 less one unit of a float, but not to 2^63.
  EXPECT_EQ(toFixed(-0x1.fffffep56, 64.0f), 0);
  EXPECT_FALSE(toFixed(-0x1p57, 64.0f).has_value());
}

// The value the C library gives for a token; empty when it overflows.
std::optional<double> libraryValue(const std::string& token) {
  errno = 0;
  const double value = std::strtod(token.c_str(), nullptr);
  if (errno == ERANGE && std::isinf(value)) return std::nullopt;
  return value;
}

void expectSameAsLibrary(const std::string& token) {
  const std::optional<double> expected = libraryValue(token);
  const std::optional<double> actual = tokenValue(token);
  ASSERT_EQ(actual.has_value(), expected.has_value()) << token;
  if (!expected) return;
  // Values too small for a double become zero of the right sign either way;
  // a subnormal is below anything single precision holds, so only its sign
  // can reach the output.
  if (std::fabs(*expected) < 0x1p-1022) {
    ASSERT_EQ(static_cast<float>(*actual), 0.0f) << token;
    ASSERT_EQ(std::signbit(*actual), std::signbit(*expected)) << token;
    return;
  }
  ASSERT_EQ(std::bit_cast<std::uint64_t>(*actual), std::bit_cast<std::uint64_t>(*expected))
      << token;
}

TEST(FixedPoint, TokenValueMatchesTheLibrary) {
  std::mt19937_64 rng(20261212);
  auto pick = [&](const char* alphabet) { return alphabet[rng() % std::strlen(alphabet)]; };
  // Short tokens of every shape: the alphabet of the scanner, digits weighted.
  for (int i = 0; i < 300000; ++i) {
    std::string token;
    const int length = static_cast<int>(rng() % 12);
    for (int k = 0; k < length; ++k) token += pick("0123456789012345678901234567890123456789.-");
    expectSameAsLibrary(token);
  }
  // Numbers as captures hold them, and their neighbours in digits.
  for (int i = 0; i < 300000; ++i) {
    std::string token = rng() % 2 ? "-" : "";
    const int whole = static_cast<int>(rng() % 25);
    const int fraction = static_cast<int>(rng() % 30);
    for (int k = 0; k < whole; ++k) token += pick(k == 0 && rng() % 4 ? "123456789" : "0123456789");
    if (rng() % 8) token += '.';
    for (int k = 0; k < fraction; ++k) token += pick(rng() % 3 ? "0123456789" : "09");
    expectSameAsLibrary(token);
  }
  // Long digit strings, huge and tiny, up to a whole line.
  for (int i = 0; i < 20000; ++i) {
    std::string token = rng() % 2 ? "-" : "";
    const int leadingZeros = rng() % 3 == 0 ? static_cast<int>(rng() % 330) : 0;
    token += rng() % 2 ? "0." + std::string(leadingZeros, '0') : "";
    const int digits = 1 + static_cast<int>(rng() % 250);
    for (int k = 0; k < digits; ++k) token += pick("0123456789");
    expectSameAsLibrary(token);
  }
  // Near the ends of the ranges and at exact halfway points of doubles.
  for (const std::string token :
       {"9007199254740993", "9007199254740992.5", "18446744073709551615", "10000000000000000000000",
        "0.0000000000000000000001", "4.9406564584124654", "340282356779733661637539395458142568447",
        "340282356779733661637539395458142568448",
        "179769313486231580793728971405303415079934132710037826936173778980444968292764750946649017"
        "977587207096330286416692887910946555547851940402630657488671505820681908902000708383676273"
        "854845817711531764475730270069855571366959622842914819860834936475292719074168444365510704"
        "342711559699508093042880177904174497791.9",
        "179769313486231580793728971405303415079934132710037826936173778980444968292764750946649017"
        "977587207096330286416692887910946555547851940402630657488671505820681908902000708383676273"
        "854845817711531764475730270069855571366959622842914819860834936475292719074168444365510704"
        "342711559699508093042880177904174497792"}) {
    expectSameAsLibrary(token);
    expectSameAsLibrary("-" + token);
  }
}

// Pieces of data lines: separators, numbers of every shape and length, and
// tokens that only look like numbers.
const char* const kLinePieces[] = {"-",
                                   ".",
                                   "0",
                                   "7",
                                   "12",
                                   "35.01",
                                   "-164.35",
                                   "0.0000001",
                                   " ",
                                   "\t",
                                   "x",
                                   "e",
                                   ":",
                                   "/",
                                   "\xb0",
                                   "\xb9",
                                   "\xff",
                                   "\r",
                                   "\n",
                                   "--",
                                   "1.2.3",
                                   "5-3",
                                   "-.5",
                                   "5.",
                                   "0.35",
                                   "3000",
                                   "1234567",
                                   "12345678",
                                   "0.1234567",
                                   "9.12345678",
                                   "-1234567.7654321",
                                   "1234567.1234567",
                                   "12345678.1",
                                   "1.12345678",
                                   "00000000000000.5",
                                   "123456789012345678901234",
                                   "999999999999999",
                                   "9999999999999999",
                                   "-0.123456789012345",
                                   "200000000000000000",
                                   "9007199254740993"};

// A random line of up to `most` pieces.
std::string randomLine(std::mt19937_64& rng, int most) {
  std::string line;
  const int parts = static_cast<int>(rng() % static_cast<unsigned>(most));
  for (int k = 0; k < parts; ++k) line += kLinePieces[rng() % std::size(kLinePieces)];
  return line;
}

// The six values of a line by the general rules: scanner, conversion, scale.
std::optional<std::array<std::int16_t, 6>> referenceDataLine(std::string_view line) {
  std::array<std::int16_t, 6> values{};
  std::size_t c = 0;
  for (std::size_t k = 0; k < values.size(); ++k) {
    std::string_view token;
    c = getNextNum(line, token, c);
    const std::optional<double> value = tokenValue(token);
    const std::optional<std::int16_t> fixed =
        value ? toFixed(*value, k < 3 ? layout::kTranslationScale : layout::kRotationScale)
              : std::nullopt;
    if (!fixed) return std::nullopt;
    values[k] = *fixed;
  }
  return values;
}

// Whether the data line converter gives `line` what the general rules give.
testing::AssertionResult sameAsGeneralRules(std::string_view line) {
  std::array<std::int16_t, 6> values{};
  LineNotes notes;
  const bool ok = convertDataLine(line, values, notes);
  const auto expected = referenceDataLine(line);
  if (ok == expected.has_value() && (!ok || values == *expected))
    return testing::AssertionSuccess();
  return testing::AssertionFailure() << "differs on '" << line << "'";
}

// The data line converter against the general rules, on lines closed both
// ways a reader closes them: by their line feed, with the next line's digits
// right after it, or by a NUL after the text.
TEST(FixedPoint, ConvertDataLineMatchesTheGeneralRules) {
  std::mt19937_64 rng(4242);
  for (int i = 0; i < 300000; ++i) {
    const std::string text = randomLine(rng, 16);
    const bool byLineFeed = rng() % 2 == 0;
    const std::string closed = byLineFeed ? text + "\n1234567.89" : text + '\0' + "98765.4321";
    ASSERT_TRUE(sameAsGeneralRules({closed.data(), text.size() + (byLineFeed ? 1 : 0)}));
  }
}

// Every two bytes right after a point, where the converter takes two digits
// at once, followed by nothing more, one digit, the four it takes next, or
// five, and by a character that ends a number or does not.
TEST(FixedPoint, EveryTwoBytesAfterThePoint) {
  for (const std::string tail : {"\t", "7\t", "3456\t", "34567 ", "-", "3456."}) {
    for (int pair = 0; pair < 65536; ++pair) {
      std::string text = "-12.";
      text += static_cast<char>(pair & 0xFF);
      text += static_cast<char>(pair >> 8);
      text += tail + "5.25\n";
      ASSERT_TRUE(sameAsGeneralRules(text));
    }
  }
}

// Usual lines, six numbers of the short shape apart, and lines that only
// look usual (an exponent or a decimal comma between two numbers): every
// length of whole and fraction, with and without a sign, each at every
// place in the line.
TEST(FixedPoint, UsualLinesEveryShapeAndPlace) {
  std::mt19937_64 rng(99);
  const auto digits = [&](unsigned n) {
    std::string text;
    for (unsigned i = 0; i < n; ++i) text += static_cast<char>('0' + rng() % 10);
    return text;
  };
  for (unsigned whole = 0; whole <= 17; ++whole) {
    for (unsigned fraction = 0; fraction <= 17; ++fraction) {
      for (const bool point : {true, false}) {
        if (!point && fraction > 0) continue;
        for (unsigned place = 0; place < 6; ++place) {
          for (const std::string tail : {"\t2.14\t2.14\t2.14\n", "\n", " 7", "e5\n", ".5\n"}) {
            std::string line;
            for (unsigned k = 0; k < 6; ++k) {
              if (k > 0) line.append(std::array{"\t", " x ", "\t", "E", ",", "e"}[rng() % 6]);
              if (rng() % 2) line.push_back('-');
              if (k == place) {
                line.append(digits(whole));
                if (point) line.push_back('.');
                line.append(digits(fraction));
              } else {
                line.append(digits(1 + rng() % 3)).append(".").append(digits(rng() % 7));
              }
            }
            line += tail;
            ASSERT_TRUE(sameAsGeneralRules(line));
          }
        }
      }
    }
  }
}

// A joint-frame's six channels at once against each channel alone, with and
// without the processor's vectors: values that wrap, ties, the edges of the
// 32-bit fast form and of the arithmetic, NaN and the infinities.
TEST(FixedPoint, RowsMatchChannelByChannel) {
  std::mt19937_64 rng(606);
  const double edges[] = {0.0,
                          -0.0,
                          0.5 / 60,
                          -2.5 / 60,
                          546.1,
                          -546.2,
                          2880.0,
                          0x1p31 / 60,
                          -0x1p31 / 60,
                          (0x1p31 - 1) / 60,
                          0x1p31 / 11.377777,
                          1e15,
                          -1e18,
                          0x1p63 / 60,
                          3.4028235e38,
                          -3.5e38,
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN()};
  for (int n = 0; n < 200'000; ++n) {
    std::array<double, 6> row;
    for (double& value : row) {
      switch (rng() % 4) {
        case 0:
          value = edges[rng() % std::size(edges)];
          break;
        case 1:  // a wrapped value now and then
          value = std::ldexp(static_cast<double>(rng() % 2000000) - 1000000.0, -4);
          break;
        default:  // the usual: a few hundred units, ties among them
          value = static_cast<double>(static_cast<std::int64_t>(rng() % 200001) - 100000) / 128;
      }
    }
    for (const Rounding rounding : {Rounding::truncate, Rounding::nearest}) {
      int beyond = -1;
      std::array<std::int16_t, 6> expected{};
      unsigned expectedWrapped = 0;
      for (int c = 0; c < 6 && beyond < 0; ++c) {
        const auto k = static_cast<std::size_t>(c);
        const auto whole = fixedWhole(
            row[k], c < 3 ? layout::kTranslationScale : layout::kRotationScale, rounding);
        if (!whole) {
          beyond = c;
          break;
        }
        expected[k] = static_cast<std::int16_t>(static_cast<std::uint16_t>(*whole));
        expectedWrapped |= static_cast<unsigned>(*whole != expected[k]) << c;
      }
      for (const Vectors vectors : {Vectors::best, Vectors::baseline}) {
        std::array<std::int16_t, 6> out{};
        unsigned wrapped = 0;
        ASSERT_EQ(toFixedRow(row.data(), rounding, out, wrapped, vectors), beyond) << n;
        if (beyond >= 0) continue;
        ASSERT_EQ(out, expected) << n;
        ASSERT_EQ(wrapped, expectedWrapped) << n;
      }
    }
  }
}

}  // namespace
}  // namespace bvafix
