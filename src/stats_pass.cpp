#include "stats_pass.h"

#include "number_token.h"

namespace bvafix {

std::optional<Failure> getStats(RunState& state) {
  if (!state.fpin.open(state.infile)) return Failure{Failure::Kind::cantOpen, state.infile};
  bool first = true;  // the first segment header line is still to come
  for (;;) {
    // Past the first block only the header lines matter, and every one of
    // them holds an 'S'; the lines between are passed over in bulk.
    if (!first) state.fpin.skipLinesWithout('S');
    LineReader::Result result = state.fpin.read();
    if (result == LineReader::Result::end) break;
    if (result == LineReader::Result::error) return Failure{Failure::Kind::cantRead, state.infile};
    // A segment header line begins with "Segme", case and column exact.
    if (!state.fpin.line().starts_with("Segme")) continue;
    state.totalSegments = static_cast<std::int16_t>(state.totalSegments + 1);
    if (!first) continue;
    first = false;

    // The next line holds the frame count, the first number from index 7 on,
    // the character right after "Frames:". A missing line gives no token.
    std::string_view token;
    result = state.fpin.read();
    if (result == LineReader::Result::error) return Failure{Failure::Kind::cantRead, state.infile};
    const bool missing = result != LineReader::Result::line;
    if (!missing) getNextNum(state.fpin.line(), token, 7);
    std::fprintf(state.console, "tmp1 %.*s\n", static_cast<int>(token.size()), token.data());
    state.totalFrames = frameCountOf(token);
    std::fprintf(state.console, "totalFrames %d\n", state.totalFrames);
    state.warnings.frameCount(token, state.totalFrames, state.fpin.pieceNumber(), missing);
  }
  char block[80];
  const int n =
      std::snprintf(block, sizeof block, "#define TOTAL_SEGMENTS %d\n#define TOTAL_FRAMES %d\n\n",
                    state.totalSegments, state.totalFrames);
  state.fpout.write(std::string_view(block, static_cast<std::size_t>(n)));
  state.fpin.close();
  return std::nullopt;
}

}  // namespace bvafix
