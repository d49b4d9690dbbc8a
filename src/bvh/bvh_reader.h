// The reader of BVH captures, in one reading: the header first (the joints
// as segments, the counts, for fitting the capture), then, before any output
// is touched, every frame of the MOTION section, its joints posed and stored
// as the table in memory, segment-major as it is written.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bvh/bvh_skeleton.h"
#include "io/input.h"
#include "table/capture_reader.h"

namespace bvafix {

// Whether a file that begins with `head` is BVH: its first word, after white
// space (and a UTF-8 byte order mark), is HIERARCHY.
bool looksLikeBvh(std::string_view head);

class BvhReader final : public CaptureReader {
 public:
  // Reads `input`, opened, into rows of `form`: each joint's world pose, or
  // its own channels.
  BvhReader(Input& input, RowForm form) : input_(input), form_(form) {}

  // Reads the HIERARCHY and the MOTION section's header: the joints as
  // segments, the frame count and time, the names. A malformed header or a
  // failed read comes back in the result's failure.
  Counted readHeader(Warnings& warnings, bool wantNames) override;

  // Reads every frame and stores the table of the joints and frames that
  // `conversion` keeps. The `observers` that want the source values see each
  // joint of a frame as it is posed; values after the last frame are warned.
  // A malformed section fails as malformed.
  std::optional<Failure> readAhead(const Conversion& conversion,
                                   std::span<CaptureObserver* const> observers,
                                   Warnings& warnings) override;

  // Writes the stored table segment by segment; the other observers see it
  // as it is written.
  std::optional<Failure> convert(const Conversion& conversion, TableWriter& writer,
                                 std::span<CaptureObserver* const> observers, Warnings& warnings,
                                 const Threading& threading) override;

  const bvh::Skeleton& skeleton() const { return skeleton_; }

 private:
  // A frame of the MOTION section cut short after `read` of its values: a
  // failed read, a word that is no number, or the end.
  Failure frameCutShort(long frame, std::size_t read, std::string_view stop, long lastLine) const;
  Failure beyondArithmetic(std::size_t joint, long frame, int channel, double value,
                           long line) const;
  // What follows the last frame.
  std::optional<Failure> readRest(Warnings& warnings);

  Input& input_;
  RowForm form_;
  std::string name_;
  bvh::Skeleton skeleton_;
  std::unique_ptr<bvh::Tokens> tokens_;  // at the MOTION section's first value
  long headerLine_ = 0;
  std::vector<std::int16_t> stored_;   // six a joint-frame, frame-major
  std::vector<std::uint8_t> wrapped_;  // a joint-frame's wrapped channels, for the page
};

// The parent of each joint kept, as an index of the table (-1 for a root, or
// when no ancestor is kept).
std::vector<int> keptParents(const bvh::Skeleton& skeleton, const Fit& fit);

}  // namespace bvafix
