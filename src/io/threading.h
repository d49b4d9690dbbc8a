// Whether the conversion takes a second thread (see pipeline.h).
#pragma once

#include <cstddef>

namespace bvafix {

struct Threading {
  enum class Mode { automatic, serial, twoThreads };
  // automatic: two threads when the process may run on two CPUs and the
  // capture is large (kLargeCapture bytes or more); serial otherwise.
  Mode mode = Mode::automatic;
  std::size_t blockBytes = 64 * 1024;  // the input blocks read ahead
  static constexpr long kLargeCapture = 4L * 1024 * 1024;
};

}  // namespace bvafix
