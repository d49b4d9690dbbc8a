#include "bva/bva_reader.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "bva/bva_format.h"
#include "bva/number_token.h"
#include "table/fixed_point.h"
#include "table/line_text.h"
#include "io/pipeline.h"

namespace bvafix {

namespace {

// What converting one block needs.
struct Pass {
  Input& input;
  LineReader& fpin;
  const Conversion& conversion;
  const TableOutput& out;
  std::span<CaptureObserver* const> observers;
  LineObservers lines;  // the same, sorted for the data lines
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

// Reads past segment block `segNum`, which the table does not keep.
std::optional<Failure> skipSegment(const Pass& pass, std::int16_t segNum) {
  for (int k = 0; k < bva::kHeaderLines + std::max<int>(pass.conversion.counts.frames, 0); ++k) {
    if (const auto r = pass.fpin.read(); r != LineReader::Result::line) {
      return blockCutShort(pass, r,
                           k < bva::kHeaderLines ? lineOf("header line ", k + 1, segNum)
                                                 : lineOf("frame ", k - bva::kHeaderLines, segNum));
    }
  }
  return std::nullopt;
}

// The data lines of a block when every captured frame is a table frame: the
// loop of convertSegment below without what it does for --fps, so that the
// compiler keeps it in registers; with `everyLineSeen`, for observers that
// see every line. The table is closed after frame `closeAt`.
//
// Performance-critical: it runs once per data line of a run without --fps.
// Measure a change with bench/measure.sh (instructions per data line, and
// the options' ratios).
template <Rounding R, bool everyLineSeen>
std::optional<Failure> convertFramesPlain(const Pass& pass, std::int16_t segNum,
                                          std::int16_t tableSeg, int closeAt) {
  LineReader& fpin = pass.fpin;
  OutFile& fpout = pass.out.table;
  OutFile& fptest = pass.out.check;
  const std::span<CaptureObserver* const> everyLine = pass.lines.everyLine();
  const std::span<CaptureObserver* const> notable = pass.lines.notable();
  std::array<double, 6> source;
  double* const keep = everyLineSeen && pass.lines.keepSource() ? source.data() : nullptr;
  const DataLineConverter convert = dataLineConverter(R, keep != nullptr);
  const std::int16_t frames = pass.conversion.counts.frames;
  // Every line's conversion sets all of its values and notes.
  DataLine d;
  d.segment = tableSeg;
  for (std::int16_t i = 0; i < frames; ++i) {
    if (const auto r = fpin.read(); r != LineReader::Result::line) [[unlikely]]
      return blockCutShort(pass, r, lineOf("frame ", i, segNum));
    if (!convert(fpin.line(), d.values, d.notes, keep)) [[unlikely]]
      return beyondArithmetic(pass, segNum, i, d.notes.beyond);
    char* const tableLine = fpout.reserve(kMaxTableLine);
    const LineEnds ends = formatLines(d.values, tableLine, fptest.reserve(kMaxCheckLine));
    if (everyLineSeen || d.notes.notable()) {
      d.frame = i;
      d.text = fpin.line();
      d.number = fpin.pieceNumber();
      d.notes.table = {tableLine, static_cast<std::size_t>(ends.table - tableLine)};
      if constexpr (everyLineSeen)
        for (CaptureObserver* observer : everyLine) observer->dataLine(d);
      if (d.notes.notable()) [[unlikely]]
        for (CaptureObserver* observer : notable) observer->dataLine(d);
    }
    fpout.commit(ends.table);
    fptest.commit(ends.check);
    if (i == closeAt) fpout.write("}};\n");
  }
  return std::nullopt;
}

// Converts segment block `segNum`, read from where `fpin` stands, as segment
// `tableSeg` of the table: skips its header lines and turns its data lines
// into table lines and check lines, each as often as the table takes it.
//
// Performance-critical: the frame loop runs once per data line. Measure a
// change with bench/measure.sh (instructions per data line).
template <Rounding R>
std::optional<Failure> convertSegment(const Pass& pass, std::int16_t segNum,
                                      std::int16_t tableSeg) {
  LineReader& fpin = pass.fpin;
  OutFile& fpout = pass.out.table;
  OutFile& fptest = pass.out.check;
  const Fit& fit = pass.conversion.fit;
  const Counts table = fit.table;
  if (tableSeg == 0) {
    fpout.write(pass.out.form.opening(pass.out.clip, table));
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
      observer->blockHeader(tableSeg, k, fpin.line(), fpin.pieceNumber(), inStep);
  }

  const bool lastSegment = tableSeg == table.segments - 1;
  const std::int16_t frames = pass.conversion.counts.frames;
  if (!fit.step) {
    const int closeAt = lastSegment ? table.frames - 1 : -1;
    if (auto failure = pass.lines.everyLine().empty()
                           ? convertFramesPlain<R, false>(pass, segNum, tableSeg, closeAt)
                           : convertFramesPlain<R, true>(pass, segNum, tableSeg, closeAt))
      return failure;
    if (lastSegment && table.frames <= 0) fpout.write("}};\n");
    return std::nullopt;
  }
  long next = 0;  // the table's next frame
  for (std::int16_t i = 0; i < frames; ++i) {
    if (const auto r = fpin.read(); r != LineReader::Result::line) [[unlikely]] {
      return blockCutShort(pass, r, lineOf("frame ", i, segNum));
    }
    // How often the table takes this captured frame: once, or with --fps
    // from none to several times.
    long times = 1;
    if (fit.step) [[unlikely]] {
      times = 0;
      while (next + times < table.frames && fit.sourceFrame(next + times) == i) ++times;
      if (times == 0) continue;
    }
    DataLine d;
    d.segment = tableSeg;
    d.text = fpin.line();
    d.number = fpin.pieceNumber();
    std::array<double, 6> source;
    double* const keep = pass.lines.keepSource() ? source.data() : nullptr;
    const bool converted = R == Rounding::nearest
                               ? convertDataLineRounded(d.text, d.values, d.notes, keep)
                               : convertDataLine(d.text, d.values, d.notes, keep);
    if (!converted) [[unlikely]]
      return beyondArithmetic(pass, segNum, i, d.notes.beyond);
    for (; times > 0; --times, ++next) {
      d.frame = static_cast<std::int16_t>(fit.step ? next : i);
      char* const tableLine = fpout.reserve(kMaxTableLine);
      const LineEnds ends = formatLines(d.values, tableLine, fptest.reserve(kMaxCheckLine));
      d.notes.table = {tableLine, static_cast<std::size_t>(ends.table - tableLine)};
      pass.lines.dataLine(d);
      fpout.commit(ends.table);
      fptest.commit(ends.check);
      if (lastSegment && d.frame == table.frames - 1) fpout.write("}};\n");
    }
  }
  // With no frame to convert the table is still closed, so that motion.h never
  // ends inside the definition.
  if (lastSegment && table.frames <= 0) fpout.write("}};\n");
  return std::nullopt;
}

}  // namespace

namespace {

// The conversion from `fpin`, open at the input's start.
std::optional<Failure> convertFrom(Input& input, LineReader& fpin, const Conversion& conversion,
                                   const TableOutput& out,
                                   std::span<CaptureObserver* const> observers) {
  for (CaptureObserver* observer : observers) observer->start(conversion.fit.table);
  const Pass pass{input, fpin, conversion, out, observers, LineObservers(observers)};
  std::int16_t tableSeg = 0;
  for (std::int16_t segNum = 0; segNum < conversion.counts.segments; ++segNum) {
    std::optional<Failure> failure;
    if (!conversion.fit.keeps(segNum)) {
      failure = skipSegment(pass, segNum);
    } else {
      failure = conversion.rounding == Rounding::nearest
                    ? convertSegment<Rounding::nearest>(pass, segNum, tableSeg)
                    : convertSegment<Rounding::truncate>(pass, segNum, tableSeg);
      ++tableSeg;
    }
    if (failure) return failure;
    // Stop early on a full disk rather than convert the rest for nothing.
    for (const OutFile* file : {&out.table, &out.check})
      if (file->failed()) return Failure{Failure::Kind::cantWrite, file->name(), file->error(), ""};
  }
  return std::nullopt;
}

}  // namespace

std::optional<Failure> convertAll(Input& input, const Conversion& conversion,
                                  const TableOutput& out,
                                  std::span<CaptureObserver* const> observers,
                                  const Threading& threading) {
  FilePtr file;
  if (auto failure = input.reopen(file)) return failure;
  const bool twoThreads = threading.mode == Threading::Mode::twoThreads ||
                          (threading.mode == Threading::Mode::automatic &&
                           worthTwoThreads(file.get(), Threading::kLargeCapture));
  if (!twoThreads) {
    LineReader fpin;
    fpin.open(std::move(file));
    return convertFrom(input, fpin, conversion, out, observers);
  }
  std::setvbuf(file.get(), nullptr, _IONBF, 0);  // the pipeline reads in blocks of its own
  Pipeline pipeline(file.get(), threading.blockBytes);
  LineReader fpin;
  fpin.open(pipeline);
  std::vector<OutFile*> files = {&out.table, &out.check};
  if (out.page != nullptr) files.push_back(out.page);
  for (OutFile* f : files) f->sendTo(pipeline);
  std::optional<Failure> failure =
      pipeline.run([&] { return convertFrom(input, fpin, conversion, out, observers); });
  for (OutFile* f : files) f->sendToSelf();
  // A failure to write shows in the files as it would have in a serial run.
  if (!failure)
    for (const OutFile* f : {&out.table, &out.check})
      if (f->failed()) return Failure{Failure::Kind::cantWrite, f->name(), f->error(), ""};
  return failure;
}

}  // namespace bvafix
