// Text of the lines written to motion.h and mydat.c, without printf.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace bvafix {

// Room to give the line writers below: the longest line, with its line break,
// and bytes that they may write past its end and then leave unused.
inline constexpr std::size_t kMaxTableLine = 1 + 6 * 6 + 5 * 2 + 3 + 8;
inline constexpr std::size_t kMaxCheckLine = 1 + 6 * 12 + 5 * 2 + 3 + 8;

// Writes the motion table line "{%d,\t%d,\t%d,\t%d,\t%d,\t%d},\n"; returns
// the end.
char* formatTableLine(char* out, const std::array<std::int16_t, 6>& values);

// Writes the check line "{%f  %f  %f  %f  %f  %f},\n" with the stored values
// back in source units: the translations / 60.0, the rotations * 0.087890625,
// each as "%f" prints that double; returns the end.
char* formatCheckLine(char* out, const std::array<std::int16_t, 6>& values);

}  // namespace bvafix
