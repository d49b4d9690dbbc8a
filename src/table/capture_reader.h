// What every reader of a capture format does, in the order a run asks: the
// run names no format, and a new format is a new reader.
#pragma once

#include <optional>
#include <span>

#include "base/failure.h"
#include "io/threading.h"
#include "table/capture.h"
#include "table/counted.h"
#include "table/table_writer.h"
#include "table/warnings.h"

namespace bvafix {

// What a row holds of a segment that has a parent.
enum class RowForm {
  world,  // its pose in the capture's frame
  local,  // its own channels, relative to its parent (a format with a skeleton)
};

class CaptureReader {
 public:
  virtual ~CaptureReader() = default;

  // Reads what the capture says before its rows, telling `warnings` what is
  // odd there; with `wantNames`, every segment's name. A failure of kind
  // malformed or refused means the run touches nothing; any other is told
  // once the outputs are made.
  virtual Counted readHeader(Warnings& warnings, bool wantNames) = 0;

  // Reads, before any output is touched, what the format needs read first.
  // A reader that reads every row here shows the rows to the `observers`
  // that want the source values, and not again in convert(). Failures as
  // readHeader's.
  virtual std::optional<Failure> readAhead(const Conversion& /*conversion*/,
                                           std::span<CaptureObserver* const> /*observers*/,
                                           Warnings& /*warnings*/) {
    return std::nullopt;
  }

  // Writes the table of `conversion` through `writer`, showing `observers`
  // the clip, its segments and every row, as they go.
  virtual std::optional<Failure> convert(const Conversion& conversion, TableWriter& writer,
                                         std::span<CaptureObserver* const> observers,
                                         Warnings& warnings, const Threading& threading) = 0;
};

}  // namespace bvafix
