// The BVH format: a HIERARCHY of joints, each with an OFFSET and CHANNELS,
// then a MOTION section of frames, every frame one value per channel of
// every joint, in the order the joints appear.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bvh/bvh_tokens.h"
#include "table/layout.h"

namespace bvafix::bvh {

enum class Channel { xPosition, yPosition, zPosition, xRotation, yRotation, zRotation };

struct Joint {
  std::string name;
  int parent = -1;  // index of the parent joint; -1 for a root
  std::array<double, 3> offset{};
  std::vector<Channel> channels;  // in the file's order
  bool hasPosition() const;
  // The rotation channels' axes in order, e.g. "ZXY".
  std::string rotationOrder() const;
};

struct Skeleton {
  std::vector<Joint> joints;  // End Sites are not joints
  std::size_t channels = 0;   // values per frame
  long frames = 0;
  std::optional<double> frameTime;  // above 0
};

// What is wrong with a file, and where.
struct Malformed {
  long line;
  std::string what;
};

// The largest count of frames or joints the table's 16-bit counts hold.
inline constexpr long kMaxCount = layout::kMaxFrames;
// The longest joint name, in bytes: it becomes a C string and part of a C
// name in the module.
inline constexpr std::size_t kMaxName = 255;
static_assert(layout::kMaxFrames == layout::kMaxSegments);

// Reads the HIERARCHY and the MOTION section's header ("Frames:", "Frame
// Time:"), leaving `tokens` at the first value.
std::variant<Skeleton, Malformed> readHeader(Tokens& tokens);

// A value of the MOTION section: a decimal number (an exponent and a '+'
// allowed), finite; none when the word is not one.
std::optional<double> numberOf(std::string_view word);

}  // namespace bvafix::bvh
