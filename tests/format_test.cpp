#include "format.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace bvafix {
namespace {

std::string printed(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

template <typename F>
std::string formatted(F format, std::int16_t value) {
  char text[64];
  return std::string(text, format(text, value));
}

// Every stored value of both kinds, against the C library's "%f".
TEST(Format, CheckValuesMatchPrintfForEveryInteger) {
  for (int v = -32768; v <= 32767; ++v) {
    const auto value = static_cast<std::int16_t>(v);
    ASSERT_EQ(formatted(formatTranslation, value), printed("%f", v / 60.0)) << v;
    ASSERT_EQ(formatted(formatRotation, value), printed("%f", v * 0.087890625)) << v;
  }
}

TEST(Format, RotationTiesGoToTheEvenDigit) {
  EXPECT_EQ(formatted(formatRotation, 4), "0.351562");
  EXPECT_EQ(formatted(formatRotation, 12), "1.054688");
  EXPECT_EQ(formatted(formatRotation, -4), "-0.351562");
  EXPECT_EQ(formatted(formatTranslation, 21593), "359.883333");
  EXPECT_EQ(formatted(formatTranslation, 0), "0.000000");
}

TEST(Format, IntegersMatchPrintf) {
  for (long v = -70000; v <= 70000; ++v) {
    char text[16];
    char expected[16];
    std::snprintf(expected, sizeof expected, "%d", static_cast<int>(v));
    ASSERT_EQ(std::string(text, formatInt(text, static_cast<int>(v))), expected);
  }
  for (int v : {INT32_MIN, INT32_MIN + 1, INT32_MAX}) {
    char text[16];
    EXPECT_EQ(std::string(text, formatInt(text, v)), std::to_string(v));
  }
}

}  // namespace
}  // namespace bvafix
