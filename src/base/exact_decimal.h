// The value of a short decimal, exactly as a correctly rounded text-to-double
// conversion gives it, in one division: the fast path that every reader of
// numbers takes.
//
// Why it is exact: a decimal [-]D.F is the integer DF divided by 10^|F|.
// When that integer is at most 2^53 it is a double exactly, and every power
// of ten up to 10^22 is a double exactly (5^22 < 2^53). IEEE 754 division
// rounds the true quotient of two exact operands once, so the result is the
// double nearest the decimal: what strtod and std::from_chars return.
//
// What it assumes: the rounding mode is round-to-nearest, the mode every
// program starts in. bvafix never changes it; under another mode this
// division rounds the other way while the library still rounds to nearest,
// so the paths would differ. tests/exact_decimal_test.cpp checks both the
// mode and the agreement with std::from_chars.
#pragma once

#include <cstdint>

namespace bvafix::exact_decimal {

// The largest integer of digits that is a double exactly, and the most
// digits after the point whose power of ten is.
inline constexpr std::uint64_t kMaxMantissa = std::uint64_t{1} << 53;
inline constexpr unsigned kMaxFraction = 22;

inline constexpr double kPow10[kMaxFraction + 1] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                    1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Whether quotient() is exact for these digits.
inline constexpr bool fits(std::uint64_t mantissa, unsigned long fraction) {
  return mantissa <= kMaxMantissa && fraction <= kMaxFraction;
}

// mantissa / 10^fraction, negated when `negative`; fits(mantissa, fraction)
// must hold. The integer goes through the signed conversion, the same value
// below 2^63 and one instruction where the unsigned one needs a fix-up.
inline double quotient(std::uint64_t mantissa, unsigned long fraction, bool negative) {
  const double value = static_cast<double>(static_cast<std::int64_t>(mantissa)) / kPow10[fraction];
  return negative ? -value : value;
}

}  // namespace bvafix::exact_decimal
