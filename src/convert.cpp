#include <array>

#include "bvafix.h"
#include "fixed_point.h"
#include "format.h"
#include "messages.h"

namespace bvafix {

namespace {

// Reads the next line of a block; a block that ends early is an error, never a
// reason to convert an old line again.
Status readBlockLine(RunState& state) {
  switch (state.fpin.read()) {
    case LineReader::Result::line:
      return Status::ok;
    case LineReader::Result::end:
      return reportUnexpectedEnd(state);
    case LineReader::Result::error:
      break;
  }
  return reportCantRead(state);
}

}  // namespace

Status convertSegment(RunState& state, std::int16_t segNum) {
  if (segNum == 0) {
    char header[64];
    const int n = std::snprintf(header, sizeof header, "int motionData[%d][%d][6] = {{\n",
                                state.totalSegments, state.totalFrames);
    state.fpout.write(std::string_view(header, static_cast<std::size_t>(n)));
  } else {
    state.fpout.write("},\n{\n");
  }
  for (int k = 0; k < 5; ++k) {
    if (Status s = readBlockLine(state); s != Status::ok) return s;
    if (k == 0 && !state.fpin.line().starts_with("Segme"))
      state.diagnostics.outOfStep(segNum, state.fpin.pieceNumber());
  }

  const bool lastSegment = segNum == state.totalSegments - 1;
  for (std::int16_t i = 0; i < state.totalFrames; ++i) {
    if (Status s = readBlockLine(state); s != Status::ok) return s;
    std::array<std::int16_t, 6> values;
    LineNotes notes;
    if (!convertDataLine(state.fpin.line(), values, notes)) return reportOverflow(state);
    state.diagnostics.dataLine(segNum, i, state.fpin.pieceNumber(), state.fpin.line(), notes);
    state.fpout.commit(formatTableLine(state.fpout.reserve(kMaxTableLine), values));
    if (lastSegment && i == state.totalFrames - 1) state.fpout.write("}};\n");
    state.fptest.commit(formatCheckLine(state.fptest.reserve(kMaxCheckLine), values));
  }
  // With no frame to convert the table is still closed, so that motion.h never
  // ends inside the definition.
  if (lastSegment && state.totalFrames <= 0) state.fpout.write("}};\n");
  return Status::ok;
}

Status convertAll(RunState& state) {
  if (!state.fpin.open(state.infile)) {
    reportWarnings(state);
    std::fprintf(state.console, "ERROR: can't open input .bva file %s\n", state.infile.c_str());
    return Status::failed;
  }
  for (std::int16_t segNum = 0; segNum < state.totalSegments; ++segNum) {
    if (Status s = convertSegment(state, segNum); s != Status::ok) return s;
    // Stop early on a full disk rather than convert the rest for nothing.
    if (state.fpout.failed() || state.fptest.failed()) return checkWrites(state);
  }
  return Status::ok;
}

}  // namespace bvafix
