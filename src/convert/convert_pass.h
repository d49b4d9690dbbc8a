// The conversion pass: the second reading of the input.
#pragma once

#include <optional>
#include <span>

#include "bva/counts.h"
#include "bva/input.h"
#include "cli/failure.h"
#include "convert/capture_observer.h"
#include "output/out_file.h"
#include "output/table_form.h"

namespace bvafix {

// Where the table goes: the form gives the text around the table lines.
struct TableOutput {
  const TableForm& form;
  OutFile& table;  // motion.h, or NAME.c
  OutFile& check;  // mydat.c, or NAME.check.txt
};

// Opens the input again and turns every segment block into table lines and
// check lines, reading each block with `counts`; shows every header and data
// line to `observers` as it goes.
std::optional<Failure> convertAll(Input& input, Counts counts, const TableOutput& out,
                                  std::span<CaptureObserver* const> observers);

}  // namespace bvafix
