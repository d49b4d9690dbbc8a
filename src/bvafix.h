// bvafix: converts a BVA motion-capture file into C source holding every
// frame of every segment in 16-bit fixed point.
//
// The run state below is everything the two passes share. `main` fills it,
// `getStats` counts the segment blocks and the frames per block, and
// `convertSegment` turns one block into lines of motion.h and mydat.c.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "diagnostics.h"
#include "line_reader.h"
#include "out_file.h"

namespace bvafix {

inline constexpr std::string_view kVersion = "1.0.0";

struct RunState {
  std::string infile;  // the input path, as given
  LineReader fpin;     // the input, opened by each pass
  OutFile fpout;       // motion.h: the count block, then the motion table
  OutFile fptest;      // mydat.c: one check line per frame
  OutFile fpinclude;   // frame.h: created and left empty
  std::int16_t totalSegments = 0;
  std::int16_t totalFrames = 0;
  bool first = true;            // the first segment header line has not been seen
  Diagnostics diagnostics;      // warnings, told at the end of the run
  std::FILE* console = stdout;  // progress, results and "ERROR: " lines
  std::FILE* errors = stderr;   // usage, warnings and the floating-point error
};

// How a step ended; `run` turns it into the exit status.
enum class Status {
  ok,
  failed,    // an "ERROR: " line was printed: exit status 1
  overflow,  // a value beyond the arithmetic was reported: exit status 3
};

// The statistics pass: reads the input once, sets `totalSegments` and
// `totalFrames`, prints the frame count and writes the count block.
Status getStats(RunState& state);

// Finds the next number token (a run of digits, '.' and '-') in `s` at or
// after index `l`, stores it in `n` (empty when there is none) and returns the
// index just past it. Never looks beyond the end of `s`.
std::size_t getNextNum(std::string_view s, std::string_view& n, std::size_t l);

// Converts segment block `segNum`, read from where `fpin` stands: skips its
// five header lines and turns `totalFrames` data lines into table lines of
// motion.h and check lines of mydat.c.
Status convertSegment(RunState& state, std::int16_t segNum);

// The conversion pass: opens the input again and converts every block.
Status convertAll(RunState& state);

// The whole run sequence for the given arguments; returns the exit status.
int run(int argc, const char* const argv[], RunState& state);

}  // namespace bvafix

int main(int argc, char* argv[]);
