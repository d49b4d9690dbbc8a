#include "convert_pass.h"

#include <array>

#include "fixed_point.h"
#include "format.h"

namespace bvafix {

namespace {

// A block that ends early is a failure, never a reason to convert an old
// line again.
[[gnu::cold]] Failure blockCutShort(const RunState& state, LineReader::Result result) {
  return {
      result == LineReader::Result::end ? Failure::Kind::unexpectedEnd : Failure::Kind::cantRead,
      state.infile};
}

// Converts segment block `segNum`, read from where `fpin` stands: skips its
// five header lines and turns `totalFrames` data lines into table lines of
// motion.h and check lines of mydat.c.
std::optional<Failure> convertSegment(RunState& state, std::int16_t segNum) {
  if (segNum == 0) {
    char header[64];
    const int n = std::snprintf(header, sizeof header, "int motionData[%d][%d][6] = {{\n",
                                state.totalSegments, state.totalFrames);
    state.fpout.write(std::string_view(header, static_cast<std::size_t>(n)));
  } else {
    state.fpout.write("},\n{\n");
  }
  for (int k = 0; k < 5; ++k) {
    if (const auto r = state.fpin.read(); r != LineReader::Result::line)
      return blockCutShort(state, r);
    if (k == 0 && !state.fpin.line().starts_with("Segme"))
      state.warnings.outOfStep(segNum, state.fpin.pieceNumber());
  }

  const bool lastSegment = segNum == state.totalSegments - 1;
  for (std::int16_t i = 0; i < state.totalFrames; ++i) {
    if (const auto r = state.fpin.read(); r != LineReader::Result::line) [[unlikely]]
      return blockCutShort(state, r);
    std::array<std::int16_t, 6> values;
    LineNotes notes;
    if (!convertDataLine(state.fpin.line(), values, notes))
      return Failure{Failure::Kind::overflow, state.infile};
    state.warnings.dataLine(segNum, i, state.fpin.pieceNumber(), state.fpin.line(), notes);
    const LineEnds ends = formatLines(values, state.fpout.reserve(kMaxTableLine),
                                      state.fptest.reserve(kMaxCheckLine));
    state.fpout.commit(ends.table);
    state.fptest.commit(ends.check);
    if (lastSegment && i == state.totalFrames - 1) state.fpout.write("}};\n");
  }
  // With no frame to convert the table is still closed, so that motion.h never
  // ends inside the definition.
  if (lastSegment && state.totalFrames <= 0) state.fpout.write("}};\n");
  return std::nullopt;
}

}  // namespace

std::optional<Failure> convertAll(RunState& state) {
  if (!state.fpin.open(state.infile)) return Failure{Failure::Kind::cantReopen, state.infile};
  for (std::int16_t segNum = 0; segNum < state.totalSegments; ++segNum) {
    if (auto failure = convertSegment(state, segNum)) return failure;
    // Stop early on a full disk rather than convert the rest for nothing.
    for (const OutFile* file : {&state.fpout, &state.fptest})
      if (file->failed()) return Failure{Failure::Kind::cantWrite, file->name()};
  }
  return std::nullopt;
}

}  // namespace bvafix
