// The conversion pass: the second reading of the input.
#pragma once

#include <optional>

#include "cli/failure.h"
#include "cli/run_state.h"

namespace bvafix {

// Opens the input again and turns every segment block into lines of the
// motion table in motion.h and check lines in mydat.c, reading each block
// with the counts of the statistics pass.
std::optional<Failure> convertAll(RunState& state);

}  // namespace bvafix
