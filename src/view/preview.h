// The preview page (--preview FILE.html): one self-contained HTML file that
// shows the stored motion, written as the conversion pass streams. Its size
// is bounded whatever the capture: frames are sampled evenly when the whole
// table would make it larger than kMaxPageBytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "io/out_file.h"
#include "table/capture.h"

namespace bvafix {

class Preview : public CaptureObserver {
 public:
  static constexpr std::size_t kMaxPageBytes = 16'000'000;

  // Writes the page into `page`, for the capture that the page calls
  // `capture`. The run's outputs own the file.
  Preview(OutFile& page, std::string capture);

  void start(const ClipStart& clip) override;
  void segment(const SegmentStart& segment) override;
  void row(const Row& line) override;

  // The table's frame time, when it is not the capture's (--fps).
  void useFrameTime(double seconds) { fixedFrameTime_ = seconds; }
  // The capture's up axis, y or z (--up).
  void useUp(char up) { up_ = up; }
  // The scale translations are stored at, when it is not 60.
  void useTranslationScale(float scale) { translationScale_ = scale; }

  // Ends the page of a run that converted, with the run's warnings.
  void finish(const std::vector<std::string>& warnings);

  // Every how many frames one is shown, once start() has been called.
  int step() const { return step_; }

 private:
  void beginSegment(std::int16_t segment);
  void endSegment();

  OutFile& page_;
  std::string capture_;
  std::int16_t segments_ = 0;
  std::int16_t frames_ = 0;
  int step_ = 1;
  int shown_ = 0;              // frames shown per segment
  int open_ = -1;              // the segment whose values are being written
  std::string name_;           // the name of the open segment
  bool inStep_ = true;         // and whether its rows were read in step
  std::vector<char> wrapped_;  // per shown frame of the open segment, its wrapped channels
  bool firstValue_ = true;     // no value written yet for the open segment
  std::optional<double> frameTime_;
  std::optional<double> fixedFrameTime_;
  std::vector<int> parents_;
  float translationScale_ = layout::kTranslationScale;
  char up_ = 'y';
  std::optional<std::vector<std::string>>
      rotationOrders_;  // a skeleton's own channels  // a skeleton's: the page draws the bones
};

}  // namespace bvafix
