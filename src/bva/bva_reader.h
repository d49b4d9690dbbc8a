// The reader of BVA captures: a counting pass over the whole input first
// (the counts, the frame time, the names), then the conversion pass, which
// streams the input block by block into the table.
#pragma once

#include <optional>
#include <span>

#include "io/input.h"
#include "table/capture_reader.h"

namespace bvafix {

class BvaReader final : public CaptureReader {
 public:
  // Reads `input`, opened; `form` must be world: a BVA capture has no
  // skeleton, so a local form is refused.
  BvaReader(Input& input, RowForm form) : input_(input), form_(form) {}

  Counted readHeader(Warnings& warnings, bool wantNames) override;
  // Opens the input again and turns every segment block into rows of the
  // table, on two threads when `threading` says so.
  std::optional<Failure> convert(const Conversion& conversion, TableWriter& writer,
                                 std::span<CaptureObserver* const> observers, Warnings& warnings,
                                 const Threading& threading) override;

 private:
  Input& input_;
  RowForm form_;
};

}  // namespace bvafix
