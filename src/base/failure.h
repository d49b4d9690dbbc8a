// The ways a run can fail, and the one place that words them.
#pragma once

#include <cstdio>
#include <string>

namespace bvafix {

struct Failure {
  enum class Kind {
    cantCreate,        // an output file cannot be created
    cantOpen,          // the input cannot be opened for counting
    cantReopen,        // the input cannot be opened again for converting
    cantRead,          // reading the input failed other than at its end
    unexpectedEnd,     // the input ends before the counts say it does
    cantWrite,         // an output file lost text
    overflow,          // a value is beyond the arithmetic of the conversion
    refused,           // a run that cannot be made: `file` holds why
    cantUseDirectory,  // the output directory is missing or not a directory
    malformed,         // a BVH file that is not well formed: `detail` says how
    usage,             // the command line asks for what cannot be: `file` holds why
  };
  Kind kind;
  std::string file;    // the file it names, as given or created
  int error = 0;       // the system's reason, when there is one
  std::string detail;  // where it happened, when that can be said
  long line = 0;       // the input's line it happened on, when there is one

  bool operator==(const Failure&) const = default;
};

// The "ERROR: " line on `console`, or the floating-point error on `errors`;
// then on `errors` the system's reason and the detail, each as a line that
// begins "bvafix: ". A detail with a line of the input is in the form
// compilers use: "bvafix: FILE:LINE: error: DETAIL".
void printFailure(const Failure& failure, std::FILE* console, std::FILE* errors);

// exit_status::kBeyondArithmetic for a value beyond the arithmetic,
// exit_status::kUsage for a usage error, exit_status::kFailed for everything
// else.
int exitStatus(const Failure& failure);

}  // namespace bvafix
