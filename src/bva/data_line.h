// Data lines of a BVA capture: the six values of a line from its number
// tokens, made fixed as they are read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "table/fixed_point.h"

namespace bvafix {

// The value of a number token as the C library's text-to-double conversion
// reads it: an optional '-', then digits with at most one '.', up to the first
// character that does not fit; no digit at all gives 0. Empty when the value
// lies beyond the range of a double.
std::optional<double> tokenValue(std::string_view token);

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
bool convertDataLine(std::string_view line, std::array<std::int16_t, layout::kChannels>& values,
                     LineNotes& notes, double* source = nullptr,
                     float translationScale = layout::kTranslationScale);
// The same with the products rounded to the nearest whole number (--round).
bool convertDataLineRounded(std::string_view line,
                            std::array<std::int16_t, layout::kChannels>& values, LineNotes& notes,
                            double* source = nullptr,
                            float translationScale = layout::kTranslationScale);

// convertDataLine or convertDataLineRounded, with or without the source
// values, chosen once for many lines rather than again for each; the
// translations at `translationScale`.
using DataLineConverter = bool (*)(std::string_view line,
                                   std::array<std::int16_t, layout::kChannels>& values,
                                   LineNotes& notes, double* source, float translationScale);
// At the default scale the converter takes it as a constant.
DataLineConverter dataLineConverter(Rounding rounding, bool keepSource,
                                    float translationScale = layout::kTranslationScale);

}  // namespace bvafix
