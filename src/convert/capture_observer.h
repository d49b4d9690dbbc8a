// What the conversion pass shows, as it streams, to those that look at the
// capture beside the table: the warnings, the report and the preview page.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "bva/counts.h"
#include "convert/fixed_point.h"

namespace bvafix {

class CaptureObserver {
 public:
  virtual ~CaptureObserver() = default;

  // Whether dataLine needs the source values in its notes (they cost the
  // conversion a little, so only those that read them ask).
  virtual bool wantsSourceValues() const { return false; }
  // Whether dataLine needs every data line, or only those with something to
  // note (LineNotes::notable), which are few.
  virtual bool wantsEveryLine() const { return true; }
  // The counts, before the first block is read.
  virtual void start(Counts /*counts*/) {}
  // Header line `k` (0 to 4) of block `segment`, line `number` of the input;
  // `inStep` when the block begins with a segment header line.
  virtual void blockHeader(std::int16_t /*segment*/, int /*k*/, std::string_view /*line*/,
                           long /*number*/, bool /*inStep*/) {}
  // A data line, line `number` of the input, and what was stored of it.
  virtual void dataLine(std::int16_t /*segment*/, std::int16_t /*frame*/, std::string_view /*line*/,
                        long /*number*/, const std::array<std::int16_t, 6>& /*values*/,
                        const LineNotes& /*notes*/) {}
};

}  // namespace bvafix
