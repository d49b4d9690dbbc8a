#include "bva/bva_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <string>
#include <vector>

#include "bva/bva_format.h"
#include "bva/data_line.h"
#include "bva/number_token.h"
#include "bva/stats_pass.h"
#include "io/pipeline.h"

namespace bvafix {

namespace {

// What the warnings say of a data line: its wrapped values, and the tokens
// it holds that are not what their author meant. Seen, like the observers,
// once for every table frame the line becomes.
class LineWarnings final : public CaptureObserver {
 public:
  LineWarnings(Warnings& warnings, const LineReader& fpin) : warnings_(warnings), fpin_(fpin) {}
  bool wantsEveryLine() const override { return false; }
  void row(const Row& row) override;

 private:
  Warnings& warnings_;
  const LineReader& fpin_;  // at the line of the row
};

void LineWarnings::row(const Row& row) {
  const LineNotes& notes = row.notes;
  const std::string_view text = fpin_.line();
  const std::string place = rowPlace(row.segment, row.frame, row.number);
  warnings_.wrappedValues(row.segment, row.frame, row.number, notes.wrapped);
  if (notes.fused != 0) {
    const int k = std::countr_zero(notes.fused);
    std::string first = "'";
    first.append(nthToken(text, k))
        .append("' at ")
        .append(place)
        .append(", ")
        .append(layout::channelName(k))
        .append(
            ": only its first number is read and the later values of the line move up one "
            "channel");
    warnings_.tally(WarningKind::fused, std::move(first), row.number, std::popcount(notes.fused));
  }
  if (notes.split != 0) {
    // The number runs from the token before the split one to its end.
    const int k = std::countr_zero(notes.split);
    const std::string_view before = nthToken(text, k - 1);
    const std::string_view after = nthToken(text, k);
    const auto from = static_cast<std::size_t>(before.data() - text.data());
    const std::string_view number =
        text.substr(from, static_cast<std::size_t>(after.data() + after.size() - before.data()));
    std::string first = "'";
    first.append(number)
        .append("' at ")
        .append(place)
        .append(", ")
        .append(layout::channelName(k - 1))
        .append(
            ": it is read as two numbers, and the later values of the line move up one "
            "channel");
    warnings_.tally(WarningKind::split, std::move(first), row.number, std::popcount(notes.split));
  }
  if (notes.tokens < layout::kChannels) {
    warnings_.tally(
        WarningKind::shortLine,
        place + " has " + std::to_string(notes.tokens) + " numbers: the missing values are 0",
        row.number, 1);
  }
}

// What converting one block needs.
struct Pass {
  Input& input;
  LineReader& fpin;
  const Conversion& conversion;
  TableWriter& writer;
  std::span<CaptureObserver* const> observers;
  LineObservers lines;  // the same and the line warnings, sorted for the rows
  Warnings& warnings;
  RootTravel* travel;  // --in-place: the first block's travel, removed from every block
};

// A block that ends early is a failure, never a reason to convert an old
// line again. `expected` says what the missing line would have been.
[[gnu::cold]] Failure blockCutShort(const Pass& pass, LineReader::Result result,
                                    std::string_view expected) {
  if (result == LineReader::Result::error)
    return {Failure::Kind::cantRead, pass.input.name(), pass.fpin.error(), ""};
  std::string detail = "the input ends after line ";
  detail.append(std::to_string(pass.fpin.lineNumber()))
      .append(", where ")
      .append(expected)
      .append(" was expected");
  return {Failure::Kind::unexpectedEnd, pass.input.name(), 0, std::move(detail),
          pass.fpin.lineNumber()};
}

[[gnu::cold]] Failure beyondArithmetic(const Pass& pass, std::int16_t segment, std::int16_t frame,
                                       int channel) {
  std::string detail = "value '";
  detail.append(nthToken(pass.fpin.line(), channel))
      .append("' on line ")
      .append(std::to_string(pass.fpin.lineNumber()))
      .append(" (segment ")
      .append(std::to_string(segment))
      .append(", frame ")
      .append(std::to_string(frame))
      .append(", ")
      .append(layout::channelName(channel))
      .append(") is beyond the arithmetic of the conversion");
  return {Failure::Kind::overflow, pass.input.name(), 0, std::move(detail), pass.fpin.lineNumber()};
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

// A block whose own frame count differs from the one every block is read
// with: the values from there on may come from the wrong lines.
void blockFramesWarning(const Pass& pass, std::int16_t segment, std::string_view line,
                        long number) {
  std::string_view count;
  getNextNum(line, count, bva::kFrameCountColumn);
  const std::int16_t frames = pass.conversion.counts.frames;
  if (!leadingInteger(count).digits || frameCountOf(count) == frames) return;
  std::string first = "segment ";
  first.append(std::to_string(segment))
      .append(" (line ")
      .append(std::to_string(number))
      .append(") says ")
      .append(count)
      .append(" frames; every block is read with ")
      .append(std::to_string(frames))
      .append(", so the values from there on may come from the wrong lines");
  pass.warnings.tally(WarningKind::blockFrames, std::move(first), number, 1);
}

// Reads the header lines of block `segNum`, table segment `tableSeg`, and
// tells the observers where the segment begins.
std::optional<Failure> readBlockHeader(const Pass& pass, std::int16_t segNum,
                                       std::int16_t tableSeg) {
  LineReader& fpin = pass.fpin;
  SegmentStart start;
  start.segment = tableSeg;
  std::string name;
  for (int k = 0; k < bva::kHeaderLines; ++k) {
    if (const auto r = fpin.read(); r != LineReader::Result::line)
      return blockCutShort(pass, r, lineOf("header line ", k + 1, segNum));
    const std::string_view line = fpin.line();
    if (k == 0) {
      start.inStep = bva::isSegmentHeader(line);
      if (start.inStep) {
        name = bva::segmentName(line);
      } else {
        pass.warnings.tally(
            WarningKind::outOfStep,
            "segment " + std::to_string(tableSeg) + " (line " + std::to_string(fpin.lineNumber()) +
                ") does not begin with a segment header line: the blocks differ in length or a "
                "long line was split, and the values from there on come from the wrong lines",
            fpin.lineNumber(), 1);
      }
    } else if (start.inStep && k == bva::kFrameCountLine) {
      blockFramesWarning(pass, tableSeg, line, fpin.lineNumber());
    } else if (start.inStep && k == bva::kFrameTimeLine) {
      start.frameTime = bva::frameTimeOf(line);
    }
  }
  start.name = name;
  for (CaptureObserver* observer : pass.observers) observer->segment(start);
  return std::nullopt;
}

// The data lines of a block when every captured frame is a table frame, at
// the default scale: the loop of convertSegment below without what it does
// for --fps, --in-place and --translation-scale, so that the compiler keeps
// it in registers; with `everyLineSeen`, for observers that see every line.
//
// Performance-critical: it runs once per data line of a run without --fps.
// Measure a change with bench/measure.sh (instructions per data line, and
// the options' ratios).
template <Rounding R, bool everyLineSeen>
std::optional<Failure> convertFramesPlain(const Pass& pass, std::int16_t segNum,
                                          std::int16_t tableSeg) {
  LineReader& fpin = pass.fpin;
  TableWriter& writer = pass.writer;
  const std::span<CaptureObserver* const> everyLine = pass.lines.everyLine();
  const std::span<CaptureObserver* const> notable = pass.lines.notable();
  std::array<double, layout::kChannels> source;
  double* const keep = everyLineSeen && pass.lines.keepSource() ? source.data() : nullptr;
  const DataLineConverter convert = dataLineConverter(R, keep != nullptr);
  const TableWriter::Files files = writer.rowFiles();
  const std::int16_t frames = pass.conversion.counts.frames;
  const int closeAt = tableSeg == writer.counts().segments - 1 ? writer.counts().frames - 1 : -1;
  // In a table of parts, the frame after which the next part begins.
  const long partFrames = writer.partFrames();
  long breakAt = partFrames > 0 && partFrames < writer.counts().frames ? partFrames - 1 : -1;
  // Every line's conversion sets all of its values and notes.
  Row d;
  d.segment = tableSeg;
  for (std::int16_t i = 0; i < frames; ++i) {
    if (const auto r = fpin.read(); r != LineReader::Result::line) [[unlikely]]
      return blockCutShort(pass, r, lineOf("frame ", i, segNum));
    if (!convert(fpin.line(), d.values, d.notes, keep, layout::kTranslationScale)) [[unlikely]]
      return beyondArithmetic(pass, segNum, i, d.notes.beyond);
    const TableWriter::Lines lines = TableWriter::formatDefault(files, d.values);
    if (everyLineSeen || d.notes.notable()) {
      d.frame = i;
      d.number = fpin.lineNumber();
      d.notes.table = lines.tableLine();
      if constexpr (everyLineSeen)
        for (CaptureObserver* observer : everyLine) observer->row(d);
      if (d.notes.notable()) [[unlikely]]
        for (CaptureObserver* observer : notable) observer->row(d);
    }
    TableWriter::commitTo(files, lines);
    if (i == closeAt) writer.close();
    if (i == breakAt) [[unlikely]] {
      writer.breakAfter(tableSeg, i);
      breakAt = breakAt + partFrames < writer.counts().frames - 1 ? breakAt + partFrames : -1;
    }
  }
  return std::nullopt;
}

// --in-place: the first block's row of captured frame `frame` gives the
// root's travel; every row's horizontal translations are held with it and
// made fixed again. False when one is beyond the arithmetic.
template <Rounding R>
bool holdInPlace(const Pass& pass, std::int16_t segNum, long frame, Row& d,
                 std::array<double, layout::kChannels>& source) {
  // A value the line does not hold is 0.
  for (int k = d.notes.tokens; k < layout::kChannels; ++k) source[static_cast<std::size_t>(k)] = 0;
  if (segNum == 0) pass.travel->root(frame, source.data());
  pass.travel->hold(frame, source.data());
  for (const int k : pass.travel->axes()) {
    const std::optional<std::int64_t> whole = fixed::wholeProduct<R>(
        source[static_cast<std::size_t>(k)], pass.conversion.translationScale);
    if (!whole) {
      d.notes.beyond = k;
      return false;
    }
    const std::int16_t value = fixed::low16(*whole);
    d.values[static_cast<std::size_t>(k)] = value;
    const unsigned bit = 1u << k;
    d.notes.wrapped = (d.notes.wrapped & ~bit) | (*whole != value ? bit : 0u);
  }
  if (d.notes.tokens < 3) d.notes.tokens = 3;  // the held values are values now
  return true;
}

// The first block when the table does not keep it but --in-place needs its
// travel: its header lines passed over, the root's translations of every
// kept frame read.
template <Rounding R>
std::optional<Failure> readRootBlock(const Pass& pass) {
  for (int k = 0; k < bva::kHeaderLines; ++k)
    if (const auto r = pass.fpin.read(); r != LineReader::Result::line)
      return blockCutShort(pass, r, lineOf("header line ", k + 1, 0));
  const DataLineConverter convert = dataLineConverter(R, true, pass.conversion.translationScale);
  const Fit& fit = pass.conversion.fit;
  long next = 0;
  for (std::int16_t i = 0; i < pass.conversion.counts.frames; ++i) {
    if (const auto r = pass.fpin.read(); r != LineReader::Result::line)
      return blockCutShort(pass, r, lineOf("frame ", i, 0));
    long times = 0;
    while (next + times < fit.table.frames && fit.sourceFrame(next + times) == i) ++times;
    if (times == 0) continue;
    next += times;
    Row d;
    std::array<double, layout::kChannels> source{};
    if (!convert(pass.fpin.line(), d.values, d.notes, source.data(),
                 pass.conversion.translationScale))
      return beyondArithmetic(pass, 0, i, d.notes.beyond);
    for (int k = d.notes.tokens; k < layout::kChannels; ++k)
      source[static_cast<std::size_t>(k)] = 0;
    pass.travel->root(i, source.data());
  }
  return std::nullopt;
}

// Converts segment block `segNum`, read from where `fpin` stands, as segment
// `tableSeg` of the table: its header lines, then its data lines, each as
// often as the table takes it.
//
// Performance-critical: the frame loop runs once per data line. Measure a
// change with bench/measure.sh (instructions per data line).
template <Rounding R>
std::optional<Failure> convertSegment(const Pass& pass, std::int16_t segNum,
                                      std::int16_t tableSeg) {
  LineReader& fpin = pass.fpin;
  const Fit& fit = pass.conversion.fit;
  const Counts table = fit.table;
  pass.writer.beginSegment(tableSeg);
  if (auto failure = readBlockHeader(pass, segNum, tableSeg)) return failure;

  const std::int16_t frames = pass.conversion.counts.frames;
  // The plain loop: every captured frame a table frame, nothing moved, the
  // default scale.
  if (!fit.resampled() && !pass.travel && !pass.writer.scaled()) {
    if (auto failure = pass.lines.everyLine().empty()
                           ? convertFramesPlain<R, false>(pass, segNum, tableSeg)
                           : convertFramesPlain<R, true>(pass, segNum, tableSeg))
      return failure;
    pass.writer.endSegment(tableSeg);
    return std::nullopt;
  }
  std::array<double, layout::kChannels> source;
  double* const keep = pass.lines.keepSource() || pass.travel ? source.data() : nullptr;
  const DataLineConverter convert =
      dataLineConverter(R, keep != nullptr, pass.conversion.translationScale);
  long next = 0;  // the table's next frame
  for (std::int16_t i = 0; i < frames; ++i) {
    if (const auto r = fpin.read(); r != LineReader::Result::line) [[unlikely]] {
      return blockCutShort(pass, r, lineOf("frame ", i, segNum));
    }
    // How often the table takes this captured frame: from none to several
    // times.
    long times = 0;
    while (next + times < table.frames && fit.sourceFrame(next + times) == i) ++times;
    if (times == 0) continue;
    Row d;
    d.segment = tableSeg;
    d.frame = static_cast<std::int16_t>(next);
    d.number = fpin.lineNumber();
    if (!convert(fpin.line(), d.values, d.notes, keep, pass.conversion.translationScale))
        [[unlikely]]
      return beyondArithmetic(pass, segNum, i, d.notes.beyond);
    if (pass.travel && !holdInPlace<R>(pass, segNum, i, d, source)) [[unlikely]]
      return beyondArithmetic(pass, segNum, i, d.notes.beyond);
    pass.writer.writeRow(d, times, pass.lines);
    next += times;
  }
  pass.writer.endSegment(tableSeg);
  return std::nullopt;
}

// The conversion from `fpin`, open at the input's start.
std::optional<Failure> convertFrom(Input& input, LineReader& fpin, const Conversion& conversion,
                                   TableWriter& writer, std::span<CaptureObserver* const> observers,
                                   Warnings& warnings) {
  ClipStart clip;
  clip.table = conversion.fit.table;
  for (CaptureObserver* observer : observers) observer->start(clip);
  LineWarnings lineWarnings(warnings, fpin);
  std::vector<CaptureObserver*> all(observers.begin(), observers.end());
  all.push_back(&lineWarnings);
  std::optional<RootTravel> travel;
  if (conversion.inPlace) travel.emplace(*conversion.inPlace, conversion.counts.frames);
  const Pass pass{input,      fpin,
                  conversion, writer,
                  observers,  LineObservers(all),
                  warnings,   travel ? &*travel : nullptr};
  std::int16_t tableSeg = 0;
  for (std::int16_t segNum = 0; segNum < conversion.counts.segments; ++segNum) {
    std::optional<Failure> failure;
    if (!conversion.fit.keeps(segNum) && segNum == 0 && pass.travel) {
      failure = conversion.rounding == Rounding::nearest ? readRootBlock<Rounding::nearest>(pass)
                                                         : readRootBlock<Rounding::truncate>(pass);
    } else if (!conversion.fit.keeps(segNum)) {
      failure = skipSegment(pass, segNum);
    } else {
      failure = conversion.rounding == Rounding::nearest
                    ? convertSegment<Rounding::nearest>(pass, segNum, tableSeg)
                    : convertSegment<Rounding::truncate>(pass, segNum, tableSeg);
      ++tableSeg;
    }
    if (failure) return failure;
    // Stop early on a full disk rather than convert the rest for nothing.
    if (auto lost = writer.writeFailure()) return lost;
  }
  return std::nullopt;
}

}  // namespace

Counted BvaReader::readHeader(Warnings& warnings, bool wantNames) {
  if (form_ == RowForm::local) {
    Counted refused;
    refused.failure = Failure{Failure::Kind::refused,
                              "--local is for BVH captures, and " + input_.name() +
                                  " is none (its first word is not HIERARCHY); nothing was written",
                              0, ""};
    return refused;
  }
  return getStats(input_, warnings, wantNames);
}

std::optional<Failure> BvaReader::convert(const Conversion& conversion, TableWriter& writer,
                                          std::span<CaptureObserver* const> observers,
                                          Warnings& warnings, const Threading& threading) {
  FilePtr file;
  if (auto failure = input_.reopen(file)) return failure;
  const bool twoThreads = threading.mode == Threading::Mode::twoThreads ||
                          (threading.mode == Threading::Mode::automatic &&
                           worthTwoThreads(file.get(), Threading::kLargeCapture));
  if (!twoThreads) {
    LineReader fpin;
    fpin.open(std::move(file));
    return convertFrom(input_, fpin, conversion, writer, observers, warnings);
  }
  std::setvbuf(file.get(), nullptr, _IONBF, 0);  // the pipeline reads in blocks of its own
  Pipeline pipeline(file.get(), threading.blockBytes);
  LineReader fpin;
  fpin.open(pipeline);
  const std::vector<OutFile*> files = writer.allFiles();
  for (OutFile* f : files) f->sendTo(pipeline);
  std::optional<Failure> failure = pipeline.run(
      [&] { return convertFrom(input_, fpin, conversion, writer, observers, warnings); });
  for (OutFile* f : files) f->sendToSelf();
  // A failure to write shows in the files as it would have in a serial run.
  if (!failure)
    if (auto lost = writer.writeFailure()) return lost;
  return failure;
}

}  // namespace bvafix
