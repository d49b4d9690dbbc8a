// The servo rule written the plainest way, in doubles, as the README words
// it: the model that servo tables are checked against.
#pragma once

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace bvafix::testing {

struct ServoModel {
  double center, gain, min, max;
  std::optional<double> maxSpeed;
};

// The pulses in microseconds, unrounded, of a servo on a channel whose
// stored values are `values` (frames `frameTime` apart; a rotation in
// 1/4096 of a turn, or a translation stored at `scale` a unit), at `rate`
// servo frames a second.
inline std::vector<double> modelPulses(const ServoModel& servo, const std::vector<double>& values,
                                       double frameTime, double rate, bool rotation,
                                       double scale = 60) {
  const long frames = static_cast<long>(values.size());
  std::vector<double> out;
  double previous = 0;
  for (long i = 0;; ++i) {
    const double t = i / rate;
    if (t > (frames - 1) * frameTime + 1e-9) break;
    const double x = t / frameTime;
    long k = static_cast<long>(std::floor(x));
    double rest = x - k;
    if (k >= frames - 1) k = frames - 1, rest = 0;
    const double a = values[k];
    const double b = values[std::min(k + 1, frames - 1)];
    double value;
    if (rotation) {
      double d = b - a;
      while (d >= 2048) d -= 4096;
      while (d < -2048) d += 4096;
      value = (a + d * rest) * 360.0 / 4096.0;
      while (value >= 180) value -= 360;
      while (value < -180) value += 360;
    } else {
      value = (a + (b - a) * rest) / scale;
    }
    double target = servo.center + servo.gain * value;
    target = std::min(std::max(target, servo.min), servo.max);
    double pulse = target;
    if (i > 0 && servo.maxSpeed) {
      const double step = *servo.maxSpeed * std::fabs(servo.gain) / rate;
      if (pulse > previous + step) pulse = previous + step;
      if (pulse < previous - step) pulse = previous - step;
    }
    previous = pulse;
    out.push_back(pulse);
  }
  return out;
}

}  // namespace bvafix::testing
