/* Prints both clips, a name and its counts, then every value, one a line;
   then poses sampled between the frames, as a player would ask for them;
   then the packed clip's frames and poses, and how far its values lie from
   the plain clip's; then the servo pulses every 10 ms, as a servo loop asks
   for them, and whether any passed its limits. */
#include <stdio.h>
#include <stdlib.h>

#include "run_clip.h"
#include "run_packed.h"
#include "puppet.h"
#include "walk.h"

static void play(const char* name, int segments, int frames, const int16_t* values) {
  printf("%s %d %d\n", name, segments, frames);
  for (long k = 0; k < 6L * segments * frames; ++k) printf("%d\n", values[k]);
}

int main(void) {
  play("walk", WALK_SEGMENTS, WALK_FRAMES, &walk[0][0][0]);
  /* Through the accessor, as on any target. */
  printf("run_clip %d %d\n", RUN_CLIP_SEGMENTS, RUN_CLIP_FRAMES);
  for (int s = 0; s < RUN_CLIP_SEGMENTS; ++s)
    for (int f = 0; f < RUN_CLIP_FRAMES; ++f)
      for (int c = 0; c < 6; ++c) printf("%d\n", RUN_CLIP_AT(s, f, c));
  printf("samples\n");
  static int16_t walkPose[WALK_SEGMENTS][6];
  static int16_t runPose[RUN_CLIP_SEGMENTS][6];
  for (uint32_t k = 0; k <= 50; ++k) {
    walk_sample(walkPose, k * (WALK_DURATION_US / 45u) + k);
    run_clip_sample(runPose, k * (RUN_CLIP_DURATION_US / 45u) + 3u * k);
    for (int s = 0; s < WALK_SEGMENTS; ++s)
      for (int c = 0; c < 6; ++c) printf("%d\n", walkPose[s][c]);
    for (int s = 0; s < RUN_CLIP_SEGMENTS; ++s)
      for (int c = 0; c < 6; ++c) printf("%d\n", runPose[s][c]);
  }
  printf("packed\n");
  long worst = 0;
  for (int f = 0; f < RUN_PACKED_FRAMES; ++f) {
    run_packed_frame(runPose, (uint16_t)f);
    for (int s = 0; s < RUN_PACKED_SEGMENTS; ++s)
      for (int c = 0; c < 6; ++c) {
        printf("%d\n", runPose[s][c]);
        const long e = labs((long)runPose[s][c] - RUN_CLIP_AT(s, f, c));
        if (e > worst) worst = e;
      }
  }
  for (uint32_t k = 0; k <= 50; ++k) {
    run_packed_sample(runPose, k * (RUN_PACKED_DURATION_US / 45u) + 5u * k);
    for (int s = 0; s < RUN_PACKED_SEGMENTS; ++s)
      for (int c = 0; c < 6; ++c) printf("%d\n", runPose[s][c]);
  }
  printf("packed within %ld of %d\n", worst, RUN_PACKED_MAX_ERROR);
  static const uint16_t lowest[PUPPET_SERVOS] = {PUPPET_SERVO_HEAD_PAN_MIN,
                                                    PUPPET_SERVO_CHEST_TILT_MIN,
                                                    PUPPET_SERVO_HIPS_LIFT_MIN};
  static const uint16_t highest[PUPPET_SERVOS] = {PUPPET_SERVO_HEAD_PAN_MAX,
                                                     PUPPET_SERVO_CHEST_TILT_MAX,
                                                     PUPPET_SERVO_HIPS_LIFT_MAX};
  long outside = 0;
  uint16_t pulses[PUPPET_SERVOS];
  for (uint32_t t = 0; t <= PUPPET_SERVO_FRAMES * PUPPET_SERVO_FRAME_TIME_US; t += 10000u) {
    puppet_servo_sample(pulses, t);
    for (int s = 0; s < PUPPET_SERVOS; ++s) {
      printf("%u\n", (unsigned)pulses[s]);
      outside += pulses[s] < lowest[s] || pulses[s] > highest[s];
    }
  }
  printf("servos outside their limits %ld\n", outside);
  return 0;
}
