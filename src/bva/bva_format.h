// The fixed rules of the BVA format, each in one place: what a segment block
// looks like and where its frame count and frame time are. A data line holds
// the six channels of the table's row (table/layout.h) in their order.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace bvafix::bva {

// A segment block: kHeaderLines header lines, then one data line per frame.
inline constexpr int kHeaderLines = 5;
// A segment header line begins with these bytes, case and column exact.
inline bool isSegmentHeader(std::string_view line) {
  return line.starts_with("Segme");
}
// The name of a segment, from its header line ("Segment: Hips"): what
// follows the first colon (the whole line when there is none), without the
// blanks and line break around it.
std::string_view segmentName(std::string_view headerLine);

// The header line after the segment header holds the frame count: the first
// number from this index on ("Frames: 30", right after the colon).
inline constexpr int kFrameCountLine = 1;
inline constexpr std::size_t kFrameCountColumn = 7;
// The third header line holds the frame time in seconds ("Frame Time: 0.033333").
inline constexpr int kFrameTimeLine = 2;

// The frame time of a frame time line: the value of its first number token,
// when that is there and above 0.
std::optional<double> frameTimeOf(std::string_view line);

}  // namespace bvafix::bva
