#include "fixed_point.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace bvafix {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Powers of ten that a double holds exactly.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                             1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                             1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

}  // namespace

std::optional<double> tokenValue(std::string_view token) {
  std::size_t i = 0;
  const bool negative = !token.empty() && token[0] == '-';
  if (negative) i = 1;

  // Find the numeric prefix and, on the way, its digits as one integer with a
  // count of digits after the point.
  std::uint64_t mantissa = 0;
  int significant = 0;  // digits from the first non-zero one on
  int fraction = 0;     // digits after the point that went into `mantissa`
  bool point = false;
  bool anyDigit = false;
  for (; i < token.size(); ++i) {
    const char c = token[i];
    if (isDigit(c)) {
      anyDigit = true;
      if (significant > 0 || c != '0') {
        ++significant;
        if (significant <= 19) mantissa = mantissa * 10 + static_cast<unsigned>(c - '0');
      }
      if (point) ++fraction;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!anyDigit) return 0.0;

  // Exact fast path: when the digits form an integer of at most 2^53 and at
  // most 22 of them follow the point, both the integer and the power of ten are
  // exact doubles, so one IEEE division rounds the true quotient once, to
  // nearest, as the library does.
  if (significant <= 19 && mantissa <= (std::uint64_t{1} << 53) && fraction <= 22) {
    const double value = static_cast<double>(mantissa) / kPow10[fraction];
    return negative ? -value : value;
  }

  // Long digit strings: the library's correctly rounded conversion.
  double value = 0;
  const char* first = token.data();
  const auto [ptr, ec] = std::from_chars(first, first + i, value);
  if (ec == std::errc::result_out_of_range) {
    // Out of range downward only if no non-zero digit stands before the point;
    // such a value rounds to a zero of its sign.
    for (std::size_t k = negative ? 1 : 0; k < i && token[k] != '.'; ++k)
      if (token[k] != '0') return std::nullopt;
    return negative ? -0.0 : 0.0;
  }
  return value;
}

std::optional<std::int16_t> toFixed(double value, float scale) {
  // Halfway between the largest float and 2^128: from here on the rounding to
  // single precision gives infinity.
  constexpr double kFloatOverflow = 0x1.ffffffp127;
  if (!(std::fabs(value) < kFloatOverflow)) return std::nullopt;
  const float single = static_cast<float>(value);
  // Two 24-bit significands multiply into at most 48 bits: the double product
  // is exact, so the truncation below sees the true product.
  const double product = static_cast<double>(single) * static_cast<double>(scale);
  if (!(std::fabs(product) < 0x1p63)) return std::nullopt;
  const auto whole = static_cast<std::int64_t>(product);  // truncates toward zero
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(whole));
}

std::int16_t frameCountOf(std::string_view token) {
  std::size_t i = 0;
  const bool negative = !token.empty() && token[0] == '-';
  if (negative) i = 1;
  std::uint16_t value = 0;  // arithmetic modulo 65536 throughout
  for (; i < token.size() && isDigit(token[i]); ++i)
    value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(token[i] - '0'));
  if (negative) value = static_cast<std::uint16_t>(0u - value);
  return static_cast<std::int16_t>(value);
}

}  // namespace bvafix
