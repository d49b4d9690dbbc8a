// The numeric rules of the conversion: number tokens to values, and values to
// 16-bit fixed point.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <string_view>

#include "bva/bva_format.h"

namespace bvafix {

// The value of a number token as the C library's text-to-double conversion
// reads it: an optional '-', then digits with at most one '.', up to the first
// character that does not fit; no digit at all gives 0. Empty when the value
// lies beyond the range of a double.
std::optional<double> tokenValue(std::string_view token);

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
int toFixedRow(const double* values, Rounding rounding, std::array<std::int16_t, 6>& out,
               unsigned& wrapped, Vectors vectors = Vectors::best);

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

// The six values of a data line, X, Y, Z translation and X, Y, Z rotation,
// from its first six number tokens (a missing token gives 0), and its notes.
// With `source`, the exact value of each token found is also kept there (of
// channels 0 to notes.tokens - 1), and notes.source points at it.
// False when a value is beyond the arithmetic. The line must be closed as a
// LineReader line is: its last character is a line feed or the byte after it
// is a NUL.
//
// Performance-critical: it runs once per data line and is most of the time of
// a run. Measure a change with build/bench/bench/hot_bench
// (BM_ConvertDataLine) and bench/measure.sh (instructions per data line).
bool convertDataLine(std::string_view line, std::array<std::int16_t, 6>& values, LineNotes& notes,
                     double* source = nullptr);
// The same with the products rounded to the nearest whole number (--round).
bool convertDataLineRounded(std::string_view line, std::array<std::int16_t, 6>& values,
                            LineNotes& notes, double* source = nullptr);

// convertDataLine or convertDataLineRounded, with or without the source
// values, chosen once for many lines rather than again for each.
using DataLineConverter = bool (*)(std::string_view line, std::array<std::int16_t, 6>& values,
                                   LineNotes& notes, double* source);
DataLineConverter dataLineConverter(Rounding rounding, bool keepSource);

}  // namespace bvafix
