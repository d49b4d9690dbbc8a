#include "bva/stats_pass.h"

#include "bva/number_token.h"

namespace bvafix {

std::optional<Failure> getStats(RunState& state) {
  if (auto failure = state.input.open(state.infile, state.fpin, Failure::Kind::cantOpen))
    return failure;
  const auto cantRead = [&state] {
    return Failure{Failure::Kind::cantRead, state.infile, state.fpin.error(), ""};
  };
  bool first = true;  // the first segment header line is still to come
  long headers = 0;   // segment header lines, not wrapped
  std::string firstLine;
  bool empty = true;
  for (;;) {
    // Past the first block only the header lines matter, and every one of
    // them holds an 'S'; the lines between are passed over in bulk.
    if (!first) state.fpin.skipLinesWithout('S');
    LineReader::Result result = state.fpin.read();
    if (result == LineReader::Result::end) break;
    if (result == LineReader::Result::error) return cantRead();
    if (empty) {
      empty = false;
      firstLine = state.fpin.line().substr(0, 80);
    }
    // A segment header line begins with "Segme", case and column exact.
    if (!state.fpin.line().starts_with("Segme")) continue;
    state.totalSegments = static_cast<std::int16_t>(state.totalSegments + 1);
    ++headers;
    if (!first) continue;
    first = false;

    // The next line holds the frame count, the first number from index 7 on,
    // the character right after "Frames:". A missing line gives no token.
    std::string_view token;
    result = state.fpin.read();
    if (result == LineReader::Result::error) return cantRead();
    const bool missing = result != LineReader::Result::line;
    if (!missing) getNextNum(state.fpin.line(), token, 7);
    state.totalFrames = frameCountOf(token);
    if (!state.quiet) {
      std::fprintf(state.console, "tmp1 %.*s\n", static_cast<int>(token.size()), token.data());
      std::fprintf(state.console, "totalFrames %d\n", state.totalFrames);
    }
    state.warnings.frameCount(token, state.totalFrames, state.fpin.pieceNumber(), missing);
  }
  state.warnings.segmentCount(headers, state.totalSegments, firstLine, empty);
  state.fpout.write(tablePrologue(state.form, state.totalSegments, state.totalFrames));
  state.fpin.close();
  return std::nullopt;
}

}  // namespace bvafix
