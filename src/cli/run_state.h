// The run state: what the two passes of a run share. `run` sets it up, the
// statistics pass fills in the counts, the conversion pass reads them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "convert/capture_observer.h"
#include "bva/input.h"
#include "bva/line_reader.h"
#include "output/out_file.h"
#include "output/table_text.h"
#include "convert/warnings.h"

namespace bvafix {

struct RunState {
  std::string infile;  // the input path, as given; "-" is standard input
  Input input;         // opens `infile` for each pass
  LineReader fpin;     // the input, opened by each pass
  OutFile fpout;       // motion.h (or NAME.c): the count block, then the motion table
  OutFile fptest;      // mydat.c (or NAME.check.txt): one check line per frame
  TableForm form;      // the classic motion.h, or a C module
  std::int16_t totalSegments = 0;
  std::int16_t totalFrames = 0;
  Warnings warnings;                        // told at the end of the run, whatever ended it
  std::FILE* console = stdout;              // progress, results and "ERROR: " lines
  std::FILE* errors = stderr;               // usage, warnings and the floating-point error
  bool quiet = false;                       // no progress or result lines on the console
  std::vector<CaptureObserver*> observers;  // shown the capture as the conversion streams
};

}  // namespace bvafix
