// The layout of a stored row, and the limits of the table: every number that
// says what a value means or how many there may be stands here once, and the
// ones made from others are checked where they are made.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace bvafix {

namespace layout {

// A row holds a segment's values of one frame: X, Y, Z translation, then X,
// Y, Z rotation.
inline constexpr int kChannels = 6;
inline constexpr int kTranslations = 3;
inline constexpr bool isTranslation(int channel) {
  return channel < kTranslations;
}

// The channels' names, as the warnings, failures and the report name them.
inline constexpr const char* kChannelNames[kChannels] = {"XTRAN", "YTRAN", "ZTRAN",
                                                         "XROT",  "YROT",  "ZROT"};
inline constexpr const char* channelName(int channel) {
  return kChannelNames[channel];
}

// Translations are stored as 1/60 of the source unit.
inline constexpr float kTranslationScale = 60.0f;
// Rotations in degrees are stored in units of 1/4096 of a turn: the
// single-precision value nearest 4096/360, 11.37777805328369140625.
inline constexpr float kRotationScale = std::bit_cast<float>(std::uint32_t{0x41360B61});
static_assert(kRotationScale > 4096.0f / 360.0f - 1e-6f &&
              kRotationScale < 4096.0f / 360.0f + 1e-6f);
inline constexpr float scaleOf(int channel) {
  return isTranslation(channel) ? kTranslationScale : kRotationScale;
}
// A stored value back in source units, as the check lines print it: a
// translation divided by 60, a rotation times 360/4096 (exact in binary).
inline constexpr double kTranslationBack = 60.0;
inline constexpr double kRotationBack = 0.087890625;
static_assert(kRotationBack * 4096 == 360.0);

// A stored value: 16 bits, two bytes, wrapped when it does not fit.
using Value = std::int16_t;
inline constexpr long kValueBytes = sizeof(Value);
inline constexpr long kLargestValue = std::numeric_limits<Value>::max();
static_assert(kLargestValue == 32767);

// The table's counts are 16-bit too: no more segments or frames than a
// value holds.
inline constexpr long kMaxSegments = kLargestValue;
inline constexpr long kMaxFrames = kLargestValue;

// The bytes of one row, and the largest object of a 16-bit target that a
// table can pass: avr-gcc makes none above 32,767 bytes (its sizes are
// signed 16-bit).
inline constexpr long kRowBytes = kChannels * kValueBytes;
static_assert(kRowBytes == 12);
inline constexpr long kNearProgmemBytes = kLargestValue;

}  // namespace layout

// Both are 16-bit, as the table's counts have always been: they wrap.
struct Counts {
  std::int16_t segments = 0;  // segment blocks, or joints
  std::int16_t frames = 0;
};

// The table's size as int16_t: one row of layout::kRowBytes per segment and
// frame.
inline long tableBytes(Counts counts) {
  return counts.segments > 0 && counts.frames > 0
             ? layout::kRowBytes * counts.segments * counts.frames
             : 0;
}

}  // namespace bvafix
