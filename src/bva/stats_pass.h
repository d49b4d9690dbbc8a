// The statistics pass: the first reading of the input.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "io/input.h"
#include "table/counted.h"
#include "table/warnings.h"

namespace bvafix {

// Reads the input's first opening to its end: counts the segment header
// lines, takes the frame count from the line after the first of them and the
// frame time from the line after that, and tells `warnings` what it saw.
// With `wantNames`, also keeps the name of every segment (the first 32767).
Counted getStats(Input& input, Warnings& warnings, bool wantNames = false);

}  // namespace bvafix
