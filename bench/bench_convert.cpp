// Converts a capture several times in process, as bvafix does, and reports
// input MB/s, nanoseconds per data line and peak memory; then the same for the
// plain model of the conversion (strtod and printf, all in memory), for scale.
//
//   bench_convert FILE.bva [RUNS]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/run.h"
#include "reference_convert.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

long peakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 2) {
    std::fputs("usage: bench_convert FILE.bva [RUNS]\n", stderr);
    return 2;
  }
  const fs::path input = fs::absolute(argv[1]);
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const double megabytes = static_cast<double>(fs::file_size(input)) / 1e6;

  // The outputs go to a scratch directory, as they would to a build tree.
  std::string pattern = (fs::temp_directory_path() / "bvafix-bench-XXXXXX").string();
  const fs::path dir = mkdtemp(pattern.data());
  fs::current_path(dir);

  std::vector<double> seconds;
  long lines = 0;
  for (int i = 0; i < runs; ++i) {
    char* text = nullptr;
    std::size_t size = 0;
    bvafix::Console console;
    console.out = open_memstream(&text, &size);
    const std::string path = input.string();
    const char* args[] = {"bvafix", path.c_str()};
    const auto start = Clock::now();
    const int status = bvafix::run(2, args, console);
    seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    std::fclose(console.out);
    // "segs S frames F" gives the data lines.
    const std::string said(text, size);
    std::free(text);
    int segments = 0, frames = 0;
    const std::size_t at = said.find("segs ");
    if (at != std::string::npos)
      std::sscanf(said.c_str() + at, "segs %d frames %d", &segments, &frames);
    if (status != 0) {
      std::fprintf(stderr, "conversion failed with status %d\n", status);
      return 1;
    }
    lines = long{segments} * std::max(0, frames);
  }
  const long peak = peakRssKb();
  const double t = median(seconds);
  std::printf("input            %.1f MB, %ld data lines\n", megabytes, lines);
  std::printf("bvafix           %.0f MB/s, %.1f ns per data line (median of %d runs)\n",
              megabytes / t, t * 1e9 / static_cast<double>(lines), runs);
  std::printf("peak memory      %ld KiB (this process, all runs)\n", peak);

  // The plain model once, for comparison.
  std::ifstream in(input, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  const auto start = Clock::now();
  const bvafix::testing::Outcome plain = bvafix::testing::referenceConvert(bytes.str(), "x");
  const double plainSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("strtod/printf    %.0f MB/s, %.1f ns per data line (plain model, in memory)\n",
              megabytes / plainSeconds, plainSeconds * 1e9 / static_cast<double>(lines));

  fs::current_path(input.parent_path());
  fs::remove_all(dir);
  return plain.status;
}
