#include "convert/convert_pass.h"

#include <array>
#include <string>

#include "bva/bva_format.h"
#include "bva/number_token.h"
#include "convert/fixed_point.h"
#include "convert/format.h"

namespace bvafix {

namespace {

// What converting one block needs.
struct Pass {
  Input& input;
  LineReader& fpin;
  Counts counts;
  const TableOutput& out;
  std::span<CaptureObserver* const> observers;
};

// A block that ends early is a failure, never a reason to convert an old
// line again. `expected` says what the missing line would have been.
[[gnu::cold]] Failure blockCutShort(const Pass& pass, LineReader::Result result,
                                    std::string_view expected) {
  if (result == LineReader::Result::error)
    return {Failure::Kind::cantRead, pass.input.name(), pass.fpin.error(), ""};
  std::string detail = "the input ends after line ";
  detail.append(std::to_string(pass.fpin.pieceNumber()))
      .append(", where ")
      .append(expected)
      .append(" was expected");
  return {Failure::Kind::unexpectedEnd, pass.input.name(), 0, std::move(detail),
          pass.fpin.pieceNumber()};
}

[[gnu::cold]] Failure beyondArithmetic(const Pass& pass, std::int16_t segment, std::int16_t frame,
                                       int channel) {
  std::string detail = "value '";
  detail.append(nthToken(pass.fpin.line(), channel))
      .append("' on line ")
      .append(std::to_string(pass.fpin.pieceNumber()))
      .append(" (segment ")
      .append(std::to_string(segment))
      .append(", frame ")
      .append(std::to_string(frame))
      .append(", ")
      .append(bva::channelName(channel))
      .append(") is beyond the arithmetic of the conversion");
  return {Failure::Kind::overflow, pass.input.name(), 0, std::move(detail),
          pass.fpin.pieceNumber()};
}

// "what of segment N", for the place of a missing line.
[[gnu::cold]] std::string lineOf(const char* what, int n, std::int16_t segment) {
  std::string text = what;
  text.append(std::to_string(n)).append(" of segment ").append(std::to_string(segment));
  return text;
}

// Converts segment block `segNum`, read from where `fpin` stands: skips its
// header lines and turns `counts.frames` data lines into table lines and
// check lines.
std::optional<Failure> convertSegment(const Pass& pass, std::int16_t segNum) {
  LineReader& fpin = pass.fpin;
  OutFile& fpout = pass.out.table;
  OutFile& fptest = pass.out.check;
  const Counts counts = pass.counts;
  if (segNum == 0) {
    fpout.write(pass.out.form.opening(counts));
  } else {
    fpout.write("},\n{\n");
  }
  bool inStep = true;
  for (int k = 0; k < bva::kHeaderLines; ++k) {
    if (const auto r = fpin.read(); r != LineReader::Result::line) {
      return blockCutShort(pass, r, lineOf("header line ", k + 1, segNum));
    }
    if (k == 0) inStep = bva::isSegmentHeader(fpin.line());
    for (CaptureObserver* observer : pass.observers)
      observer->blockHeader(segNum, k, fpin.line(), fpin.pieceNumber(), inStep);
  }

  const bool lastSegment = segNum == counts.segments - 1;
  for (std::int16_t i = 0; i < counts.frames; ++i) {
    if (const auto r = fpin.read(); r != LineReader::Result::line) [[unlikely]] {
      return blockCutShort(pass, r, lineOf("frame ", i, segNum));
    }
    std::array<std::int16_t, 6> values;
    LineNotes notes;
    if (!convertDataLine(fpin.line(), values, notes)) [[unlikely]]
      return beyondArithmetic(pass, segNum, i, notes.beyond);
    for (CaptureObserver* observer : pass.observers)
      observer->dataLine(segNum, i, fpin.line(), fpin.pieceNumber(), values, notes);
    const LineEnds ends =
        formatLines(values, fpout.reserve(kMaxTableLine), fptest.reserve(kMaxCheckLine));
    fpout.commit(ends.table);
    fptest.commit(ends.check);
    if (lastSegment && i == counts.frames - 1) fpout.write("}};\n");
  }
  // With no frame to convert the table is still closed, so that motion.h never
  // ends inside the definition.
  if (lastSegment && counts.frames <= 0) fpout.write("}};\n");
  return std::nullopt;
}

}  // namespace

std::optional<Failure> convertAll(Input& input, Counts counts, const TableOutput& out,
                                  std::span<CaptureObserver* const> observers) {
  LineReader fpin;
  if (auto failure = input.reopen(fpin)) return failure;
  for (CaptureObserver* observer : observers) observer->start(counts);
  const Pass pass{input, fpin, counts, out, observers};
  for (std::int16_t segNum = 0; segNum < counts.segments; ++segNum) {
    if (auto failure = convertSegment(pass, segNum)) return failure;
    // Stop early on a full disk rather than convert the rest for nothing.
    for (const OutFile* file : {&out.table, &out.check})
      if (file->failed()) return Failure{Failure::Kind::cantWrite, file->name(), file->error(), ""};
  }
  return std::nullopt;
}

}  // namespace bvafix
