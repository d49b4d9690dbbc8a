/* Prints both clips, a name and its counts, then every value, one a line. */
#include <stdio.h>

#include "run_clip.h"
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
  return 0;
}
