// What a reader says of its capture before any output is touched.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "table/layout.h"

namespace bvafix {

// What a reader says of its capture before the rows: the counts, the frame
// time, the names, or why it could not read that far.
struct Counted {
  Counts counts;
  std::optional<Failure> failure;   // malformed or refused: the run touches nothing;
                                    // otherwise it is told once the outputs are made
  bool sawHeader = false;           // the capture said how many frames it has
  std::string token;                // the frame count as written, as the console shows it
  std::optional<double> frameTime;  // seconds a frame
  std::vector<std::string> names;   // the segments' names, when asked for or known
};

}  // namespace bvafix
