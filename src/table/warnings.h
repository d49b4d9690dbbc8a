// Warnings about a capture that converts, but not the way its author meant:
// each kind is counted, its first place kept, and all are told once, at the
// end. The readers say what they saw, in their own words; the kinds and the
// way they are told stand here.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "table/capture.h"

namespace bvafix {

// Every kind, in the order they are told.
enum class WarningKind {
  wrapped,       // a value beyond 16 bits, stored wrapped (counted)
  outOfStep,     // a block that does not begin where a segment begins (counted)
  fused,         // a token of two numbers (counted)
  shortLine,     // a row with fewer values than channels (counted)
  split,         // a number read as two (counted)
  blockFrames,   // a block whose own frame count differs (counted)
  frameCount,    // the capture's frame count
  segmentCount,  // the capture's segment count
  bigTable,      // a table too large for one object of a 16-bit target
  extraValues,   // values after the last frame
  repeated,      // a table rate above the capture's: frames repeat
  leftOut,       // a module's playback without what a frame time gives
};
inline constexpr std::size_t kWarningKinds = 12;

struct Warning {
  long count = 0;
  std::string first;  // where it first happened, in words
  long line = 0;      // the input's line where it first happened; 0: the whole input
};

class Warnings {
 public:
  // `times` more of a counted kind; the first place is kept.
  void tally(WarningKind kind, std::string first, long line, long times);
  // Whether a kind was seen already (its first place is kept).
  bool seen(WarningKind kind) const { return at(kind).count > 0; }
  // A kind told once, in words of its own.
  void once(WarningKind kind, std::string text, long line);

  // The values of a row (segment and frame of the table, from input line
  // `line`) whose bit is set in `wrapped`.
  void wrappedValues(std::int16_t segment, std::int16_t frame, long line, unsigned wrapped);
  // A table of `bytes`, more than a 16-bit target makes one object of
  // (without --progmem, which makes it in parts).
  void bigTable(long bytes);

  // True when there is anything to tell.
  bool any() const;
  // One line per kind seen, without the "bvafix: FILE:LINE: warning: " before it.
  std::vector<std::string> lines() const;
  // Writes one line per kind seen, in the form compilers use, so that IDEs
  // and build logs point at the capture's line:
  // "bvafix: FILE:LINE: warning: TEXT" (no LINE for the whole input), with
  // control bytes escaped.
  void report(std::FILE* errors, const std::string& file) const;

 private:
  Warning& at(WarningKind kind) { return kinds_[static_cast<std::size_t>(kind)]; }
  const Warning& at(WarningKind kind) const { return kinds_[static_cast<std::size_t>(kind)]; }

  std::array<Warning, kWarningKinds> kinds_;
  bool wrappedTranslation_ = false;  // a translation was among the wrapped values
};

// Tells `warnings` of the rows with values stored wrapped.
class WrappedWarnings final : public CaptureObserver {
 public:
  explicit WrappedWarnings(Warnings& warnings) : warnings_(warnings) {}
  bool wantsEveryLine() const override { return false; }
  void row(const Row& row) override {
    warnings_.wrappedValues(row.segment, row.frame, row.number, row.notes.wrapped);
  }

 private:
  Warnings& warnings_;
};

// "segment S, frame F (line L)": where a row of the table came from.
std::string rowPlace(std::int16_t segment, std::int16_t frame, long line);

}  // namespace bvafix
