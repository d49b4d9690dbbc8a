// Text of the lines written to motion.h and mydat.c, without printf.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "table/layout.h"

namespace bvafix {

// Room to give the line writers below: the longest line, with its line break,
// and the bytes that they may write past its end and then leave unused.
namespace line_room {
inline constexpr std::size_t kOpen = 1;            // "{"
inline constexpr std::size_t kSeparators = 5 * 2;  // ",\t" or two blanks between six values
inline constexpr std::size_t kClose = 3;           // "},\n"
inline constexpr std::size_t kOverrun = 8;         // whole-word copies past the end
inline constexpr std::size_t kTableValue = 6;      // "-32768"
inline constexpr std::size_t kCheckValue = 12;     // "-2880.000000"
}  // namespace line_room
inline constexpr std::size_t kMaxTableLine = line_room::kOpen + 6 * line_room::kTableValue +
                                             line_room::kSeparators + line_room::kClose +
                                             line_room::kOverrun;
inline constexpr std::size_t kMaxCheckLine = line_room::kOpen + 6 * line_room::kCheckValue +
                                             line_room::kSeparators + line_room::kClose +
                                             line_room::kOverrun;

struct LineEnds {
  char* table;
  char* check;
};

// Room for writeValues: six "-32768", five commas, and its overrun.
inline constexpr std::size_t kMaxValuesText = 6 * line_room::kTableValue + 5 + line_room::kOverrun;

// Writes "%d,%d,%d,%d,%d,%d" of the six values at `out` (room:
// kMaxValuesText) and returns its end. For the preview page.
char* writeValues(const std::array<std::int16_t, layout::kChannels>& values, char* out);

// Room for formatLinesScaled's check line: six values of at most
// "-32768000.000000" (a stored value over the smallest scale, 0.001).
inline constexpr std::size_t kMaxCheckLineScaled =
    line_room::kOpen + 6 * 16 + line_room::kSeparators + line_room::kClose + line_room::kOverrun;

// Writes the two lines of one frame and returns their ends: at `table` the
// motion table line "{%d,\t%d,\t%d,\t%d,\t%d,\t%d},\n" (room: kMaxTableLine),
// at `check` the check line "{%f  %f  %f  %f  %f  %f},\n" (room:
// kMaxCheckLine) with the stored values back in source units, the
// translations / 60.0 and the rotations * 0.087890625, each as "%f" prints
// that double.
//
// Performance-critical: it runs once per data line. Measure a change with
// build/bench/bench/hot_bench (FormatLines) and bench/measure.sh.
LineEnds formatLines(const std::array<std::int16_t, layout::kChannels>& values, char* table,
                     char* check);

// formatLines for translations stored at `translationScale` (not 60): the
// check line holds each translation as "%f" prints the double value /
// translationScale (room: kMaxCheckLineScaled).
LineEnds formatLinesScaled(const std::array<std::int16_t, layout::kChannels>& values, char* table,
                           char* check, float translationScale);

}  // namespace bvafix
