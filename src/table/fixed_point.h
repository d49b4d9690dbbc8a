// The numeric rules of the table: source values to 16-bit fixed point.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

#include "table/layout.h"

namespace bvafix {

// Which instructions a computation may use: the processor's vector
// instructions where it has them (best), or only those that every machine of
// its kind has (baseline: for the tests of both ways). The results are the
// same.
enum class Vectors { best, baseline };

// How the exact product becomes a whole number: truncated toward zero (the
// classic rule), or the nearest, a tie away from zero (--round).
enum class Rounding { truncate, nearest };

// The fixed-point value of `value` at `scale`: rounded to single precision,
// multiplied exactly, made whole by `rounding`, low 16 bits kept. Empty when
// the single-precision value or the product is beyond the arithmetic (a
// float overflow, or a product of 2^63 or more in magnitude).
std::optional<std::int16_t> toFixed(double value, float scale,
                                    Rounding rounding = Rounding::truncate);
// The whole number before its low 16 bits are kept: the value is stored
// wrapped when it is not the int16_t it becomes.
std::optional<std::int64_t> fixedWhole(double value, float scale,
                                       Rounding rounding = Rounding::truncate);

// The six values of a joint-frame (X, Y, Z translation, X, Y, Z rotation)
// by toFixed's rule, with bit k of `wrapped` set where channel k kept only
// its low 16 bits. The channel beyond the arithmetic, if any, else -1.
//
// Performance-critical: once per joint-frame of a BVH capture.
int toFixedRow(const double* values, Rounding rounding,
               std::array<std::int16_t, layout::kChannels>& out, unsigned& wrapped,
               Vectors vectors = Vectors::best, float translationScale = layout::kTranslationScale);

// What a data line shows beyond its values, for the warnings.
struct LineNotes {
  int tokens = 0;        // number tokens found, at most six
  unsigned wrapped = 0;  // bit k: channel k kept only the low 16 bits of its value
  unsigned fused = 0;    // bit k: the token of channel k has a '-' after its first character
  unsigned split = 0;    // bit k: channel k holds the second part of a number split at an
                         // exponent or a decimal comma ("1.5e-3", "1,5")
  int beyond = -1;       // the channel whose value is beyond the arithmetic, if any
  const double* source = nullptr;  // the source values, when the reader kept them;
                                   // otherwise they are the line's tokens
  std::string_view table;          // the table line written of them, "{...},\n", if yet, in a
                                   // buffer that holds kMaxTableLine bytes from its start

  // Something for the warnings: a value wrapped, a token fused or split, or
  // fewer than six values.
  bool notable() const { return (wrapped | fused | split) != 0 || tokens < 6; }
};

// The steps of toFixed, for readers that make values as they read them.
namespace fixed {

// Halfway between the largest float and 2^128: from here on the rounding to
// single precision gives infinity.
inline constexpr double kFloatOverflow = 0x1.ffffffp127;

// The whole number of a product: truncated toward zero, or the nearest, a
// tie away from zero, as std::round gives it, without its call:
// - from 2^52 on every double is whole already;
// - below, the product of a single-precision value and a single-precision
//   scale has at most 48 significant bits, so p + 0.5 (toward p's sign) is
//   exact whenever |p| >= 1/2: from the sum's leading bit to p's last one
//   there are at most 49 bits. Below 1/2 the sum may round, but it stays
//   below 1 (p's last bit is at least 2^-49 under 1/2), so the truncation
//   gives 0 as it must. Truncating the exact p + 0.5 is rounding p half away
//   from zero.
// tests/fixed_point_test.cpp checks it against std::round on every tie and
// on millions of random products.
template <Rounding R>
inline std::int64_t wholeOf(double product) {
  if constexpr (R == Rounding::nearest) {
    if (std::fabs(product) >= 0x1p52) return static_cast<std::int64_t>(product);
    return static_cast<std::int64_t>(product + std::copysign(0.5, product));
  }
  return static_cast<std::int64_t>(product);  // toward zero
}

// The whole product of a value known to be within the arithmetic. Two
// 24-bit significands multiply into at most 48 bits: the double product is
// exact, so the truncation (or rounding) sees the true product.
template <Rounding R>
inline std::int64_t wholeInRange(double value, float scale) {
  const auto single = static_cast<float>(value);
  return wholeOf<R>(static_cast<double>(single) * scale);
}

template <Rounding R>
inline std::optional<std::int64_t> wholeProduct(double value, float scale) {
  if (!(std::fabs(value) < kFloatOverflow)) return std::nullopt;
  const double product = static_cast<double>(static_cast<float>(value)) * scale;
  if (!(std::fabs(product) < 0x1p63)) return std::nullopt;
  return wholeOf<R>(product);
}

inline std::int16_t low16(std::int64_t whole) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(whole));
}

}  // namespace fixed

}  // namespace bvafix
