#include "format.h"

#include <cstring>

namespace bvafix {

namespace {

// Writes `micros` millionths as "<int>.<6 digits>" with its sign.
char* writeMicros(char* out, bool negative, std::uint32_t micros) {
  if (negative) *out++ = '-';
  out = formatInt(out, static_cast<int>(micros / 1000000));
  *out++ = '.';
  std::uint32_t frac = micros % 1000000;
  for (int i = 5; i >= 0; --i) {
    out[i] = static_cast<char>('0' + frac % 10);
    frac /= 10;
  }
  return out + 6;
}

std::uint32_t magnitude(std::int16_t value) {
  return static_cast<std::uint32_t>(value < 0 ? -value : value);
}

}  // namespace

char* formatInt(char* out, int value) {
  char digits[12];
  char* p = digits + sizeof digits;
  unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--p = '-';
  const auto n = static_cast<std::size_t>(digits + sizeof digits - p);
  std::memcpy(out, p, n);
  return out + n;
}

// In millionths, v / 60 is 50000 v / 3, whose fraction is 0, 1/3 or 2/3. The
// double v / 60.0 is within 2^-53 relative of the true quotient, less than
// 1e-13 here, far inside the 1/6 millionth that separates either fraction
// from a rounding boundary. So "%f" of the double equals the true quotient
// rounded to the nearest millionth, and no tie can occur.
char* formatTranslation(char* out, std::int16_t value) {
  const std::uint32_t scaled = 50000 * magnitude(value);
  std::uint32_t micros = scaled / 3;
  if (scaled % 3 == 2) ++micros;
  return writeMicros(out, value < 0, micros);
}

// v * 0.087890625 = 45 v / 512 is exact in double, and in millionths it is
// 703125 v / 8 exactly. "%f" rounds that exact value to nearest, an exact tie
// (remainder 4, that is v = 4 mod 8) going to the even digit.
char* formatRotation(char* out, std::int16_t value) {
  const std::uint64_t scaled = std::uint64_t{703125} * magnitude(value);
  auto micros = static_cast<std::uint32_t>(scaled / 8);
  const auto rest = static_cast<std::uint32_t>(scaled % 8);
  if (rest > 4 || (rest == 4 && (micros & 1) != 0)) ++micros;
  return writeMicros(out, value < 0, micros);
}

}  // namespace bvafix
