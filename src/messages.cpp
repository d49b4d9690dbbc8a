/*
 * Writes the failure reports that end a run. Each one first flushes the console and has the
 * diagnostics report their warnings to `state.errors`, then prints its own line and returns a
 * status.
 */
#include "messages.h"

namespace bvafix {

void reportWarnings(RunState& state) {
  std::fflush(state.console);  // keep the console in order when both go to one place
  state.diagnostics.report(state.errors);
}

Status reportCantRead(RunState& state) {
  reportWarnings(state);
  std::fprintf(state.console, "ERROR: can't read %s\n", state.infile.c_str());
  return Status::failed;
}

Status reportUnexpectedEnd(RunState& state) {
  reportWarnings(state);
  std::fprintf(state.console, "ERROR: unexpected end of %s\n", state.infile.c_str());
  return Status::failed;
}

Status reportOverflow(RunState& state) {
  reportWarnings(state);
  std::fputs("Floating point error: Overflow.\n", state.errors);
  std::fputs("Abnormal program termination\n", state.errors);
  return Status::overflow;
}

// Checks fpout (motion.h) before fptest (mydat.c), so only the first that lost text is named;
// returns Status::ok when neither failed.
Status checkWrites(RunState& state) {
  const char* name = state.fpout.failed()    ? "motion.h"
                     : state.fptest.failed() ? "mydat.c"
                                             : nullptr;
  if (name == nullptr) return Status::ok;
  reportWarnings(state);
  std::fprintf(state.console, "ERROR: can't write %s\n", name);
  return Status::failed;
}

}  // namespace bvafix
