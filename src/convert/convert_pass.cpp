#include "convert/convert_pass.h"

#include <array>

#include "convert/fixed_point.h"
#include "convert/format.h"
#include "bva/number_token.h"

namespace bvafix {

namespace {

// A block that ends early is a failure, never a reason to convert an old
// line again. `expected` says what the missing line would have been.
[[gnu::cold]] Failure blockCutShort(const RunState& state, LineReader::Result result,
                                    std::string_view expected) {
  if (result == LineReader::Result::error)
    return {Failure::Kind::cantRead, state.infile, state.fpin.error(), ""};
  std::string detail = "the input ends after line ";
  detail.append(std::to_string(state.fpin.pieceNumber()))
      .append(", where ")
      .append(expected)
      .append(" was expected");
  return {Failure::Kind::unexpectedEnd, state.infile, 0, std::move(detail)};
}

[[gnu::cold]] Failure beyondArithmetic(const RunState& state, std::int16_t segment,
                                       std::int16_t frame, int channel) {
  std::string detail = "value '";
  detail.append(nthToken(state.fpin.line(), channel))
      .append("' on line ")
      .append(std::to_string(state.fpin.pieceNumber()))
      .append(" (segment ")
      .append(std::to_string(segment))
      .append(", frame ")
      .append(std::to_string(frame))
      .append(", ")
      .append(channelName(channel))
      .append(") is beyond the arithmetic of the conversion");
  return {Failure::Kind::overflow, state.infile, 0, std::move(detail)};
}

// "what of segment N", for the place of a missing line.
[[gnu::cold]] std::string lineOf(const char* what, int n, std::int16_t segment) {
  std::string text = what;
  text.append(std::to_string(n)).append(" of segment ").append(std::to_string(segment));
  return text;
}

// Converts segment block `segNum`, read from where `fpin` stands: skips its
// five header lines and turns `totalFrames` data lines into table lines of
// motion.h and check lines of mydat.c.
std::optional<Failure> convertSegment(RunState& state, std::int16_t segNum) {
  if (segNum == 0) {
    state.fpout.write(tableOpening(state.form, state.totalSegments, state.totalFrames));
  } else {
    state.fpout.write("},\n{\n");
  }
  bool inStep = true;
  for (int k = 0; k < 5; ++k) {
    if (const auto r = state.fpin.read(); r != LineReader::Result::line) {
      return blockCutShort(state, r, lineOf("header line ", k + 1, segNum));
    }
    if (k == 0) {
      inStep = state.fpin.line().starts_with("Segme");
      if (!inStep) state.warnings.outOfStep(segNum, state.fpin.pieceNumber());
    }
    for (CaptureObserver* observer : state.observers)
      observer->blockHeader(segNum, k, state.fpin.line(), inStep);
    if (k == 1 && inStep) {
      // The block's own frame count, read as the counting pass reads the first.
      std::string_view count;
      getNextNum(state.fpin.line(), count, 7);
      if (leadingInteger(count).digits && frameCountOf(count) != state.totalFrames)
        state.warnings.blockFrameCount(segNum, state.fpin.pieceNumber(), count, state.totalFrames);
    }
  }

  const bool lastSegment = segNum == state.totalSegments - 1;
  for (std::int16_t i = 0; i < state.totalFrames; ++i) {
    if (const auto r = state.fpin.read(); r != LineReader::Result::line) [[unlikely]] {
      return blockCutShort(state, r, lineOf("frame ", i, segNum));
    }
    std::array<std::int16_t, 6> values;
    LineNotes notes;
    if (!convertDataLine(state.fpin.line(), values, notes)) [[unlikely]]
      return beyondArithmetic(state, segNum, i, notes.beyond);
    state.warnings.dataLine(segNum, i, state.fpin.pieceNumber(), state.fpin.line(), notes);
    if (!state.observers.empty()) [[unlikely]] {
      for (CaptureObserver* observer : state.observers)
        observer->dataLine(segNum, i, state.fpin.line(), values, notes);
    }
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
  if (auto failure = state.input.open(state.infile, state.fpin, Failure::Kind::cantReopen))
    return failure;
  for (CaptureObserver* observer : state.observers)
    observer->start(state.totalSegments, state.totalFrames);
  for (std::int16_t segNum = 0; segNum < state.totalSegments; ++segNum) {
    if (auto failure = convertSegment(state, segNum)) return failure;
    // Stop early on a full disk rather than convert the rest for nothing.
    for (const OutFile* file : {&state.fpout, &state.fptest})
      if (file->failed()) return Failure{Failure::Kind::cantWrite, file->name(), file->error(), ""};
  }
  return std::nullopt;
}

}  // namespace bvafix
