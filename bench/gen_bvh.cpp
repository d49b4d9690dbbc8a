// Writes a synthetic BVH capture: a chain of `joints` joints (the root with
// position and rotation channels, the others with rotations in ZXY order),
// `frames` frames of six-decimal values. The same arguments always give the
// same bytes.
//
//   gen_bvh JOINTS FRAMES > take.bvh
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char* argv[]) {
  if (argc < 3) {
    std::fputs("usage: gen_bvh JOINTS FRAMES > take.bvh\n", stderr);
    return 2;
  }
  const int joints = std::atoi(argv[1]);
  const int frames = std::atoi(argv[2]);
  std::puts("HIERARCHY");
  for (int j = 0; j < joints; ++j) {
    const std::string indent(static_cast<std::size_t>(2 * j), ' ');
    std::printf("%s%s J%d\n%s{\n%s  OFFSET 0 %s 0\n", indent.c_str(), j == 0 ? "ROOT" : "JOINT", j,
                indent.c_str(), indent.c_str(), j == 0 ? "0" : "1.5");
    std::printf("%s  CHANNELS %s\n", indent.c_str(),
                j == 0 ? "6 Xposition Yposition Zposition Zrotation Xrotation Yrotation"
                       : "3 Zrotation Xrotation Yrotation");
  }
  const std::string leaf(static_cast<std::size_t>(2 * joints), ' ');
  std::printf("%sEnd Site\n%s{\n%s  OFFSET 0 1 0\n%s}\n", leaf.c_str(), leaf.c_str(), leaf.c_str(),
              leaf.c_str());
  for (int j = joints - 1; j >= 0; --j)
    std::printf("%s}\n", std::string(static_cast<std::size_t>(2 * j), ' ').c_str());
  std::printf("MOTION\nFrames: %d\nFrame Time: 0.008333\n", frames);
  std::uint64_t state = 1;
  const auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  for (int f = 0; f < frames; ++f) {
    for (int j = 0; j < joints; ++j) {
      const int channels = j == 0 ? 6 : 3;
      for (int c = 0; c < channels; ++c) {
        const double range = j == 0 && c < 3 ? 100.0 : 40.0;
        std::printf("%s%.6f", j == 0 && c == 0 ? "" : " ", (next() - 0.5) * range);
      }
    }
    std::putchar('\n');
  }
  return 0;
}
