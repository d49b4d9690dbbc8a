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
  std::optional<std::pair<long, std::optional<long>>>
      frames;                 // the captured frames kept, FIRST to LAST (none: the last)
  std::optional<double> fps;  // frames per second of the table
  std::optional<std::vector<std::string>> segments;  // the names to keep
};

struct Fit {
  std::vector<bool> keep;      // per segment block of the capture; empty: every one
  std::optional<double> step;  // RATE x T: table frame i is captured frame
                               // first + round(i / step)
  long first = 0;              // the first captured frame kept (--frames)
  bool trimmed = false;        // --frames keeps part of the capture
  Counts table;                // the counts of the table

  bool keeps(std::int16_t segment) const {
    return keep.empty() || keep[static_cast<std::size_t>(segment)];
  }
  // The captured frame that table frame `i` takes.
  long sourceFrame(long i) const;
  // Whether a table frame is other than the captured frame of its number.
  bool resampled() const { return step.has_value() || trimmed; }
};

struct FitResult {
  Fit fit;
  std::optional<std::string> usage;    // a segment name the capture does not have
  std::optional<Failure> failure;      // --fps without a frame time, or a table too long
  std::optional<std::string> warning;  // something the run should say: frames repeated
};

// Fits the capture that the statistics pass `counted` describes.
FitResult fitCapture(const Counted& counted, const FitOptions& options, const std::string& input);

}  // namespace bvafix
