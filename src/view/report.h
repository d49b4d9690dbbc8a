// The quantisation report (--report): what the fixed point did to each
// channel of the capture, gathered in constant memory as the conversion pass
// streams.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "table/capture.h"
#include "table/packing.h"
#include "table/servo.h"

namespace bvafix {

class Report : public CaptureObserver {
 public:
  // `vectors`: whether the usual line may use the processor's vectors
  // (best) or not (baseline: for the tests of both ways).
  explicit Report(Vectors vectors = Vectors::best);
  bool wantsSourceValues() const override { return true; }
  void start(const ClipStart& clip) override;
  void segment(const SegmentStart& segment) override;
  void row(const Row& line) override;

  // The table's frame time, when it is not the capture's (--fps).
  void useFrameTime(double seconds) { fixedFrameTime_ = seconds; }
  // The scale translations are stored at (--translation-scale).
  void useTranslationScale(float scale) { translationScale_ = scale; }

  // Keeps every stored and source value, for the figures of a packed table.
  void keepForPacking() { keep_ = true; }
  // The packed table's figures: its bytes, and how far its values lie from
  // the table's and from the source values.
  void usePacked(const packing::Packed& packed);

  // The servo table's figures, a line a servo.
  void useServos(const servo::Profile& profile, const servo::Table& table);

  // Writes the report: the capture, a line per channel, the table's size.
  void print(std::FILE* out, Counts counts) const;

 private:
  // The usual line: six source values, none wrapped (where the processor
  // has the 32-byte vector kind).
  void fullLine(const double* source, const std::array<std::int16_t, layout::kChannels>& values);
  // Any other line than the usual: one with fewer values, or a wrapped one.
  [[gnu::noinline]] void otherLine(const std::array<std::int16_t, layout::kChannels>& values,
                                   const LineNotes& notes);

  // The figures by channel, each kind in an array of its own so that the
  // usual line updates all six channels at once.
  std::array<long, layout::kChannels>
      values_{};  // source values seen (a missing value is none), past fullLines_
  std::array<long, layout::kChannels> wrapped_{};  // of them, stored wrapped
  std::array<double, layout::kChannels>
      smallest_;  // of all source values (of none: the infinities)
  std::array<double, layout::kChannels> largest_;
  std::array<double, layout::kChannels>
      largestError_;    // of the values not wrapped, in units of the
                        // step for translations (see errorOf); -1: none
  long fullLines_ = 0;  // lines of six values, none wrapped, seen at once
  // What a packed table is compared with: every row's values, source values
  // and the channels that have an error figure (bit k), kept when asked.
  void keep(const Row& row);
  bool keep_ = false;
  Counts keptCounts_;
  std::size_t keptRows_ = 0;  // the rows of the whole table
  std::vector<std::int16_t> keptValues_;
  std::vector<float> keptSources_;
  std::vector<std::uint8_t> keptMask_;  // one a row
  struct PackedFigures {
    long maxError = 0;
    long dataBytes = 0;
    long indexBytes = 0;
    std::array<long, layout::kChannels> steps{};    // largest |packed - table|
    std::array<double, layout::kChannels> total{};  // largest error from the source, as
                                                    // errorOf; -1: none
  };
  std::optional<PackedFigures> packed_;
  std::string servos_;  // the servo lines, made when the table is
  bool wide_ = false;   // fullLine may be used
  float translationScale_ = layout::kTranslationScale;
  std::optional<double> frameTime_;
  std::optional<double> fixedFrameTime_;
};

// `value / divisor` to six decimals, an exact tie to the even digit, with no
// rounding on the way: for the error figures of the report.
std::string dividedExactly(double value, unsigned divisor);
// `error / scale` (a single-precision scale above 0) the same way.
std::string inSourceUnits(double error, float scale);

}  // namespace bvafix
