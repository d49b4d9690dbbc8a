// The choice of kernels: BVAFIX_CPU=portable forces the portable code, and
// a run gives the same bytes either way.
#include "base/cpu.h"

#include <gtest/gtest.h>

#include <string>

#include "run_util.h"

namespace bvafix::testing {
namespace {

TEST(Cpu, ChoiceOfKernels) {
  const Kernels best = chooseKernels(nullptr);
#if defined(BVAFIX_AVX2)
  EXPECT_EQ(best, __builtin_cpu_supports("avx2") ? Kernels::avx2 : Kernels::portable);
#else
  EXPECT_EQ(best, Kernels::portable);
#endif
  EXPECT_EQ(chooseKernels("portable"), Kernels::portable);
  for (const char* other : {"", "avx2", "best", "PORTABLE"}) EXPECT_EQ(chooseKernels(other), best);
  EXPECT_EQ(kernelsName(Kernels::portable), "portable");
  // Taken once: every call of the run sees the same choice.
  EXPECT_EQ(runKernels(), runKernels());
}

// The whole program on a BVA and a BVH capture with the options that reach
// every vector path (the line reader, the BVH values and rows, the report):
// the portable run writes the same bytes.
TEST(Cpu, PortableRunWritesTheSameBytes) {
  ScratchDir dir;
  std::string bva;
  for (int s = 0; s < 3; ++s) {
    bva += "Segment: S" + std::to_string(s) +
           "\r\nFrames: 40\nFrame Time: 0.0333\nXTRAN YTRAN ZTRAN XROT YROT ZROT\nINCHES DEGREES\n";
    for (int f = 0; f < 40; ++f)
      bva += std::to_string(f * 1.25 - s) + "\t" + std::to_string(-f * 0.5) + " 12.5 " +
             std::to_string(f * 17.5 + s) + " -0.25 " + std::to_string(600 - f) + "\n";
  }
  dir.write("in.bva", bva);
  std::string bvh =
      "HIERARCHY\nROOT Hips\n{\n OFFSET 0 0 0\n CHANNELS 6 Xposition Yposition Zposition "
      "Zrotation Xrotation Yrotation\n JOINT Chest\n {\n  OFFSET 0 5.5 0\n  CHANNELS 3 Zrotation "
      "Xrotation Yrotation\n  End Site\n  {\n   OFFSET 0 3 0\n  }\n }\n}\nMOTION\nFrames: 30\n"
      "Frame Time: 0.0333333\n";
  for (int f = 0; f < 30; ++f)
    bvh += std::to_string(f * 0.75) + " 90.125 " + std::to_string(-f * 1.5) + " " +
           std::to_string(f * 7.25) + " -12.5 " + std::to_string(f * 3.125 - 40) + " " +
           std::to_string(f * -9.5) + " 33.25 " + std::to_string(f * 11.0) + "\n";
  dir.write("in.bvh", bvh);
  for (const char* input : {"in.bva", "in.bvh"}) {
    const std::vector<std::string> args = {"-n",        "m",      "--report", "--round",
                                           "--preview", "p.html", input};
    Streams bestStreams, portableStreams;
    bestStreams.env = {{"BVAFIX_CPU", ""}};
    portableStreams.env = {{"BVAFIX_CPU", "portable"}};
    const RunResult best = runBvafix(dir, args, bestStreams);
    const std::string module = readFile(dir / "m.c") + readFile(dir / "m.check.txt");
    const std::string page = readFile(dir / "p.html");
    const RunResult portable = runBvafix(dir, args, portableStreams);
    EXPECT_EQ(best.status, 0) << input << best.err;
    EXPECT_EQ(portable.status, best.status) << input;
    EXPECT_EQ(portable.out, best.out) << input;
    EXPECT_EQ(portable.err, best.err) << input;
    EXPECT_EQ(readFile(dir / "m.c") + readFile(dir / "m.check.txt"), module) << input;
    EXPECT_EQ(readFile(dir / "p.html"), page) << input;
  }
}

}  // namespace
}  // namespace bvafix::testing
