#include "format.h"

#include <array>
#include <cstring>

namespace bvafix {

namespace {

// "00" to "99": two digits per step halve the divisions.
constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

char* writePair(char* out, std::uint32_t n) {
  std::memcpy(out, kPairs + 2 * n, 2);
  return out + 2;
}

std::uint32_t magnitude(std::int16_t value) {
  return static_cast<std::uint32_t>(value < 0 ? -value : value);
}

}  // namespace

char* formatInt(char* out, int value) {
  std::uint32_t n = static_cast<std::uint32_t>(value);
  if (value < 0) {
    *out++ = '-';
    n = 0u - n;
  }
  // The values written are nearly all below 100000: write them straight in.
  if (n < 100) {
    if (n < 10) {
      *out = static_cast<char>('0' + n);
      return out + 1;
    }
    return writePair(out, n);
  }
  if (n < 10000) {
    if (n < 1000) {
      *out++ = static_cast<char>('0' + n / 100);
    } else {
      out = writePair(out, n / 100);
    }
    return writePair(out, n % 100);
  }
  if (n < 100000) {
    *out++ = static_cast<char>('0' + n / 10000);
    out = writePair(out, n / 100 % 100);
    return writePair(out, n % 100);
  }
  // Wider values: digits from the right, two at a time.
  char digits[10];
  char* p = digits + sizeof digits;
  while (n >= 100) {
    p -= 2;
    writePair(p, n % 100);
    n /= 100;
  }
  if (n >= 10) {
    p -= 2;
    writePair(p, n);
  } else {
    *--p = static_cast<char>('0' + n);
  }
  const auto len = static_cast<std::size_t>(digits + sizeof digits - p);
  std::memcpy(out, p, len);
  return out + len;
}

namespace {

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
struct Decimals {
  char digits[6];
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
    for (int i = 5; i >= 0; --i) {
      table[r].digits[i] = static_cast<char>('0' + micros % 10);
      micros /= 10;
    }
  }
  return table;
}

constexpr auto kTranslationDecimals = decimalsTable<60>(50000, 3);
constexpr auto kRotationDecimals = decimalsTable<512>(1000000, 512);

char* writeFixed(char* out, bool negative, std::uint32_t whole, const Decimals& decimals) {
  if (negative) *out++ = '-';
  out = formatInt(out, static_cast<int>(whole));
  *out = '.';
  std::memcpy(out + 1, decimals.digits, 6);
  return out + 7;
}

}  // namespace

char* formatTranslation(char* out, std::int16_t value) {
  const std::uint32_t m = magnitude(value);
  return writeFixed(out, value < 0, m / 60, kTranslationDecimals[m % 60]);
}

char* formatRotation(char* out, std::int16_t value) {
  const std::uint32_t m = 45 * magnitude(value);
  return writeFixed(out, value < 0, m / 512, kRotationDecimals[m % 512]);
}

}  // namespace bvafix
