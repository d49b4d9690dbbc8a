// The quantisation report (--report): what the fixed point did to each
// channel of the capture, gathered in constant memory as the conversion pass
// streams.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "convert/capture_observer.h"

namespace bvafix {

class Report : public CaptureObserver {
 public:
  void blockHeader(std::int16_t segment, int k, std::string_view line, long number,
                   bool inStep) override;
  void dataLine(std::int16_t segment, std::int16_t frame, std::string_view line, long number,
                const std::array<std::int16_t, 6>& values, const LineNotes& notes) override;

  // The table's frame time, when it is not the capture's (--fps).
  void useFrameTime(double seconds) { fixedFrameTime_ = seconds; }

  // Writes the report: the capture, a line per channel, the table's size.
  void print(std::FILE* out, Counts counts) const;

 private:
  struct Channel {
    long values = 0;      // source values seen (a missing value is none)
    long wrapped = 0;     // of them, stored wrapped
    double smallest = 0;  // of all source values
    double largest = 0;
    double largestError = -1;  // of the values not wrapped, in units of the
                               // step for translations (see errorOf)
  };
  std::array<Channel, 6> channels_;
  std::optional<double> frameTime_;
  std::optional<double> fixedFrameTime_;
};

// `value / divisor` to six decimals, an exact tie to the even digit, with no
// rounding on the way: for the error figures of the report.
std::string dividedExactly(double value, unsigned divisor);

}  // namespace bvafix
