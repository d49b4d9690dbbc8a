// Servo tables (--servo): a profile maps channels of the stored clip to
// servos, and the table holds each servo's pulse at each of its frames.
//
// The rule: servo frame i is at time i / rate; table frame k at k T (T the
// table's frame time); servo frames run while i / rate <= (frames - 1) T.
// A channel's value at time t lies on the line between the stored values of
// the two table frames around it: a rotation the short way round a turn,
// then in degrees in [-180, 180); a translation in the capture's units.
// The target is center + gain value, clamped to [min, max]; with a speed
// limit each frame moves from the previous one toward its target by at most
// speed |gain| / rate (the first frame is its target). Pulses are rounded
// to the nearest microsecond, or turned into counts of a PCA9685 and
// rounded: round(us 4096 pwm / 10^6).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "table/layout.h"

namespace bvafix::servo {

enum class Units { us, pca9685 };

// What a profile may hold: a file of at most kMaxProfileBytes, at most
// kMaxProfileDots dots on a line outside strings (the depth of its keys),
// at most kMaxServos servos (a frame of the table is then 2 KB).
inline constexpr long kMaxProfileBytes = 1L << 20;
inline constexpr int kMaxProfileDots = 1024;
inline constexpr std::size_t kMaxServos = 1024;

struct Servo {
  std::string name;     // a C identifier
  std::string segment;  // a segment of the clip
  int channel = 0;      // 0 to 5, as a row holds them
  double center = 0;    // microseconds at the value 0
  double gain = 0;      // microseconds a degree (or a unit)
  double min = 0;       // limits in microseconds, inclusive
  double max = 0;
  std::optional<double> maxSpeed;  // degrees (units) a second
  long line = 0;                   // where the profile names its segment
};

struct Profile {
  std::optional<double> rateHz;  // none: the clip's own rate
  Units units = Units::us;
  double pwmHz = 50;
  std::vector<Servo> servos;
};

// What the report says of one servo.
struct Figures {
  long lowest = 0;  // of its pulses, in the table's units
  long highest = 0;
  long clamped = 0;       // frames whose target passed a limit
  long held = 0;          // frames the speed limit held back
  double largestLag = 0;  // microseconds between target and pulse, at most
};

// When a servo table's frames fall: `rateHz` a second, `frameTimeUs` the
// frame time as the module gives it, `frames` of them.
struct Timing {
  double rateHz = 0;
  long frameTimeUs = 0;
  long frames = 0;
};

// The timing of the servo table of a clip of `frames` frames `frameTime`
// seconds apart, or why there is none: servo frames run while
// i / rate <= (frames - 1) T, and the module's frame time, rounded to the
// microsecond, must lie from 1 us to 4294967295 us (a uint32_t), its frame
// count from 1 to kMaxFrames.
std::variant<Timing, std::string> timing(const Profile& profile, double frameTime, long frames);

struct Table {
  long frames = 0;
  double rateHz = 0;
  long frameTimeUs = 0;
  std::vector<std::uint16_t> pulses;  // frame-major: frames x servos
  std::vector<Figures> figures;       // one a servo
  std::vector<long> lowest;           // each servo's limits in the table's units
  std::vector<long> highest;
};

// A pulse of `us` microseconds in the profile's units.
long inUnits(const Profile& profile, double us);

// The servo table of a clip, of the `timing` it has: `values` segment-major (segment, frame,
// channel) of `counts`, frames `frameTime` seconds apart, translations
// stored as value x `translationScale`; `segmentOf[k]` is servo k's
// segment in the table.
Table make(const Profile& profile, std::span<const std::int16_t> values, Counts counts,
           const std::vector<int>& segmentOf, double frameTime, const Timing& timing,
           float translationScale);

}  // namespace bvafix::servo
