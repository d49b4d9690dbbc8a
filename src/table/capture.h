// What the conversion pass shows, as it streams, to those that look at the
// capture beside the table: the warnings, the report and the preview page.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "table/counts.h"
#include "table/fixed_point.h"

namespace bvafix {

// A data line as the observers see it: where it stands in the table, the
// input line, and what was stored of it.
struct DataLine {
  std::int16_t segment = 0;  // of the table
  std::int16_t frame = 0;    // of the table
  std::string_view text;     // the input line; empty for a BVH capture
  long number = 0;           // its line number in the input; for a BVH capture the line
                             // its frame begins on, or 0 when written from the table
  std::array<std::int16_t, 6> values{};
  LineNotes notes;
};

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
  // A data line and what was stored of it.
  virtual void dataLine(const DataLine& /*line*/) {}
};

// The observers of a conversion pass, sorted once by what they see of the
// data lines.
class LineObservers {
 public:
  explicit LineObservers(std::span<CaptureObserver* const> all) {
    for (CaptureObserver* observer : all) {
      (observer->wantsEveryLine() ? everyLine_ : notable_).push_back(observer);
      keepSource_ = keepSource_ || observer->wantsSourceValues();
    }
  }

  // Whether the pass must keep the source values for them.
  bool keepSource() const { return keepSource_; }
  std::span<CaptureObserver* const> everyLine() const { return everyLine_; }
  std::span<CaptureObserver* const> notable() const { return notable_; }

  // Shows a data line to those that see every line, and to the rest when it
  // has something to note.
  void dataLine(const DataLine& line) const {
    for (CaptureObserver* observer : everyLine_) observer->dataLine(line);
    if (line.notes.notable()) [[unlikely]]
      for (CaptureObserver* observer : notable_) observer->dataLine(line);
  }

 private:
  std::vector<CaptureObserver*> everyLine_;
  std::vector<CaptureObserver*> notable_;
  bool keepSource_ = false;
};

}  // namespace bvafix
