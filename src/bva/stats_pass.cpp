#include "bva/stats_pass.h"

#include "bva/bva_format.h"
#include "bva/number_token.h"

namespace bvafix {

Counted getStats(Input& input, const Console& console, Warnings& warnings) {
  LineReader fpin;
  input.readFirst(fpin);
  Counted result;
  Counts& counts = result.counts;
  const auto cantRead = [&] {
    result.failure = Failure{Failure::Kind::cantRead, input.name(), fpin.error(), ""};
    return result;
  };
  bool first = true;  // the first segment header line is still to come
  long headers = 0;   // segment header lines, not wrapped
  std::string firstLine;
  bool empty = true;
  for (;;) {
    // Past the first block only the header lines matter, and every one of
    // them holds an 'S'; the lines between are passed over in bulk.
    if (!first) fpin.skipLinesWithout('S');
    LineReader::Result read = fpin.read();
    if (read == LineReader::Result::end) break;
    if (read == LineReader::Result::error) return cantRead();
    if (empty) {
      empty = false;
      firstLine = fpin.line().substr(0, 80);
    }
    if (!bva::isSegmentHeader(fpin.line())) continue;
    counts.segments = static_cast<std::int16_t>(counts.segments + 1);
    ++headers;
    if (!first) continue;
    first = false;

    // The next line holds the frame count. A missing line gives no token.
    std::string_view token;
    read = fpin.read();
    if (read == LineReader::Result::error) return cantRead();
    const bool missing = read != LineReader::Result::line;
    if (!missing) getNextNum(fpin.line(), token, bva::kFrameCountColumn);
    counts.frames = frameCountOf(token);
    if (!console.quiet) {
      std::fprintf(console.out, "tmp1 %.*s\n", static_cast<int>(token.size()), token.data());
      std::fprintf(console.out, "totalFrames %d\n", counts.frames);
    }
    warnings.frameCount(token, counts.frames, fpin.pieceNumber(), missing);
  }
  warnings.segmentCount(headers, counts.segments, firstLine, empty);
  return result;
}

}  // namespace bvafix
