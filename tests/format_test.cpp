/*
 * Checks formatLines and writeValues against snprintf. Table lines hold six integers, check lines
 * hold the values scaled back, and the third form joins them with commas. The helpers wrap each
 * buffer in a std::string of the length formatLines returns for it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "table/line_text.h"

namespace bvafix {
namespace {

using Values = std::array<std::int16_t, 6>;

// One formatLines call fills both buffers; this helper keeps only the table length.
std::string tableLine(const Values& v) {
  char table[kMaxTableLine];
  char check[kMaxCheckLine];
  return std::string(table, formatLines(v, table, check).table);
}

std::string checkLine(const Values& v) {
  char table[kMaxTableLine];
  char check[kMaxCheckLine];
  return std::string(check, formatLines(v, table, check).check);
}

std::string printedTableLine(const Values& v) {
  char text[128];
  std::snprintf(text, sizeof text, "{%d,\t%d,\t%d,\t%d,\t%d,\t%d},\n", v[0], v[1], v[2], v[3], v[4],
                v[5]);
  return text;
}

std::string printedCheckLine(const Values& v) {
  char text[160];
  // The first three values divide by 60 and the last three multiply by 0.087890625.
  std::snprintf(text, sizeof text, "{%f  %f  %f  %f  %f  %f},\n", v[0] / 60.0, v[1] / 60.0,
                v[2] / 60.0, v[3] * 0.087890625, v[4] * 0.087890625, v[5] * 0.087890625);
  return text;
}

// Every 16-bit value in every position, against the C library's printf.
TEST(Format, LinesMatchPrintfForEveryValue) {
  for (int v = -32768; v <= 32767; ++v) {
    const auto a = static_cast<std::int16_t>(v);
    // -v - 1 walks the range downward, and v * 7 wraps on the cast.
    const auto b = static_cast<std::int16_t>(-v - 1);
    const auto c = static_cast<std::int16_t>(v * 7);
    // Three rotations put each of a, b and c in every position.
    for (const Values& values :
         {Values{a, b, c, a, b, c}, Values{c, a, b, c, a, b}, Values{b, c, a, b, c, a}}) {
      ASSERT_EQ(tableLine(values), printedTableLine(values)) << v;
      ASSERT_EQ(checkLine(values), printedCheckLine(values)) << v;
      char page[kMaxValuesText];
      char printed[80];
      std::snprintf(printed, sizeof printed, "%d,%d,%d,%d,%d,%d", values[0], values[1], values[2],
                    values[3], values[4], values[5]);
      ASSERT_EQ(std::string(page, writeValues(values, page)), printed) << v;
    }
  }
}

TEST(Format, RotationTiesGoToTheEvenDigit) {
  // 4 * 0.087890625 is exactly 0.3515625, which prints 0.351562. 12 * 0.087890625 is 1.0546875,
  // which prints 1.054688.
  EXPECT_EQ(checkLine({0, 21593, -1, 4, 12, -4}),
            "{0.000000  359.883333  -0.016667  0.351562  1.054688  -0.351562},\n");
  EXPECT_EQ(tableLine({-32768, 32767, 0, -1, 10000, 9999}),
            "{-32768,\t32767,\t0,\t-1,\t10000,\t9999},\n");
}

}  // namespace
}  // namespace bvafix
