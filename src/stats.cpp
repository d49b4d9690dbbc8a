#include "bvafix.h"
#include "fixed_point.h"
#include "messages.h"

namespace bvafix {

Status getStats(RunState& state) {
  if (!state.fpin.open(state.infile)) {
    std::fprintf(state.console, "ERROR: can't open %s\n", state.infile.c_str());
    return Status::failed;
  }
  for (;;) {
    LineReader::Result result = state.fpin.read();
    if (result == LineReader::Result::end) break;
    if (result == LineReader::Result::error) return reportCantRead(state);
    // A segment header line begins with "Segme", case and column exact.
    if (!state.fpin.line().starts_with("Segme")) continue;
    state.totalSegments = static_cast<std::int16_t>(state.totalSegments + 1);
    if (!state.first) continue;
    state.first = false;

    // The next line holds the frame count, the first number from index 7 on,
    // the character right after "Frames:". A missing line gives no token.
    std::string_view token;
    result = state.fpin.read();
    if (result == LineReader::Result::error) return reportCantRead(state);
    const bool missing = result != LineReader::Result::line;
    if (!missing) getNextNum(state.fpin.line(), token, 7);
    std::fprintf(state.console, "tmp1 %.*s\n", static_cast<int>(token.size()), token.data());
    state.totalFrames = frameCountOf(token);
    std::fprintf(state.console, "totalFrames %d\n", state.totalFrames);
    state.diagnostics.frameCount(token, state.totalFrames, state.fpin.pieceNumber(), missing);
  }
  char block[80];
  const int n =
      std::snprintf(block, sizeof block, "#define TOTAL_SEGMENTS %d\n#define TOTAL_FRAMES %d\n\n",
                    state.totalSegments, state.totalFrames);
  state.fpout.write(std::string_view(block, static_cast<std::size_t>(n)));
  state.fpin.close();
  return Status::ok;
}

}  // namespace bvafix
