// What the statistics pass finds: the size of the table.
#pragma once

#include <cstdint>

namespace bvafix {

// Both are 16-bit, as the table's counts have always been: they wrap.
struct Counts {
  std::int16_t segments = 0;  // segment header lines
  std::int16_t frames = 0;    // from the frame count line of the first block
};

}  // namespace bvafix
