// The statistics pass: the first reading of the input.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "table/counts.h"
#include "io/input.h"
#include "base/console.h"
#include "base/failure.h"
#include "table/warnings.h"

namespace bvafix {

// What the statistics pass found, or why it could not read the input.
struct Counted {
  Counts counts;
  std::optional<Failure> failure;
  bool sawHeader = false;           // a segment header line was found
  std::string token;                // the frame count token, as the console shows it
  std::optional<double> frameTime;  // from the frame time line of the first block
  std::vector<std::string> names;   // the segments' names, when asked for
};

// Reads the input's first opening to its end: counts the segment header
// lines, takes the frame count from the line after the first of them and the
// frame time from the line after that, and tells `warnings` what it saw.
// With `wantNames`, also keeps the name of every segment (the first 32767).
Counted getStats(Input& input, Warnings& warnings, bool wantNames = false);

// The console lines of the statistics pass: the frame count token and the
// frame count, once a header line was found.
void printStats(const Console& console, const Counted& counted);

}  // namespace bvafix
