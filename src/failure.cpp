/*
 * Turns a Failure into its message and exit status: each file failure prints one line naming its
 * file to `console`, while an overflow prints two fixed lines to `errors` instead.
 */
#include "failure.h"

namespace bvafix {

void printFailure(const Failure& failure, std::FILE* console, std::FILE* errors) {
  const char* format = nullptr;
  switch (failure.kind) {
    // Both kinds share one message.
    case Failure::Kind::cantCreate:
    case Failure::Kind::cantOpen:
      format = "ERROR: can't open %s\n";
      break;
    case Failure::Kind::cantReopen:
      format = "ERROR: can't open input .bva file %s\n";
      break;
    case Failure::Kind::cantRead:
      format = "ERROR: can't read %s\n";
      break;
    case Failure::Kind::unexpectedEnd:
      format = "ERROR: unexpected end of %s\n";
      break;
    case Failure::Kind::cantWrite:
      format = "ERROR: can't write %s\n";
      break;
    case Failure::Kind::overflow:
      // An overflow names no file and returns before the shared print below.
      std::fputs("Floating point error: Overflow.\n", errors);
      std::fputs("Abnormal program termination\n", errors);
      return;
  }
  std::fprintf(console, format, failure.file.c_str());
}

int exitStatus(const Failure& failure) {
  // 3 for an overflow, 1 for any other kind.
  return failure.kind == Failure::Kind::overflow ? 3 : 1;
}

}  // namespace bvafix
