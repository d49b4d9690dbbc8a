// The statistics pass: the first reading of the input.
#pragma once

#include <optional>

#include "cli/failure.h"
#include "cli/run_state.h"

namespace bvafix {

// Reads the input once, sets `totalSegments` (the segment header lines) and
// `totalFrames` (from the line after the first of them), prints the frame
// count and writes the count block to motion.h.
std::optional<Failure> getStats(RunState& state);

}  // namespace bvafix
