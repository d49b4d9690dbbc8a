// Warnings about input that converts, but not the way its author meant: each
// kind is counted, its first place kept, and all are told once, at the end.
// The statistics pass tells it the counts it found; it watches the
// conversion pass like the report does.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "table/capture.h"
#include "table/fixed_point.h"

namespace bvafix {

struct Warning {
  long count = 0;
  std::string first;  // where it first happened, in words
  long line = 0;      // the input's line where it first happened; 0: the whole input
};

class Warnings : public CaptureObserver {
 public:
  // The frame count line of the first block: `token` is what it holds from
  // index 7 on, `line` its line number; `missing` when the input ended first.
  void frameCount(std::string_view token, std::int16_t frames, long line, bool missing);
  // The end of the counting pass: `headers` segment header lines were seen
  // (counted to `segments` in 16 bits); `firstLine` is the first line of the
  // input, empty when there is none.
  void segmentCount(long headers, std::int16_t segments, std::string_view firstLine, bool empty);
  // A block that does not begin with a segment header line, or whose own
  // frame count differs from the one every block is read with.
  void blockHeader(std::int16_t segment, int k, std::string_view line, long number,
                   bool inStep) override;
  // A data line with something to note (see LineNotes).
  bool wantsEveryLine() const override { return false; }
  void dataLine(const DataLine& line) override {
    if (line.notes.notable())
      noteDataLine(line.segment, line.frame, line.number, line.text, line.notes);
  }

  // True when there is anything to tell.
  bool any() const;
  // A table too large for near reads of AVR program memory (--progmem).
  void farTable(long bytes);
  // A BVH file with `count` values after its last frame, from line `line` on.
  void extraValues(long count, long line);

  // One line per kind seen, without the "bvafix: FILE:LINE: warning: " before it.
  std::vector<std::string> lines() const;
  // Writes one line per kind seen, in the form compilers use, so that IDEs
  // and build logs point at the capture's line:
  // "bvafix: FILE:LINE: warning: TEXT" (no LINE for the whole input), with
  // control bytes of the input escaped.
  void report(std::FILE* errors, const std::string& file) const;

 private:
  void noteDataLine(std::int16_t segment, std::int16_t frame, long line, std::string_view text,
                    const LineNotes& notes);

  Warning wrapped_;
  Warning outOfStep_;
  Warning fused_;
  Warning shortLine_;
  Warning split_;
  Warning blockFrames_;
  // Every kind, in the order they are told.
  std::vector<const Warning*> kinds() const;

  Warning frameCount_;
  Warning segmentCount_;
  Warning farTable_;
  Warning extraValues_;
  std::int16_t frames_ = 0;  // every block is read with this many, from frameCount()
};

}  // namespace bvafix
