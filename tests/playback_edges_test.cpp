// Every playback function of every form of module answers every argument:
// a frame past the end gives the last, any time (up to UINT32_MAX, with a
// frame time of 1 us too) gives a pose, a value outside the table 0. The
// module is compiled with AddressSanitizer and UndefinedBehaviorSanitizer,
// so a read out of bounds or an overflow fails the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_util.h"

namespace bvafix::testing {
namespace {

// A BVA capture of `segments` segments of `frames` frames `frameTime` apart.
std::string capture(int segments, int frames, const std::string& frameTime) {
  std::string text;
  for (int s = 0; s < segments; ++s) {
    text += "Segment: S" + std::to_string(s) + "\nFrames: " + std::to_string(frames) +
            "\nFrame Time: " + frameTime +
            "\nXTRAN YTRAN ZTRAN XROT YROT ZROT\nINCHES INCHES INCHES DEGREES DEGREES DEGREES\n";
    for (int f = 0; f < frames; ++f)
      text += std::to_string((f * 7 + s) % 300) + " " + std::to_string(f % 50) + " -" +
              std::to_string(s) + " " + std::to_string((f * 13) % 720) + " " +
              std::to_string(f % 360) + " -" + std::to_string((f * 3) % 400) + "\n";
  }
  return text;
}

const char* const kSanitize = " -fsanitize=address,undefined -fno-sanitize-recover=all";

// Calls each function of the pose module `m` at its edges and checks the
// answers; nonzero on a wrong one.
constexpr const char* kPoses = R"(#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include "m.h"
static int16_t last[M_SEGMENTS][6], got[M_SEGMENTS][6];
int main(void) {
  const uint16_t frames[] = {(uint16_t)M_FRAMES, (uint16_t)(M_FRAMES + 1), 65535u};
  unsigned k;
  int bad = 0, s, c;
  m_frame(last, (uint16_t)(M_FRAMES - 1));
  for (k = 0; k < 3; ++k) {
    m_frame(got, frames[k]);
    if (memcmp(got, last, sizeof last) != 0) { printf("frame %u\n", frames[k]); bad = 1; }
  }
#ifdef M_FRAME_TIME_US
  {
    const uint32_t times[] = {M_DURATION_US, M_DURATION_US + 1u, 4294967294u, 4294967295u};
    for (k = 0; k < 4; ++k) {
      m_sample(got, times[k]);
      if (memcmp(got, last, sizeof last) != 0) { printf("sample %lu\n", (unsigned long)times[k]); bad = 1; }
    }
    m_sample(got, 4294967295u % M_LOOP_US);
    m_sample(got, 0);
    m_frame(last, 0);
    if (memcmp(got, last, sizeof last) != 0) { printf("sample 0\n"); bad = 1; }
  }
#endif
#ifdef READ_THROUGH_AT
  for (s = 0; s < M_SEGMENTS; ++s)
    for (c = 0; c < 6; ++c) {
      if (M_AT(s, M_FRAMES, c) != M_AT(s, M_FRAMES - 1, c) || M_AT(s, 32767, c) != M_AT(s, M_FRAMES - 1, c) ||
          M_AT(s, -1, c) != M_AT(s, 0, c) || M_AT(s, -32768, c) != M_AT(s, 0, c)) { printf("at %d %d\n", s, c); bad = 1; }
    }
  if (M_AT(-1, 0, 0) != 0 || M_AT(M_SEGMENTS, 0, 0) != 0 || M_AT(0, 0, 6) != 0 || M_AT(0, 0, -1) != 0 ||
      M_AT(32767, 0, 0) != 0) { printf("at outside\n"); bad = 1; }
#else
  (void)s;
  (void)c;
#endif
  return bad;
}
)";

// The same for the servo module `m`.
constexpr const char* kServos = R"(#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include "m.h"
static uint16_t last[M_SERVOS], got[M_SERVOS];
int main(void) {
  const uint32_t times[] = {(uint32_t)(M_SERVO_FRAMES - 1) * M_SERVO_FRAME_TIME_US, 4294967294u, 4294967295u};
  unsigned k;
  int bad = 0;
  uint16_t s;
  for (s = 0; s < M_SERVOS; ++s) last[s] = M_SERVO_AT(M_SERVO_FRAMES - 1, s);
  for (k = 0; k < 3; ++k) {
    m_servo_sample(got, times[k]);
    if (memcmp(got, last, sizeof last) != 0) { printf("sample %lu\n", (unsigned long)times[k]); bad = 1; }
  }
  m_servo_sample(got, 4294967295u % M_SERVO_LOOP_US);
#ifdef READ_THROUGH_AT
  for (s = 0; s < M_SERVOS; ++s)
    if (M_SERVO_AT(M_SERVO_FRAMES, s) != last[s] || M_SERVO_AT(65535u, s) != last[s]) { printf("at %u\n", s); bad = 1; }
#endif
  return bad;
}
)";

