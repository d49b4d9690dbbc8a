// Where a run talks: standard output for progress, results and "ERROR: "
// lines; standard error for usage, reasons, warnings and the floating-point
// error.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace bvafix {

struct Console {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  bool quiet = false;  // no progress or result lines on `out`

  // Hands what was printed to `out` to the system; false when any of it was
  // lost.
  bool flushOut() const { return std::fflush(out) == 0 && !std::ferror(out); }
};

// `text` with every control byte (below 0x20 but tab, and 0x7F) written as
// \xHH, so that bytes of an input shown in a message cannot steer the
// terminal.
std::string printable(std::string_view text);

}  // namespace bvafix
