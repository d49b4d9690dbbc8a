// The statistics pass: the first reading of the input.
#pragma once

#include <optional>

#include "bva/counts.h"
#include "bva/input.h"
#include "cli/console.h"
#include "cli/failure.h"
#include "convert/warnings.h"

namespace bvafix {

// What the statistics pass found, or why it could not read the input.
struct Counted {
  Counts counts;
  std::optional<Failure> failure;
};

// Reads the input's first opening to its end: counts the segment header
// lines, takes the frame count from the line after the first of them, prints
// the frame count on the console and tells `warnings` what it saw.
Counted getStats(Input& input, const Console& console, Warnings& warnings);

}  // namespace bvafix
