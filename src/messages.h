// The failure reports shared by both passes; each first tells the warnings of
// what was seen so far, and returns the status that ends the run.
#pragma once

#include "bvafix.h"

namespace bvafix {

// The warnings of what was seen so far, once per run, after what the console
// already holds.
void reportWarnings(RunState& state);

// "ERROR: can't read <input>": reading failed other than at the end.
Status reportCantRead(RunState& state);
// "ERROR: unexpected end of <input>": a block is shorter than the counts say.
Status reportUnexpectedEnd(RunState& state);
// The floating-point error for a value beyond the arithmetic.
Status reportOverflow(RunState& state);
// "ERROR: can't write <name>" for the first output that lost text, if any.
Status checkWrites(RunState& state);

}  // namespace bvafix
