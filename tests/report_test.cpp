// --report: the figures of the report against figures derived here, in exact
// integer arithmetic, from the source tokens and the check lines.
#include "view/report.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bva/data_line.h"
#include "bva/number_token.h"
#include "run_util.h"
#include "table/fixed_point.h"

namespace bvafix::testing {
namespace {

__extension__ typedef unsigned __int128 Wide;
__extension__ typedef __int128 SignedWide;

// Two blocks with wrapped values in both kinds of channel, a short line, an
// exact tie of the error (0.1015625 is stored as 6 steps, 0.0015625 from it),
// and values just below a step, where the error comes near a whole step.
const std::string kFixture =
    block("Hips", "Frames: 3",
          {"0.25 2.05 -3 90 -45 720", "600 0.1 -0.2 3000 0.4 0.351563",
           "-14.78 35.5 0.1015625 359.9 -359.9 1"}) +
    block("Chest", "Frames: 3", {"7 8 9 10 11 12", "-700 -8 -9 -10 -11 -12", "1 2 3"});

// "0.1015625" as a float, in the form mantissa * 2^exponent.
struct Dyadic {
  long long mantissa;
  int exponent;
};
Dyadic floatOf(const std::string& token) {
  const float f = static_cast<float>(std::strtod(token.c_str(), nullptr));
  int e = 0;
  const double m = std::frexp(static_cast<double>(f), &e);
  return {static_cast<long long>(std::ldexp(m, 24)), e - 24};
}

// N / D to six decimals, ties to even, as text.
std::string roundedMillionths(Wide n, Wide d) {
  const Wide scaled = n * 1000000;
  Wide q = scaled / d;
  const Wide r = scaled % d;
  if (2 * r > d || (2 * r == d && q % 2 == 1)) ++q;
  const auto whole = static_cast<unsigned long long>(q / 1000000);
  const auto fraction = static_cast<unsigned long long>(q % 1000000);
  char text[48];
  std::snprintf(text, sizeof text, "%llu.%06llu", whole, fraction);
  return text;
}

// |source - stored turned back|, exactly: a translation turns back as
// stored / 60, a rotation as stored * 45 / 512.
std::string exactError(const std::string& token, long long stored, int channel) {
  const Dyadic f = floatOf(token);
  const int shift = std::max(-f.exponent, 9);  // a common denominator 2^shift
  const auto wide = [](long long v) { return static_cast<SignedWide>(v); };
  SignedWide source = wide(f.mantissa) << (shift + f.exponent);
  SignedWide back = channel < 3 ? wide(stored) : wide(stored) * 45;
  Wide denominator = Wide{1} << shift;
  if (channel < 3) {
    // |f - s/60| = |60 f - s| / 60
    source *= 60;
    back <<= shift;
    denominator *= 60;
  } else {
    back <<= (shift - 9);
  }
  const SignedWide difference = source - back;
  return roundedMillionths(static_cast<Wide>(difference < 0 ? -difference : difference),
                           denominator);
}

std::vector<std::string> split(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

TEST(Report, FiguresDerivedFromTheCheckLines) {
  ScratchDir dir;
  dir.write("in.bva", kFixture);
  const RunResult r = runBvafix(dir, {"-q", "--report", "in.bva"});
  ASSERT_EQ(r.status, 0);

  // Per channel, from the data lines and the check lines: the range of the
  // source values, the largest exact error of those not wrapped, and how many
  // wrapped (a wrapped value lies more than a unit from its source).
  std::vector<std::string> data;
  for (const std::string& line : linesOf(kFixture))
    if (!line.empty() && (line[0] == '-' || (line[0] >= '0' && line[0] <= '9')))
      data.push_back(line);
  const std::vector<std::string> checks = linesOf(dir.read("mydat.c"));
  ASSERT_EQ(data.size(), checks.size());

  struct Expected {
    double smallest = INFINITY, largest = -INFINITY;
    std::string error = "-";
    int wrapped = 0;
  };
  Expected expected[6];
  for (std::size_t i = 0; i < data.size(); ++i) {
    const std::vector<std::string> tokens = split(data[i]);
    std::string stripped = checks[i].substr(1, checks[i].size() - 3);  // "{...},"
    const std::vector<std::string> backs = split(stripped);
    for (std::size_t k = 0; k < tokens.size() && k < 6; ++k) {
      Expected& e = expected[k];
      const double source = std::strtod(tokens[k].c_str(), nullptr);
      e.smallest = std::min(e.smallest, source);
      e.largest = std::max(e.largest, source);
      const double back = std::strtod(backs[k].c_str(), nullptr);
      if (std::fabs(back - source) > 1) {
        ++e.wrapped;
        continue;
      }
      const long long stored = std::llround(k < 3 ? back * 60 : back / 0.087890625);
      const std::string error = exactError(tokens[k], stored, static_cast<int>(k));
      if (e.error == "-" ||
          std::strtod(error.c_str(), nullptr) > std::strtod(e.error.c_str(), nullptr))
        e.error = error;
    }
  }

  // The report's lines: "  XTRAN  smallest  largest  error  wrapped".
  const std::vector<std::string> lines = linesOf(r.out);
  ASSERT_GE(lines.size(), 10u) << r.out;
  EXPECT_EQ(lines[0],
            "report: 2 segments, 3 frames; frame time 0.033333 s (30.000 frames per "
            "second), 0.100 s in all");
  for (int k = 0; k < 6; ++k) {
    const std::vector<std::string> fields = split(lines[static_cast<std::size_t>(k) + 2]);
    ASSERT_EQ(fields.size(), 5u) << lines[static_cast<std::size_t>(k) + 2];
    EXPECT_EQ(fields[0], layout::channelName(k));
    EXPECT_EQ(std::strtod(fields[1].c_str(), nullptr), expected[k].smallest) << fields[0];
    EXPECT_EQ(std::strtod(fields[2].c_str(), nullptr), expected[k].largest) << fields[0];
    EXPECT_EQ(fields[3], expected[k].error) << fields[0];
    EXPECT_EQ(fields[4], std::to_string(expected[k].wrapped)) << fields[0];
  }
  EXPECT_EQ(lines[9], "  table: 144 bytes as int (4 bytes each), 72 bytes as int16_t");
  // The figures this fixture was made to show.
  EXPECT_EQ(expected[0].wrapped, 2);  // 600 and -700
  EXPECT_EQ(expected[3].wrapped, 1);  // 3000 degrees
  EXPECT_EQ(expected[1].error, "0.016667") << "2.05 is stored as 122 steps";
  EXPECT_EQ(expected[2].error, "0.001562") << "0.1015625: a tie, to even";
}

// The report comes after the result line; neither it nor the preview page
// changes the files; and the report has no frame time when the capture gives
// none.
TEST(Report, AfterTheResultAndNothingElseChanges) {
  ScratchDir plain, reported;
  const std::string capture = block("A", "Frames: 1", {"1 2 3 4 5 6"});
  const RunResult a = convert(plain, capture);
  reported.write("in.bva", capture);
  const RunResult b = runBvafix(reported, {"in.bva", "--report", "--preview", "page.html"});
  ASSERT_EQ(b.status, 0);
  EXPECT_EQ(b.out.substr(0, a.out.size()), a.out);
  EXPECT_EQ(b.out.substr(a.out.size(), 31), "report: 1 segment, 1 frame; fra");
  for (const char* file : {"motion.h", "mydat.c", "frame.h"})
    EXPECT_EQ(reported.read(file), plain.read(file)) << file;

  reported.write("bare.bva", "Segment: A\nFrames: 1\nx\ny\nz\n1 2 3 4 5 6\n");
  const RunResult bare = runBvafix(reported, {"-q", "--report", "bare.bva"});
  EXPECT_EQ(bare.out.substr(0, bare.out.find('\n')), "report: 1 segment, 1 frame");
}

// A packed module's report: its bytes, and per channel the largest
// distance of its values from the table's, in steps and in source units, and
// from the source values. Lossless, the last is the fixed point's own.
TEST(Report, PackedFigures) {
  ScratchDir dir;
  fs::copy_file(std::string(EXAMPLES_DIR) + "/walk.bva", dir / "walk.bva");
  const auto channelLines = [](const std::string& out, const std::string& heading) {
    std::vector<std::vector<std::string>> rows;
    const std::vector<std::string> lines = linesOf(out);
    for (std::size_t k = 0; k < lines.size(); ++k) {
      if (lines[k].find(heading) == std::string::npos) continue;
      for (std::size_t c = k + 1; c < k + 7 && c < lines.size(); ++c) {
        std::istringstream in(lines[c]);
        std::vector<std::string> words;
        for (std::string w; in >> w;) words.push_back(w);
        rows.push_back(words);
      }
    }
    return rows;
  };
  const RunResult lossless =
      runBvafix(dir, {"-q", "--report", "--compress", "-n", "m", "walk.bva"});
  ASSERT_EQ(lossless.status, 0) << lossless.err;
  EXPECT_NE(lossless.out.find("  packed within 0 steps: "), std::string::npos) << lossless.out;
  const auto table = channelLines(lossless.out, "largest error");
  const auto packed = channelLines(lossless.out, "packed steps");
  ASSERT_EQ(table.size(), 6u);
  ASSERT_EQ(packed.size(), 6u) << lossless.out;
  for (std::size_t c = 0; c < 6; ++c) {
    EXPECT_EQ(packed[c], (std::vector<std::string>{table[c][0], "0", "0.000000", table[c][3]}));
  }

  const RunResult lossy =
      runBvafix(dir, {"-q", "--report", "--max-error", "4", "-n", "m", "walk.bva"});
  ASSERT_EQ(lossy.status, 0) << lossy.err;
  long data = 0, index = 0, total = 0;
  double ratio = 0;
  const std::size_t line = lossy.out.find("  packed within 4 steps: ");
  ASSERT_NE(line, std::string::npos) << lossy.out;
  ASSERT_EQ(std::sscanf(lossy.out.c_str() + line,
                        "  packed within 4 steps: %ld bytes of data and %ld of index, %ld bytes "
                        "for the 1440 of the table (%lf to 1)",
                        &data, &index, &total, &ratio),
            4)
      << lossy.out;
  EXPECT_EQ(data + index, total);
  EXPECT_NEAR(ratio, 1440.0 / total, 0.005);
  const auto within = channelLines(lossy.out, "packed steps");
  ASSERT_EQ(within.size(), 6u);
  for (std::size_t c = 0; c < 6; ++c) {
    const long steps = std::stol(within[c][1]);
    EXPECT_LE(steps, 4) << within[c][0];
    // A step is 1/60 of a unit, or 360/4096 of a degree.
    const double unit = c < 3 ? 1.0 / 60 : 360.0 / 4096;
    EXPECT_NEAR(std::stod(within[c][2]), steps * unit, 5.1e-7) << within[c][0];  // six decimals
    EXPECT_LE(std::stod(within[c][3]), std::stod(table[c][3]) + steps * unit + 1e-6)
        << within[c][0];
  }
}

// The values the conversion keeps for the report are the ones the report
// would read from the line itself, whatever shape its tokens have: fed
// either way, two reports print the same.
TEST(Report, KeptSourceValuesAreTheLineTokens) {
  std::mt19937 rng(23);
  const char* const pieces[] = {"-",   ".",           "e",   "E",   ",",    "+",
                                "x",   "0",           "7",   "123", "45.5", "-0.25",
                                "1e5", "99999999999", "3,5", " ",   "\t",   "  "};
  // Reports with and without the processor's vectors, fed the kept values,
  // and one fed each line's tokens read again, one by one.
  Report kept, keptBaseline(Vectors::baseline), reparsed;
  const char* const usual[] = {"-0", "0", "12.5", "-12.5", "-300.25", "7", "1234.5678", "-0.001"};
  for (int n = 0; n < 20'000; ++n) {
    std::string line;
    if (n % 2 == 0) {  // the usual line: six numbers
      for (int k = 0; k < 6; ++k) line.append(usual[rng() % std::size(usual)]).append("\t");
    } else {
      const int count = static_cast<int>(rng() % 14);
      for (int k = 0; k < count; ++k) line += pieces[rng() % std::size(pieces)];
    }
    line += '\n';
    std::array<std::int16_t, 6> values, again;
    LineNotes withSource, without;
    std::array<double, 6> source;
    const bool converted = convertDataLine(line, values, withSource, source.data());
    ASSERT_EQ(convertDataLine(line, again, without), converted) << line;
    if (!converted) continue;
    ASSERT_EQ(values, again) << line;
    ASSERT_EQ(withSource.source, source.data());
    ASSERT_EQ(without.source, nullptr);
    std::array<double, 6> tokens{};
    std::size_t at = 0;
    for (int k = 0; k < withSource.tokens; ++k) {
      std::string_view token;
      at = getNextNum(line, token, at);
      tokens[static_cast<std::size_t>(k)] = *tokenValue(token);
    }
    LineNotes fromTokens = withSource;
    fromTokens.source = tokens.data();
    kept.row({0, 0, 1, values, withSource});
    keptBaseline.row({0, 0, 1, values, withSource});
    reparsed.row({0, 0, 1, values, fromTokens});
  }
  const auto printed = [](const Report& report) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    report.print(out, {1, 1});
    std::fclose(out);
    std::string result(text, size);
    std::free(text);
    return result;
  };
  EXPECT_EQ(printed(kept), printed(reparsed));
  EXPECT_EQ(printed(keptBaseline), printed(reparsed));
  EXPECT_NE(printed(kept).find("XTRAN"), std::string::npos);
}

// The exact division against a few hand-worked quotients, ties included.
TEST(Report, DividedExactly) {
  const struct {
    double value;
    unsigned divisor;
    const char* text;
  } cases[] = {
      {0.09375, 60, "0.001562"},      // 0.0015625: a tie, to even
      {0.09375 * 3, 60, "0.004688"},  // 0.0046875: a tie, to even
      {1.0, 60, "0.016667"},
      {0.5, 1, "0.500000"},
      {0.0000005, 1, "0.000000"},  // the double is a hair below 5e-7
      {0.0000025, 1, "0.000003"},  // and this one a hair above 2.5e-6
      {0.3515625 - 0.3515620, 1, "0.000001"},
      {32767.0, 60, "546.116667"},
      {0.0, 60, "0.000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(dividedExactly(c.value, c.divisor), c.text) << c.value;
}

}  // namespace
}  // namespace bvafix::testing
