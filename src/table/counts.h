// What the statistics pass finds: the size of the table.
#pragma once

#include <cstdint>

namespace bvafix {

// Both are 16-bit, as the table's counts have always been: they wrap.
struct Counts {
  std::int16_t segments = 0;  // segment header lines
  std::int16_t frames = 0;    // from the frame count line of the first block
};

// The table's size as int16_t: 6 values of 2 bytes per segment and frame.
inline long tableBytes(Counts counts) {
  return counts.segments > 0 && counts.frames > 0 ? 12L * counts.segments * counts.frames : 0;
}

// Limits of small targets that a table can pass: the largest object a
// 16-bit target can address, and the part of AVR program memory that near
// reads (pgm_read_word) reach without far pointers on parts with more than
// 64 KB of flash.
inline constexpr long kSixteenBitObjectBytes = 65535;
inline constexpr long kNearProgmemBytes = 32767;

}  // namespace bvafix
