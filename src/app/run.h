// The whole run sequence of one invocation.
#pragma once

#include "base/console.h"

namespace bvafix {

// Runs bvafix with the given arguments, talking on `console`; returns the
// exit status.
int run(int argc, const char* const argv[], Console& console);

}  // namespace bvafix
