// Servo tables: the rule against a plain model of it, the limits and speeds
// that no pulse passes, and the figures the report gives.
#include "table/servo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "servo_model.h"

namespace bvafix::testing {
namespace {

// Two segments of 40 frames at 30 a second: rotations that cross a half turn
// up and down and a fast one, a translation that walks and jumps.
struct Clip {
  std::vector<std::int16_t> table;
  std::vector<double> channel(int segment, int c) const {
    std::vector<double> values;
    for (int f = 0; f < 40; ++f) values.push_back(table[(segment * 40 + f) * 6 + c]);
    return values;
  }
};
Clip clip() {
  Clip clip;
  for (int s = 0; s < 2; ++s)
    for (int f = 0; f < 40; ++f)
      for (int c = 0; c < 6; ++c) {
        long v = 0;
        if (c == 0) v = s == 0 ? f * 25 - 300 + (f == 20 ? 900 : 0) : -f * 7;
        if (c == 4) v = s == 0 ? ((1900 + f * 40 + 2048) % 4096) - 2048 : (f * 400) % 4096 - 2048;
        if (c == 3) v = 2047 - (f * 350) % 4096;  // down across a half turn
        clip.table.push_back(static_cast<std::int16_t>(v));
      }
  return clip;
}

servo::Servo servoOf(int channel, double center, double gain, double min, double max,
                     std::optional<double> speed) {
  servo::Servo s;
  s.name = "s";
  s.channel = channel;
  s.center = center;
  s.gain = gain;
  s.min = min;
  s.max = max;
  s.maxSpeed = speed;
  return s;
}

// Servos of both signs, tight limits, speed limits and a translation, at
// the clip's rate, at 50 and at 7 frames a second, in microseconds and in
// PCA9685 counts: every pulse as the model has it, none past its limits,
// none faster than its speed.
TEST(Servo, TheRule) {
  const Clip c = clip();
  const std::vector<std::pair<servo::Servo, int>> servos = {
      {servoOf(4, 1500, 10, 900, 2100, 240.0), 0},
      {servoOf(4, 1500, -11.5, 1400, 1600, std::nullopt), 0},
      {servoOf(4, 1450, 3, 1000, 2000, 90.0), 1},
      {servoOf(0, 1500, -20, 1000, 2000, std::nullopt), 0},
      {servoOf(0, 1500, 100, 1450, 1550, 5.0), 1},
      {servoOf(3, 1500, 4, 700, 2300, std::nullopt), 0},
  };
  for (const std::optional<double> rate :
       {std::optional<double>(), std::optional(50.0), std::optional(7.0)}) {
    for (const servo::Units units : {servo::Units::us, servo::Units::pca9685}) {
      servo::Profile profile;
      profile.rateHz = rate;
      profile.units = units;
      profile.pwmHz = 60;
      std::vector<int> segments;
      for (const auto& [s, segment] : servos) {
        profile.servos.push_back(s);
        segments.push_back(segment);
      }
      const double frameTime = 1 / 30.0;
      const servo::Table table =
          servo::make(profile, c.table, {2, 40}, segments, frameTime,
                      std::get<servo::Timing>(servo::timing(profile, frameTime, 40)), 60.0f);
      const double hz = rate.value_or(30.0);
      ASSERT_EQ(table.frames, static_cast<long>(std::floor(39 / 30.0 * hz + 1e-9)) + 1);
      for (std::size_t k = 0; k < servos.size(); ++k) {
        const auto& [s, segment] = servos[k];
        const std::vector<double> model =
            modelPulses({s.center, s.gain, s.min, s.max, s.maxSpeed}, c.channel(segment, s.channel),
                        frameTime, hz, s.channel >= 3);
        ASSERT_EQ(static_cast<long>(model.size()), table.frames);
        const double unit = units == servo::Units::us ? 1.0 : 4096.0 * 60 / 1e6;
        const double step = s.maxSpeed ? *s.maxSpeed * std::fabs(s.gain) / hz : 1e9;
        long lowest = 1L << 30, highest = -1;
        for (long i = 0; i < table.frames; ++i) {
          const long got = table.pulses[static_cast<std::size_t>(i) * servos.size() + k];
          EXPECT_LE(std::fabs(got - model[i] * unit), 0.5 + 1e-9)
              << "servo " << k << " frame " << i;
          EXPECT_GE(got, table.lowest[k]);
          EXPECT_LE(got, table.highest[k]);
          if (i > 0) {
            const long before = table.pulses[static_cast<std::size_t>(i - 1) * servos.size() + k];
            // Rounding may add a unit to a move that the limit made.
            EXPECT_LE(std::labs(got - before), step * unit + 1) << "servo " << k << " frame " << i;
          }
          lowest = std::min(lowest, got);
          highest = std::max(highest, got);
        }
        EXPECT_EQ(table.figures[k].lowest, lowest);
        EXPECT_EQ(table.figures[k].highest, highest);
      }
    }
  }
}

// The report's counts: frames whose target a limit clamped, frames the
// speed held back and by how much at most.
TEST(Servo, Figures) {
  Clip c;
  // One rotation: still, a jump of 90 degrees, still.
  for (int f = 0; f < 40; ++f)
    for (int ch = 0; ch < 6; ++ch)
      c.table.push_back(static_cast<std::int16_t>(ch == 5 ? (f < 10 ? 0 : 1024) : 0));
  servo::Profile profile;
  profile.servos = {servoOf(5, 1500, 10, 1000, 2500, 60.0), servoOf(5, 1500, 10, 1000, 1900, {})};
  const servo::Table table =
      servo::make(profile, c.table, {1, 40}, {0, 0}, 0.1,
                  std::get<servo::Timing>(servo::timing(profile, 0.1, 40)), 60.0f);
  ASSERT_EQ(table.frames, 40);
  // 60 degrees a second at 10 frames a second: 6 degrees, 60 us, a frame.
  // Between frames 9 and 10 the line goes from 0 to 90 degrees at once.
  EXPECT_EQ(table.figures[0].clamped, 0);
  EXPECT_EQ(table.figures[0].held, 14);  // 900 us at 60 us a frame: 15 frames, the last on time
  EXPECT_NEAR(table.figures[0].largestLag, 840, 1e-6);
  EXPECT_EQ(table.figures[0].highest, 2400);
  EXPECT_EQ(table.figures[1].clamped, 30);  // 2400 us wanted, 1900 at most
  EXPECT_EQ(table.figures[1].held, 0);
  EXPECT_EQ(table.figures[1].highest, 1900);
}

// One rule gives a servo table's frame count and frame time, and refuses a
// frame time that rounds to 0 us or passes a uint32_t, and a count past the
// table's limit, before any of them becomes a whole number.
TEST(Servo, Timing) {
  struct Case {
    std::optional<double> rate;
    double frameTime;
    long frames;
    long servoFrames;  // 0: refused with `why`
    long us;
    const char* why;
  };
  const Case cases[] = {
      {50.0, 1 / 30.0, 40, 66, 20000, ""},
      {{}, 1 / 30.0, 40, 40, 33333, ""},
      {1e6, 0.01, 3, 20001, 1, ""},
      {{}, 1e-7, 40, 0, 0, "at 1e+07 frames a second a servo frame lasts less than 1 microsecond"},
      {2.1e6, 0.01, 3, 0, 0,
       "at 2.1e+06 frames a second a servo frame lasts less than 1 microsecond"},
      {1e-300, 0.01, 3, 0, 0,
       "at 1e-300 frames a second a servo frame lasts longer than 4294967295 microseconds"},
      {100.00305194408585, 0.01, 32767, 0, 0,
       "at 100.003 frames a second the servo table would have more than 32767 frames"},
      {100.0, 0.01, 32767, 32767, 10000, ""},
  };
  for (const Case& c : cases) {
    servo::Profile profile;
    profile.rateHz = c.rate;
    const auto got = servo::timing(profile, c.frameTime, c.frames);
    if (c.servoFrames == 0) {
      ASSERT_TRUE(std::holds_alternative<std::string>(got)) << c.why;
      EXPECT_EQ(std::get<std::string>(got), c.why);
    } else {
      ASSERT_TRUE(std::holds_alternative<servo::Timing>(got)) << std::get<std::string>(got);
      EXPECT_EQ(std::get<servo::Timing>(got).frames, c.servoFrames);
      EXPECT_EQ(std::get<servo::Timing>(got).frameTimeUs, c.us);
    }
  }
}

}  // namespace
}  // namespace bvafix::testing
