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

#include "table/capture.h"
#include "io/out_file.h"

namespace bvafix {

class Preview : public CaptureObserver {
 public:
  static constexpr std::size_t kMaxPageBytes = 16'000'000;

  // Writes the page into `page`, for the capture that the page calls
  // `capture`. The run's outputs own the file.
  Preview(OutFile& page, std::string capture);

  void start(Counts counts) override;
  void blockHeader(std::int16_t segment, int k, std::string_view line, long number,
                   bool inStep) override;
  void dataLine(const DataLine& line) override;

  // The table's frame time, when it is not the capture's (--fps).
  void useFrameTime(double seconds) { fixedFrameTime_ = seconds; }
  // The segments' parents (a BVH skeleton): the page draws the bones.
  void useParents(std::vector<int> parents) { parents_ = std::move(parents); }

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
  std::string name_;           // the name of the next segment, from its header
  bool inStep_ = true;         // and whether its block was read in step
  std::vector<char> wrapped_;  // per shown frame of the open segment, its wrapped channels
  bool firstValue_ = true;     // no value written yet for the open segment
  std::optional<double> frameTime_;
  std::optional<double> fixedFrameTime_;
  std::vector<int> parents_;
};

}  // namespace bvafix
