/*
 * Turns a Failure into the text a run prints and the exit status it ends with. printFailure writes
 * one ERROR line per kind to the console, then sends the system's reason and the detail to the
 * error stream. Usage and overflow failures write no console line.
 */
#include "base/failure.h"

#include <cstring>

#include "base/console.h"
#include "base/exit_status.h"

namespace bvafix {

namespace {

void printDetail(const Failure& failure, std::FILE* errors) {
  // Nothing is printed when there is no detail. With a line, the file and line lead in the
  // compiler form; without one, the detail follows "bvafix: " alone.
  if (failure.detail.empty()) return;
  if (failure.line > 0) {
    std::fprintf(errors, "bvafix: %s:%ld: error: %s\n", printable(failure.file).c_str(),
                 failure.line, printable(failure.detail).c_str());
  } else {
    std::fprintf(errors, "bvafix: %s\n", printable(failure.detail).c_str());
  }
}

}  // namespace

void printFailure(const Failure& failure, std::FILE* console, std::FILE* errors) {
  const char* format = nullptr;
  // Each kind listed below either sets `format` or returns, so the console line further down
  // always has a format.
  switch (failure.kind) {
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
    case Failure::Kind::refused:
      format = "ERROR: %s\n";
      break;
    case Failure::Kind::cantUseDirectory:
      format = "ERROR: can't use the output directory %s\n";
      break;
    case Failure::Kind::malformed:
      format = "ERROR: malformed BVH file %s\n";
      break;
    case Failure::Kind::usage:
      // The caller adds the usage line.
      std::fprintf(errors, "bvafix: %s\n", printable(failure.file).c_str());
      return;
    case Failure::Kind::overflow:
      // The place first, then the two lines of the floating-point error.
      printDetail(failure, errors);
      std::fputs("Floating point error: Overflow.\n", errors);
      std::fputs("Abnormal program termination\n", errors);
      return;
  }
  // Names come from the command line and the capture: no byte of them may
  // steer the terminal.
  const std::string file = printable(failure.file);
  std::fprintf(console, format, file.c_str());
  std::fflush(console);  // before the reasons, when both go to one place
  // The system's reason appears only when `error` is nonzero, and it is printed before the detail.
  if (failure.error != 0)
    std::fprintf(errors, "bvafix: %s: %s\n", file.c_str(), std::strerror(failure.error));
  printDetail(failure, errors);
}

int exitStatus(const Failure& failure) {
  // Only overflow and usage have exit statuses of their own; every other kind ends as a plain
  // failure.
  switch (failure.kind) {
    case Failure::Kind::overflow:
      return exit_status::kBeyondArithmetic;
    case Failure::Kind::usage:
      return exit_status::kUsage;
    default:
      return exit_status::kFailed;
  }
}

}  // namespace bvafix
