// Writes a synthetic BVA capture: `segments` blocks of `frames` data lines of
// smooth, realistic motion. The same arguments always give the same bytes.
//
//   gen_bva SEGMENTS FRAMES [SEED [DECIMALS]] > take.bva
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// A small generator with a fixed definition, so files are the same everywhere.
struct SplitMix64 {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [lo, hi), on a grid of 1/100.
  double uniform(double lo, double hi) {
    const auto steps = static_cast<std::uint64_t>((hi - lo) * 100);
    return lo + static_cast<double>(next() % steps) / 100.0;
  }
};

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 3) {
    std::fputs("usage: gen_bva SEGMENTS FRAMES [SEED [DECIMALS]]\n", stderr);
    return 2;
  }
  const long segments = std::strtol(argv[1], nullptr, 10);
  const long frames = std::strtol(argv[2], nullptr, 10);
  SplitMix64 rng{argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1};
  const int decimals = argc > 4 ? std::atoi(argv[4]) : 2;
  static char buffer[1 << 16];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  for (long s = 0; s < segments; ++s) {
    std::printf("Segment: Bone%ld\nFrames: %ld\nFrame Time: 0.033333\n", s, frames);
    std::puts("XTRAN\tYTRAN\tZTRAN\tXROT\tYROT\tZROT\tXSCALE\tYSCALE\tZSCALE");
    std::puts("INCHES\tINCHES\tINCHES\tDEGREES\tDEGREES\tDEGREES\tINCHES\tINCHES\tINCHES");
    // Each channel moves around a random rest value with a random pace.
    double rest[6];
    double amplitude[6];
    double pace[6];
    for (int c = 0; c < 6; ++c) {
      rest[c] = c < 3 ? rng.uniform(-60, 60) : rng.uniform(-180, 180);
      amplitude[c] = c < 3 ? rng.uniform(0, 20) : rng.uniform(0, 90);
      pace[c] = rng.uniform(0.01, 0.2);
    }
    const double bone = rng.uniform(2, 12);
    for (long f = 0; f < frames; ++f) {
      for (int c = 0; c < 6; ++c) {
        const double jitter = rng.uniform(-0.05, 0.05);
        std::printf("%.*f\t", decimals, rest[c] + amplitude[c] * std::sin(pace[c] * f) + jitter);
      }
      std::printf("%.2f\t%.2f\t%.2f\n", bone, bone, bone);
    }
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
