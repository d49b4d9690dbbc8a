// The numeric rules of the conversion: number tokens to values, values to
// 16-bit fixed point, and the frame count.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace bvafix {

// Translations are stored as 1/60 of the source unit.
inline constexpr float scaleTrans = 60.0f;
// Rotations are stored in units of 1/4096 of a turn: the single-precision value
// nearest 4096/360, 11.37777805328369140625.
inline constexpr float scaleRot = std::bit_cast<float>(std::uint32_t{0x41360B61});
// 360/4096 exactly: a stored rotation back in degrees.
inline constexpr double rotscale = 0.087890625;

// The value of a number token as the C library's text-to-double conversion
// reads it: an optional '-', then digits with at most one '.', up to the first
// character that does not fit; no digit at all gives 0. Empty when the value
// lies beyond the range of a double.
std::optional<double> tokenValue(std::string_view token);

// The next number token of `line` at or after `pos` and its value in one
// scan: the same token as getNextNum and the same value as tokenValue (empty
// when beyond a double). Returns the index just past the token.
std::size_t nextValue(std::string_view line, std::size_t pos, std::optional<double>& value);

// The fixed-point value of `value` at `scale`: rounded to single precision,
// multiplied exactly, truncated toward zero, low 16 bits kept. Empty when the
// single-precision value or the product is beyond the arithmetic (a float
// overflow, or a product of 2^63 or more in magnitude).
std::optional<std::int16_t> toFixed(double value, float scale);

// The product of toFixed before its low 16 bits are kept.
std::optional<std::int64_t> truncatedProduct(double value, float scale);

// What a data line shows beyond its values, for the warnings.
struct LineNotes {
  int tokens = 0;        // number tokens found, at most six
  unsigned wrapped = 0;  // bit k: channel k kept only the low 16 bits of its value
  unsigned fused = 0;    // bit k: the token of channel k has a '-' after its first character
};

// The six values of a data line, X, Y, Z translation and X, Y, Z rotation,
// from its first six number tokens (a missing token gives 0), and its notes.
// False when a value is beyond the arithmetic. The line must be closed as a
// LineReader line is: its last character is a line feed or the byte after it
// is a NUL.
bool convertDataLine(std::string_view line, std::array<std::int16_t, 6>& values, LineNotes& notes);

// The frame count of a token: the digits at its start, after at most one '-'
// that negates them, taken modulo 65536 as a signed 16-bit value.
std::int16_t frameCountOf(std::string_view token);

}  // namespace bvafix
