// BVH captures through the same table as BVA: two passes over the input,
// the first to read the skeleton and check the MOTION section, the second
// to pose every joint in every frame and write the table segment by segment.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "bva/input.h"
#include "bva/stats_pass.h"
#include "bvh/bvh_skeleton.h"
#include "cli/failure.h"
#include "convert/capture_observer.h"
#include "convert/convert_pass.h"
#include "convert/warnings.h"

namespace bvafix {

// What a joint's six stored channels are.
enum class BvhForm {
  world,  // its world position, and its world rotation as Euler angles in the BVA order
  local,  // its own channels: translation (or OFFSET), rotations by axis
};

struct BvhCounted {
  Counted counted;  // joints as segments, the frame count and time, the names
  bvh::Skeleton skeleton;
};

// The first reading: the skeleton, and every value of the MOTION section
// checked (a malformed file fails here, before any output is touched).
BvhCounted getBvhStats(Input& input, Warnings& warnings);

// The second reading: every joint kept by `conversion` in every frame it
// keeps. `byFrame` observers (warnings, report) see each joint of a frame as
// it is posed; `bySegment` ones (the preview) see the table segment by
// segment as it is written.
std::optional<Failure> convertBvh(Input& input, const bvh::Skeleton& skeleton,
                                  const Conversion& conversion, BvhForm form,
                                  const TableOutput& out, std::span<CaptureObserver* const> byFrame,
                                  std::span<CaptureObserver* const> bySegment);

// The parent of each joint kept, as an index of the table (-1 for a root, or
// when no ancestor is kept).
std::vector<int> keptParents(const bvh::Skeleton& skeleton, const Fit& fit);

}  // namespace bvafix
