// The conversion pass: the second reading of the input.
#pragma once

#include <optional>
#include <span>

#include "table/counts.h"
#include "io/input.h"
#include "base/failure.h"
#include "table/capture.h"
#include "table/fit.h"
#include "table/fixed_point.h"
#include "io/threading.h"
#include "io/out_file.h"
#include "emit/table_form.h"

namespace bvafix {

// Where the table goes: the form gives the text around the table lines.
struct TableOutput {
  const TableForm& form;
  OutFile& table;           // motion.h, or NAME.c
  OutFile& check;           // mydat.c, or NAME.check.txt
  std::size_t clip = 0;     // which clip of a bank
  OutFile* page = nullptr;  // the preview page, which the observers write
};

// How the table is made from the capture.
struct Conversion {
  Counts counts;  // of the capture: every block is read with counts.frames lines
  Fit fit;        // the segments and frames kept (all, when nothing is fitted)
  Rounding rounding = Rounding::truncate;
};

// Opens the input again and turns every segment block into table lines and
// check lines; shows every header and data line of the blocks kept, and
// the table's segment and frame of each, to `observers` as it goes.
std::optional<Failure> convertAll(Input& input, const Conversion& conversion,
                                  const TableOutput& out,
                                  std::span<CaptureObserver* const> observers,
                                  const Threading& threading = {});

}  // namespace bvafix