struct Form {
  std::vector<std::string> args;  // after -q -n m
  const char* capture;            // a file the test writes
  bool readThroughAt;             // NAME_AT calls a function
  bool servos;
};

TEST(PlaybackEdges, EveryFunctionAnswersEveryArgument) {
  ScratchDir dir;
  dir.write("small.bva", capture(3, 20, "0.033333"));
  dir.write("one.bva", capture(2, 1, "0.02"));
  dir.write("long.bva", capture(3, 2000, "0.01"));  // 72,000 bytes: in parts with --progmem
  // 19 ms: at a million frames a second 19,001 frames, in parts with --progmem.
  dir.write("fast.bva", capture(2, 20, "0.001"));
  dir.write("p.toml",
            "[[servo]]\nname = \"a\"\nsegment = \"S1\"\nchannel = \"YROT\"\ncenter_us = 1500\n"
            "us_per_unit = 3\nmin_us = 500\nmax_us = 2500\n[[servo]]\nname = \"b\"\nsegment = "
            "\"S0\"\nchannel = \"XTRAN\"\ncenter_us = 1500\nus_per_unit = 2\nmin_us = 1000\nmax_us "
            "= 2000\n");
  dir.write("mhz.toml", "rate_hz = 1000000\n" + dir.read("p.toml"));
  dir.write("khz.toml", "rate_hz = 1000\n" + dir.read("p.toml"));
  const std::vector<Form> forms = {
      {{}, "small.bva", false, false},
      {{"--fps", "1000000"}, "fast.bva", false, false},
      {{}, "one.bva", false, false},
      {{"--progmem"}, "small.bva", false, false},
      {{"--progmem"}, "long.bva", true, false},
      {{"--progmem", "--fps", "1000000"}, "fast.bva", true, false},
      {{"--compress"}, "small.bva", true, false},
      {{"--compress", "--fps", "1000000"}, "fast.bva", true, false},
      {{"--max-error", "3", "--progmem"}, "long.bva", true, false},
      {{"--compress"}, "one.bva", true, false},
      {{"--servo", "p.toml"}, "small.bva", false, true},
      {{"--servo", "p.toml"}, "one.bva", false, true},
      {{"--servo", "mhz.toml"}, "fast.bva", false, true},
      {{"--servo", "khz.toml", "--progmem"}, "long.bva", true, true},
      {{"--servo", "mhz.toml", "--progmem"}, "fast.bva", true, true},
      {{"--servo", "p.toml", "--compress"}, "small.bva", true, true},
      {{"--servo", "mhz.toml", "--max-error", "2"}, "fast.bva", true, true},
  };
  dir.write("poses.c", kPoses);
  dir.write("servos.c", kServos);
  for (const Form& form : forms) {
    std::vector<std::string> args = {"-q", "-n", "m"};
    args.insert(args.end(), form.args.begin(), form.args.end());
    args.push_back(form.capture);
    std::string what = form.capture;
    for (const std::string& a : form.args) what += " " + a;
    ASSERT_EQ(runBvafix(dir, args).status, 0) << what;
    const std::string build = "cd '" + dir.path().string() +
                              "' && '" C_COMPILER "' -std=c89 -pedantic -Wall -Wextra -Werror -g" +
                              kSanitize + (form.readThroughAt ? " -DREAD_THROUGH_AT" : "") +
                              " -o play " + (form.servos ? "servos.c" : "poses.c") +
                              " m.c && ./play > out.txt 2>&1";
    EXPECT_EQ(std::system(build.c_str()), 0) << what << "\n" << dir.read("out.txt");
  }
}

}  // namespace
}  // namespace bvafix::testing
