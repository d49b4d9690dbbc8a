// The one form in which every reader hands over a capture, whatever its
// format: what it says before any output is touched (Counted), then events
// that observers turn into what they show: where the clip and each segment
// begin, and every stored row. No observer reads capture text.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "table/counted.h"
#include "table/fit.h"
#include "table/fixed_point.h"
#include "table/layout.h"

namespace bvafix {

// How the table is made from the capture.
struct Conversion {
  Counts counts;  // of the capture
  Fit fit;        // the segments and frames kept (all, when nothing is fitted)
  Rounding rounding = Rounding::truncate;
  float translationScale = layout::kTranslationScale;  // a translation is stored as value x this
  // --in-place: the two horizontal translation channels, which hold the
  // root's travel; none: the travel is kept.
  std::optional<std::array<int, 2>> inPlace;
};

// The root's travel on the ground plane, removed (--in-place): each kept
// frame's horizontal translations less the root's own since the first kept
// frame. Held per captured frame (at most 32767 of them), for a reader that
// reads the root's frames before the other segments'.
class RootTravel {
 public:
  RootTravel(std::array<int, 2> axes, long frames)
      : axes_(axes), root_(static_cast<std::size_t>(std::max(frames, 0L))) {}

  // The root's translation at captured frame `frame`; the first one given
  // is where every frame is held.
  void root(long frame, const double* translation) {
    auto& at = root_[static_cast<std::size_t>(frame)];
    for (std::size_t h = 0; h < 2; ++h) at[h] = translation[axes_[h]];
    if (first_ < 0) first_ = frame;
  }
  // Moves `translation`, of captured frame `frame`, with the root back to
  // where the first kept frame had it.
  void hold(long frame, double* translation) const {
    if (first_ < 0) return;
    const auto& at = root_[static_cast<std::size_t>(frame)];
    const auto& first = root_[static_cast<std::size_t>(first_)];
    for (std::size_t h = 0; h < 2; ++h) translation[axes_[h]] -= at[h] - first[h];
  }
  const std::array<int, 2>& axes() const { return axes_; }

 private:
  std::array<int, 2> axes_;
  std::vector<std::array<double, 2>> root_;
  long first_ = -1;
};

// The clip, before its first segment.
struct ClipStart {
  Counts table;                                            // of the table
  std::optional<double> frameTime;                         // when known before the rows
  std::optional<std::vector<int>> parents;                 // a skeleton's: each segment's
                                                           // parent in the table, -1 for a root
  std::optional<std::vector<std::string>> rotationOrders;  // each segment's own rotation
                                                           // channels in order ("ZXY")
};

// A segment of the table, before its rows.
struct SegmentStart {
  std::int16_t segment = 0;         // of the table
  std::string_view name;            // as the capture gives it; empty when out of step
  bool inStep = true;               // false: the rows may not be this segment's
  std::optional<double> frameTime;  // the frame time the capture gives with the segment
};

// A stored row: where it stands in the table, where it came from, and what
// was stored of it.
struct Row {
  std::int16_t segment = 0;  // of the table
  std::int16_t frame = 0;    // of the table
  long number = 0;           // the input line it was read on; 0 when none is known
  std::array<std::int16_t, layout::kChannels> values{};
  LineNotes notes;
};

class CaptureObserver {
 public:
  virtual ~CaptureObserver() = default;

  // Whether row() needs the source values in its notes (they cost the
  // conversion a little, so only those that read them ask).
  virtual bool wantsSourceValues() const { return false; }
  // Whether row() needs every row, or only those with something to note
  // (LineNotes::notable), which are few.
  virtual bool wantsEveryLine() const { return true; }
  virtual void start(const ClipStart& /*clip*/) {}
  virtual void segment(const SegmentStart& /*segment*/) {}
  virtual void row(const Row& /*row*/) {}
};

// The observers of a pass, sorted once by what they see of the rows.
class LineObservers {
 public:
  explicit LineObservers(std::span<CaptureObserver* const> all) {
    for (CaptureObserver* observer : all) {
      (observer->wantsEveryLine() ? everyLine_ : notable_).push_back(observer);
      keepSource_ = keepSource_ || observer->wantsSourceValues();
    }
  }

  // Whether the pass must keep the source values for them.
  bool keepSource() const { return keepSource_; }
  std::span<CaptureObserver* const> everyLine() const { return everyLine_; }
  std::span<CaptureObserver* const> notable() const { return notable_; }

  // Shows a row to those that see every row, and to the rest when it has
  // something to note.
  void row(const Row& row) const {
    for (CaptureObserver* observer : everyLine_) observer->row(row);
    if (row.notes.notable()) [[unlikely]]
      for (CaptureObserver* observer : notable_) observer->row(row);
  }

 private:
  std::vector<CaptureObserver*> everyLine_;
  std::vector<CaptureObserver*> notable_;
  bool keepSource_ = false;
};

}  // namespace bvafix
