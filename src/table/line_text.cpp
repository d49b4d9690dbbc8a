#include "table/line_text.h"

#include <array>
#include <charconv>
#include <cstring>

#include "table/fixed_point.h"
#include "table/layout.h"

namespace bvafix {

namespace {

// The text of every number below 10000 as four digits, "0000" to "9999", with
// four spare bytes so that any entry can be read four bytes from any offset.
// Numbers are written by copying whole entries, or their tails.
constexpr auto kDigits4 = [] {
  std::array<char, 4 * 10000 + 4> table{};
  for (unsigned n = 0; n < 10000; ++n) {
    table[4 * n + 0] = static_cast<char>('0' + n / 1000);
    table[4 * n + 1] = static_cast<char>('0' + n / 100 % 10);
    table[4 * n + 2] = static_cast<char>('0' + n / 10 % 10);
    table[4 * n + 3] = static_cast<char>('0' + n % 10);
  }
  return table;
}();

// The text of every number below 10000 without leading zeros, padded to
// four bytes, and its length: one load finds both.
struct SmallText {
  char text[4];
  std::uint32_t length;
};
constexpr auto kSmallTexts = [] {
  std::array<SmallText, 10000> table{};
  for (unsigned n = 0; n < 10000; ++n) {
    const unsigned length = n >= 1000 ? 4 : n >= 100 ? 3 : n >= 10 ? 2 : 1;
    for (unsigned i = 0; i < length; ++i) table[n].text[i] = kDigits4[4 * n + 4 - length + i];
    table[n].length = length;
  }
  return table;
}();

// Writes n < 100000 without leading zeros. Copies four bytes whatever the
// length: the caller's buffer has room for them.
char* writeSmall(char* out, std::uint32_t n) {
  if (n >= 10000) [[unlikely]] {
    *out = static_cast<char>('0' + n / 10000);
    std::memcpy(out + 1, &kDigits4[4 * (n % 10000)], 4);
    return out + 5;
  }
  const SmallText& small = kSmallTexts[n];
  std::memcpy(out, small.text, 4);
  return out + small.length;
}

// Both kinds of check value are an integer part and six decimals that depend
// only on a small remainder, so the decimals come from tables.
//
// Translations: v / 60.0 in millionths is 50000 v / 3, whose fraction is 0,
// 1/3 or 2/3. The double v / 60.0 is within 2^-53 relative of the true
// quotient, less than 1e-13 here, far inside the 1/6 millionth that separates
// either fraction from a rounding boundary. So "%f" of the double equals the
// true quotient rounded to the nearest millionth, and no tie can occur. With
// |v| = 60 q + r that is q followed by the decimals of round(50000 r / 3),
// which stay below a million for r < 60.
//
// Rotations: v * 0.087890625 = 45 v / 512 is exact in double. With
// 45 |v| = 512 q + r, "%f" prints q and the decimals of 1e6 r / 512 rounded
// to nearest, an exact tie (r = 256 k + 128, that is v = 4 mod 8) going to the
// even digit; they stay below a million for r < 512, so nothing carries into q.
//
// An entry is the point and six decimals, padded to eight bytes for one copy.
struct Decimals {
  char text[8];
};

template <std::size_t N>
constexpr std::array<Decimals, N> decimalsTable(std::uint64_t numerator,
                                                std::uint64_t denominator) {
  std::array<Decimals, N> table{};
  for (std::size_t r = 0; r < N; ++r) {
    const std::uint64_t scaled = numerator * r;
    std::uint64_t micros = scaled / denominator;
    const std::uint64_t rest = scaled % denominator;
    if (2 * rest > denominator || (2 * rest == denominator && micros % 2 == 1)) ++micros;
    table[r].text[0] = '.';
    for (int i = 6; i >= 1; --i) {
      table[r].text[i] = static_cast<char>('0' + micros % 10);
      micros /= 10;
    }
  }
  return table;
}

// The tables below are made for these scales: a translation back as v / 60,
// a rotation as v * 45 / 512 degrees (360/4096).
static_assert(layout::kTranslationBack == 60 && layout::kRotationBack * 512 == 45,
              "the tables below assume these scales");
constexpr auto kTranslationDecimals = decimalsTable<60>(50000, 3);
constexpr auto kRotationDecimals = decimalsTable<512>(1000000, 512);

// Writes one value in both lines: as "%d" in the table line, and as "%f" of
// its source value in the check line, that is q and the decimals of r for
// |value| * `multiple` = `divisor` q + r; each followed by its separator.
// Copies whole words past the ends: the callers' buffers have room for them.
template <std::uint32_t multiple, std::uint32_t divisor, std::size_t N>
void writeValue(std::int16_t value, const std::array<Decimals, N>& decimals, char*& table,
                char*& check) {
  const bool negative = value < 0;
  const auto magnitude = static_cast<std::uint32_t>(negative ? -value : value);
  *table = '-';
  table = writeSmall(table + negative, magnitude);
  std::memcpy(table, ",\t", 2);
  table += 2;
  const std::uint32_t scaled = magnitude * multiple;
  *check = '-';
  check = writeSmall(check + negative, scaled / divisor);
  std::memcpy(check, decimals[scaled % divisor].text, 8);
  std::memcpy(check + 7, "  ", 2);
  check += 9;
}

}  // namespace

char* writeValues(const std::array<std::int16_t, layout::kChannels>& values, char* out) {
  for (const std::int16_t value : values) {
    const bool negative = value < 0;
    *out = '-';
    out = writeSmall(out + negative, static_cast<std::uint32_t>(negative ? -value : value));
    *out++ = ',';
  }
  return out - 1;
}

LineEnds formatLines(const std::array<std::int16_t, layout::kChannels>& values, char* table,
                     char* check) {
  *table++ = '{';
  *check++ = '{';
  for (std::size_t k = 0; k < 3; ++k)
    writeValue<1, 60>(values[k], kTranslationDecimals, table, check);
  for (std::size_t k = 3; k < 6; ++k)
    writeValue<45, 512>(values[k], kRotationDecimals, table, check);
  // "},\n" in place of the last separators.
  std::memcpy(table - 2, "},\n", 3);
  std::memcpy(check - 2, "},\n", 3);
  return {table + 1, check + 1};
}

LineEnds formatLinesScaled(const std::array<std::int16_t, layout::kChannels>& values, char* table,
                           char* check, float translationScale) {
  // The table line and the rotations as formatLines writes them; the
  // translations of the check line its own way.
  char line[kMaxCheckLine];
  const LineEnds ends = formatLines(values, table, line);
  char* at = check;
  *at++ = '{';
  for (std::size_t k = 0; k < 3; ++k) {
    const double back = values[k] / static_cast<double>(translationScale);
    at = std::to_chars(at, at + 20, back + 0.0, std::chars_format::fixed, 6).ptr;
    std::memcpy(at, "  ", 2);
    at += 2;
  }
  // The rotations: what follows the third "  " of the line formatLines made.
  const char* rest = line + 1;
  for (int separators = 0; separators < 3; ++rest) {
    if (rest[0] == ' ' && rest[1] == ' ') {
      ++separators;
      ++rest;
    }
  }
  const auto length = static_cast<std::size_t>(ends.check - rest);
  std::memcpy(at, rest, length);
  return {ends.table, at + length};
}

}  // namespace bvafix
