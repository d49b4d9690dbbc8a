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

#include "convert/capture_observer.h"
#include "cli/failure.h"
#include "output/out_file.h"

namespace bvafix {

class Preview : public CaptureObserver {
 public:
  static constexpr std::size_t kMaxPageBytes = 16'000'000;

  // The page `path`, for the capture that the page calls `capture`.
  Preview(std::string path, std::string capture);

  // Creates the page under a temporary name beside `path`.
  std::optional<Failure> open();

  void start(std::int16_t segments, std::int16_t frames) override;
  void blockHeader(std::int16_t segment, int k, std::string_view line, bool inStep) override;
  void dataLine(std::int16_t segment, std::int16_t frame, std::string_view line,
                const std::array<std::int16_t, 6>& values, const LineNotes& notes) override;

  // With `keep`, ends the page with the run's warnings and moves it to its
  // name; otherwise removes it.
  std::optional<Failure> finish(bool keep, const std::vector<std::string>& warnings);

  // Every how many frames one is shown, once start() has been called.
  int step() const { return step_; }

 private:
  void beginSegment(std::int16_t segment);
  void endSegment();

  std::string path_;
  std::string capture_;
  OutFile page_;
  std::int16_t segments_ = 0;
  std::int16_t frames_ = 0;
  int step_ = 1;
  int shown_ = 0;           // frames shown per segment
  int open_ = -1;           // the segment whose values are being written
  std::string name_;        // the name of the next segment, from its header
  bool inStep_ = true;      // and whether its block was read in step
  std::string wrapped_;     // per shown frame of the open segment, its wrapped channels
  bool firstValue_ = true;  // no value written yet for the open segment
  std::optional<double> frameTime_;
};

}  // namespace bvafix
