// Text of the values written to motion.h and mydat.c, without printf.
#pragma once

#include <cstdint>

namespace bvafix {

// Writes `value` in decimal, as "%d" does; returns the end.
char* formatInt(char* out, int value);

// Writes a stored translation back in source units, value / 60.0, as "%f"
// prints that double; returns the end.
char* formatTranslation(char* out, std::int16_t value);

// Writes a stored rotation back in degrees, value * 0.087890625, as "%f"
// prints that double; returns the end.
char* formatRotation(char* out, std::int16_t value);

}  // namespace bvafix
