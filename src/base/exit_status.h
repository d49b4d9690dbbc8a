// The exit statuses of a run.
#pragma once

namespace bvafix::exit_status {

inline constexpr int kConverted = 0;         // also --help and --version
inline constexpr int kFailed = 1;            // an "ERROR: " line, or standard output lost text
inline constexpr int kUsage = 2;             // the command line cannot be run; nothing touched
inline constexpr int kBeyondArithmetic = 3;  // a value beyond the arithmetic of the conversion
inline constexpr int kStrictWarnings = 4;    // --strict, and the capture gave warnings

}  // namespace bvafix::exit_status
