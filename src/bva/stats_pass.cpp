#include "bva/stats_pass.h"

#include "bva/bva_format.h"
#include "bva/number_token.h"

namespace bvafix {

Counted getStats(Input& input, Warnings& warnings, bool wantNames) {
  LineReader fpin;
  input.readFirst(fpin);
  Counted result;
  Counts& counts = result.counts;
  const auto cantRead = [&] {
    result.failure = Failure{Failure::Kind::cantRead, input.name(), fpin.error(), ""};
    return result;
  };
  bool first = true;           // the first segment header line is still to come
  bool frameTimeNext = false;  // the next line is the first block's frame time line
  long headers = 0;            // segment header lines, not wrapped
  std::string firstLine;
  bool empty = true;
  for (;;) {
    // Past the first block only the header lines matter, and every one of
    // them holds an 'S'; the lines between are passed over in bulk.
    if (!first && !frameTimeNext) fpin.skipLinesWithout('S');
    LineReader::Result read = fpin.read();
    if (read == LineReader::Result::end) break;
    if (read == LineReader::Result::error) return cantRead();
    if (empty) {
      empty = false;
      firstLine = fpin.line().substr(0, 80);
    }
    if (frameTimeNext) {
      frameTimeNext = false;
      result.frameTime = bva::frameTimeOf(fpin.line());
    }
    if (!bva::isSegmentHeader(fpin.line())) continue;
    counts.segments = static_cast<std::int16_t>(counts.segments + 1);
    ++headers;
    if (wantNames && result.names.size() < 32767)
      result.names.emplace_back(bva::segmentName(fpin.line()));
    if (!first) continue;
    first = false;

    // The next line holds the frame count. A missing line gives no token.
    std::string_view token;
    read = fpin.read();
    if (read == LineReader::Result::error) return cantRead();
    result.sawHeader = true;
    const bool missing = read != LineReader::Result::line;
    if (!missing) getNextNum(fpin.line(), token, bva::kFrameCountColumn);
    counts.frames = frameCountOf(token);
    result.token = token;
    frameTimeNext = !missing;
    warnings.frameCount(token, counts.frames, fpin.pieceNumber(), missing);
  }
  warnings.segmentCount(headers, counts.segments, firstLine, empty);
  return result;
}

void printStats(const Console& console, const Counted& counted) {
  if (console.quiet || !counted.sawHeader) return;
  std::fprintf(console.out, "tmp1 %s\n", counted.token.c_str());
  std::fprintf(console.out, "totalFrames %d\n", counted.counts.frames);
}

}  // namespace bvafix
