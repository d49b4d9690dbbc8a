#include "bva/stats_pass.h"

#include "bva/bva_format.h"
#include "bva/number_token.h"

namespace bvafix {

namespace {

// The frame count line of the first block: `token` is what it holds from
// its frame count column on, `line` its line number; `missing` when the
// input ended first.
void frameCountWarning(Warnings& warnings, std::string_view token, std::int16_t frames, long line,
                       bool missing) {
  const auto once = [&](std::string text) {
    warnings.once(WarningKind::frameCount, std::move(text), line);
  };
  if (missing) {
    once("no frame count line after line " + std::to_string(line) + ": no frame is converted");
    return;
  }
  const LeadingInteger count = leadingInteger(token);
  if (!count.digits) {
    once("no frame count on line " + std::to_string(line) + ": no frame is converted");
  } else if (count.beyond16Bits || (count.negative && count.low16 != 0)) {
    once("frame count '" + std::string(token) + "' on line " + std::to_string(line) +
         " is outside 0..32767 and is read as " + std::to_string(frames));
  } else if (count.low16 == 0) {
    once("frame count '" + std::string(token) + "' on line " + std::to_string(line) +
         " is 0: the table has no frames, and an array of size 0 is not valid C");
  }
}

// The end of the counting pass: `headers` segment header lines were seen
// (counted to `segments` in 16 bits); `firstLine` is the first line of the
// input, empty when there is none.
void segmentCountWarning(Warnings& warnings, long headers, std::int16_t segments,
                         std::string_view firstLine, bool empty) {
  std::string text;
  if (headers > layout::kMaxSegments) {
    text = std::to_string(headers) +
           " segment header lines, more than 32767: the count wrapped to " +
           std::to_string(segments);
  } else if (headers == 0) {
    text =
        "no segment header line (one that begins with \"Segme\") in the input: nothing "
        "was converted; ";
    if (empty) {
      text += "the input is empty";
    } else {
      // The first line, cut short and without its line break.
      std::string_view shown = firstLine.substr(0, firstLine.find('\n'));
      const bool cut = shown.size() > 40;
      text.append("its first line is '").append(shown.substr(0, 40));
      text.append(cut ? "...'" : "'");
    }
  }
  if (!text.empty()) warnings.once(WarningKind::segmentCount, std::move(text), 0);
}

}  // namespace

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
    if (wantNames && result.names.size() < static_cast<std::size_t>(layout::kMaxSegments))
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
    frameCountWarning(warnings, token, counts.frames, fpin.lineNumber(), missing);
  }
  segmentCountWarning(warnings, headers, counts.segments, firstLine, empty);
  return result;
}

}  // namespace bvafix
