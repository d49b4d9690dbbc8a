/*
 * Turns a stored clip into a servo table. timing() fixes the rate, frame time and frame count, and
 * make() uses them. For each servo and servo frame, make() samples the servo's channel through
 * valueAt(), maps it through center and gain, and clamps it to the servo's limits. It then holds
 * it to the speed limit against the previous pulse and stores it through inUnits(), gathering
 * Figures as it goes.
 */
#include "table/servo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace bvafix::servo {

long inUnits(const Profile& profile, double us) {
  // PCA9685 counts of a 4096-step period: 1500 us at 50 Hz gives 1500 × 4096 × 50 / 10^6 = 307.2,
  // stored as 307; results outside 0 to 4095 are clamped.
  if (profile.units == Units::pca9685)
    return std::clamp(std::lround(us * 4096.0 * profile.pwmHz / 1e6), 0L, 4095L);
  return std::clamp(std::lround(us), 0L, 65535L);
}

namespace {

// The value of a channel at table frame x (whole part k, the rest toward
// frame k + 1), in degrees in [-180, 180) or in the capture's units.
double valueAt(std::span<const std::int16_t> values, long frames, long segment, int channel,
               double x, float translationScale) {
  long k = static_cast<long>(std::floor(x));
  double rest = x - static_cast<double>(k);
  // At or past the last table frame the value holds at that frame rather than reading beyond it.
  if (k >= frames - 1) {
    k = frames - 1;
    rest = 0;
  }
  const auto at = [&](long frame) {
    return static_cast<double>(
        values[static_cast<std::size_t>((segment * frames + frame) * layout::kChannels + channel)]);
  };
  const double a = at(k);
  const double b = at(std::min(k + 1, frames - 1));
  if (layout::isTranslation(channel)) return (a + (b - a) * rest) / translationScale;
  // The short way round a turn of 4096.
  double d = std::fmod(b - a, 4096.0);
  if (d < -2048) d += 4096;
  if (d >= 2048) d -= 4096;
  const double degrees = (a + d * rest) * layout::kRotationBack;
  // Wraps into [-180, 180): 190 degrees gives 190 - 360 × floor(370 / 360) = -170.
  return degrees - 360.0 * std::floor((degrees + 180.0) / 360.0);
}

}  // namespace

std::variant<Timing, std::string> timing(const Profile& profile, double frameTime, long frames) {
  const double rate = profile.rateHz.value_or(1.0 / frameTime);
  const auto hz = [&] {
    char text[32];
    std::snprintf(text, sizeof text, "%g", rate);
    return std::string(text);
  };
  // Both checked as doubles, before either becomes a whole number.
  const double us = 1e6 / rate;
  // Written as negations so that a NaN rate fails the check too.
  if (!(us >= 0.5))
    return "at " + hz() + " frames a second a servo frame lasts less than 1 microsecond";
  if (!(us < 4294967295.5))
    return "at " + hz() +
           " frames a second a servo frame lasts longer than 4294967295 microseconds";
  // Servo frame i runs while i / rate <= (frames - 1) T; a hair of slack so
  // that a last frame on the last table frame's time is not lost to rounding.
  const double end = static_cast<double>(frames - 1) * frameTime;
  // Example: 3 table frames 1/30 s apart at a rate of 50 give an end of 0.0667 s, which is 3.33
  // servo frames; floor 3 plus frame 0 makes 4 frames.
  const double count = std::floor(end * rate + 1e-9) + 1;
  if (!(count <= static_cast<double>(layout::kMaxFrames)))
    return "at " + hz() + " frames a second the servo table would have more than " +
           std::to_string(layout::kMaxFrames) + " frames";
  return Timing{rate, std::lround(us), static_cast<long>(count)};
}

Table make(const Profile& profile, std::span<const std::int16_t> values, Counts counts,
           const std::vector<int>& segmentOf, double frameTime, const Timing& timing,
           float translationScale) {
  Table table;
  const long frames = counts.frames;
  table.rateHz = timing.rateHz;
  table.frameTimeUs = timing.frameTimeUs;
  table.frames = timing.frames;
  const double rate = table.rateHz;
  const std::size_t servos = profile.servos.size();
  table.pulses.assign(static_cast<std::size_t>(table.frames) * servos, 0);
  table.figures.assign(servos, Figures{});
  for (std::size_t s = 0; s < servos; ++s) {
    const Servo& servo = profile.servos[s];
    table.lowest.push_back(inUnits(profile, servo.min));
    table.highest.push_back(inUnits(profile, servo.max));
    Figures& figures = table.figures[s];
    // The most a pulse may move in one servo frame, in microseconds; with no limit it is HUGE_VAL,
    // which no move exceeds.
    const double step = servo.maxSpeed ? *servo.maxSpeed * std::fabs(servo.gain) / rate : HUGE_VAL;
    double previous = 0;
    for (long i = 0; i < table.frames; ++i) {
      const double time = static_cast<double>(i) / rate;
      const double value =
          valueAt(values, frames, segmentOf[s], servo.channel, time / frameTime, translationScale);
      const double wanted = servo.center + servo.gain * value;
      const double target = std::clamp(wanted, servo.min, servo.max);
      if (wanted < servo.min || wanted > servo.max) ++figures.clamped;
      double pulse = target;
      // Only from the second frame on, so the first frame lands on its target and the 0 that
      // previous starts with never limits it.
      if (i > 0 && std::fabs(target - previous) > step) {
        pulse = target > previous ? previous + step : previous - step;
        ++figures.held;
        figures.largestLag = std::max(figures.largestLag, std::fabs(target - pulse));
      }
      previous = pulse;
      const long out = inUnits(profile, pulse);
      table.pulses[static_cast<std::size_t>(i) * servos + s] = static_cast<std::uint16_t>(out);
      figures.lowest = i == 0 ? out : std::min(figures.lowest, out);
      figures.highest = i == 0 ? out : std::max(figures.highest, out);
    }
  }
  return table;
}

}  // namespace bvafix::servo
