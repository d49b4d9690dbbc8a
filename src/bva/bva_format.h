// The fixed rules of the BVA format, each in one place: what a segment block
// looks like, where its frame count and frame time are, and what each of the
// six channels of a data line means and how it is scaled.
#pragma once

#include <bit>
#include <cstdint>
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

// A data line holds X, Y, Z translation, then X, Y, Z rotation in degrees.
inline constexpr int kChannels = 6;
inline constexpr bool isTranslation(int channel) {
  return channel < 3;
}
// Translations are stored as 1/60 of the source unit.
inline constexpr float scaleTrans = 60.0f;
// Rotations in degrees are stored in units of 1/4096 of a turn: the
// single-precision value nearest 4096/360, 11.37777805328369140625.
inline constexpr float scaleRot = std::bit_cast<float>(std::uint32_t{0x41360B61});
inline constexpr float scaleOf(int channel) {
  return isTranslation(channel) ? scaleTrans : scaleRot;
}

// The name of a channel: XTRAN, YTRAN, ZTRAN, XROT, YROT, ZROT.
const char* channelName(int channel);

}  // namespace bvafix::bva
