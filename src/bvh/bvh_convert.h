// BVH captures through the same table as BVA, in one reading: the header
// first (the counts, for fitting the capture), then every frame of the
// MOTION section, its joints posed and stored as the table in memory,
// segment-major as it is written, before any output is touched.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "io/input.h"
#include "bva/stats_pass.h"
#include "bvh/bvh_skeleton.h"
#include "base/failure.h"
#include "table/capture.h"
#include "bva/bva_reader.h"
#include "table/warnings.h"

namespace bvafix {

// What a joint's six stored channels are.
enum class BvhForm {
  world,  // its world position, and its world rotation as Euler angles in the BVA order
  local,  // its own channels: translation (or OFFSET), rotations by axis
};

class BvhCapture {
 public:
  // Reads the HIERARCHY and the MOTION section's header: the joints as
  // segments, the frame count and time, the names. A malformed header or a
  // failed read comes back in the result's failure.
  Counted readHeader(Input& input);

  // Reads every frame and stores the table of the joints and frames that
  // `conversion` keeps. `observers` (the warnings, the report) see each joint
  // of a frame as it is posed; values after the last frame are warned in
  // `warnings`. A malformed section fails as malformed.
  std::optional<Failure> readMotion(const Conversion& conversion, BvhForm form,
                                    std::span<CaptureObserver* const> observers,
                                    Warnings& warnings);

  // Writes the stored table segment by segment; `observers` (the preview)
  // see it as it is written.
  std::optional<Failure> write(const Conversion& conversion, const TableOutput& out,
                               std::span<CaptureObserver* const> observers) const;

  const bvh::Skeleton& skeleton() const { return skeleton_; }

 private:
  std::string name_;
  bvh::Skeleton skeleton_;
  std::unique_ptr<bvh::Tokens> tokens_;  // at the MOTION section's first value
  long headerLine_ = 0;
  std::vector<std::int16_t> stored_;   // six a joint-frame, segment-major
  std::vector<std::uint8_t> wrapped_;  // a joint-frame's wrapped channels, for the page
};

// The parent of each joint kept, as an index of the table (-1 for a root, or
// when no ancestor is kept).
std::vector<int> keptParents(const bvh::Skeleton& skeleton, const Fit& fit);

}  // namespace bvafix
