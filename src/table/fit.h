// Fitting a capture to its target: the segments kept (--segments) and the
// captured frame that each frame of the table takes (--fps).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "table/counted.h"
#include "table/layout.h"

namespace bvafix {

struct FitOptions {
  std::optional<double> fps;                         // frames per second of the table
  std::optional<std::vector<std::string>> segments;  // the names to keep
};

struct Fit {
  std::vector<bool> keep;      // per segment block of the capture; empty: every one
  std::optional<double> step;  // RATE x T: table frame i is captured frame round(i / step)
  Counts table;                // the counts of the table

  bool keeps(std::int16_t segment) const {
    return keep.empty() || keep[static_cast<std::size_t>(segment)];
  }
  // The captured frame that table frame `i` takes.
  long sourceFrame(long i) const;
};

struct FitResult {
  Fit fit;
  std::optional<std::string> usage;  // a segment name the capture does not have
  std::optional<Failure> failure;    // --fps without a frame time, or a table too long
};

// Fits the capture that the statistics pass `counted` describes.
FitResult fitCapture(const Counted& counted, const FitOptions& options, const std::string& input);

}  // namespace bvafix
