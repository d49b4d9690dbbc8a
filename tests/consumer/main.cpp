// Prints both clips, every stored value on a line of its own, after a line
// with the clip's name and counts.
#include <cstdio>

#include "run_clip.h"
#include "walk.h"

namespace {

template <int Segments, int Frames>
void print(const char* name, const int16_t (&clip)[Segments][Frames][6]) {
  std::printf("%s %d %d\n", name, Segments, Frames);
  for (const auto& segment : clip)
    for (const auto& frame : segment)
      for (const int16_t value : frame) std::printf("%d\n", value);
}

}  // namespace

int main() {
  print("walk", walk);
  print("run_clip", run_clip);
  static_assert(sizeof walk == WALK_SEGMENTS * WALK_FRAMES * 6 * sizeof(int16_t));
  return 0;
}
