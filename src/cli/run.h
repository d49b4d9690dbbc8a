// The whole run sequence of one invocation.
#pragma once

#include "cli/run_state.h"

namespace bvafix {

// Runs bvafix with the given arguments; returns the exit status. `state`
// gives the console and error streams and is left as the run left it.
int run(int argc, const char* const argv[], RunState& state);

}  // namespace bvafix
