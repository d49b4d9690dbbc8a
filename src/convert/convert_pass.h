// The conversion pass: the second reading of the input.
#pragma once

#include <optional>
#include <span>

#include "bva/counts.h"
#include "bva/input.h"
#include "cli/failure.h"
#include "convert/capture_observer.h"
#include "convert/fit.h"
#include "convert/fixed_point.h"
#include "convert/threading.h"
#include "output/out_file.h"
#include "output/table_form.h"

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
