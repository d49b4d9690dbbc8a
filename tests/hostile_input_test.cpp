// Inputs built to hurt: huge lines, floods of headers, stray bytes everywhere,
// endless digits. Each must end with the documented result, in little memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reference_convert.h"
#include "run_util.h"

namespace bvafix::testing {
namespace {

// Memory of a run, in KiB: the program streams, so this holds for any input.
// Sanitized builds carry shadow memory and are not measured.
void expectSmall(const RunResult& r) {
#ifndef BVAFIX_SANITIZED
  EXPECT_LT(r.maxRssKb, 8 * 1024) << "peak resident memory in KiB";
#else
  (void)r;
#endif
}

// Writes `head` and then `unit` over and over until the file holds `bytes`,
// without holding it in memory: the memory of the run is measured, and a run
// starts with the memory of the process that starts it.
void writeRepeated(const fs::path& path, const std::string& head, const std::string& unit,
                   std::size_t bytes) {
  std::ofstream out(path, std::ios::binary);
  out << head;
  for (std::size_t n = head.size(); n < bytes; n += unit.size()) out << unit;
}

// A small file whose headers claim a table of millions of values: the
// packed, servo and reported forms, which hold the table, grow with the rows
// that come, not with what the header says.
TEST(HostileInput, HeaderClaimsAHugeTable) {
  ScratchDir dir;
  std::string text;
  for (int s = 0; s < 85; ++s) {
    text += "Segment: S" + std::to_string(s) +
            "\nFrames: 32767\nFrame Time: 0.01\nXTRAN YTRAN ZTRAN XROT YROT ZROT\nINCHES INCHES "
            "INCHES DEGREES DEGREES DEGREES\n";
    if (s == 0)
      for (int f = 0; f < 100; ++f) text += "1 2 3 4 5 6\n";
  }
  dir.write("claim.bva", text);
  dir.write("p.toml",
            "[[servo]]\nname = \"a\"\nsegment = \"S0\"\nchannel = \"XROT\"\ncenter_us = 1500\n"
            "us_per_unit = 1\nmin_us = 1000\nmax_us = 2000\n");
  for (const std::vector<std::string>& form :
       {std::vector<std::string>{"--compress", "--report"},
        std::vector<std::string>{"--max-error", "3", "--report"},
        std::vector<std::string>{"--servo", "p.toml", "--report"}}) {
    std::vector<std::string> args = {"-q", "-n", "m", "claim.bva"};
    args.insert(args.end(), form.begin(), form.end());
    const RunResult r = runBvafix(dir, args);
    EXPECT_EQ(r.status, 1) << form.front() << r.err;  // the input ends early
    EXPECT_FALSE(fs::exists(dir / "m.h"));
    expectSmall(r);
  }
}

TEST(HostileInput, OneLineOfManyMegabytes) {
  ScratchDir dir;
  // Its pieces of 254 characters are the data lines; 254 is 4 more than a
  // multiple of the pattern, so the second piece starts at "-2.25".
  writeRepeated(dir / "in.bva", block("Hips", "Frames: 2", {}), "1.5 -2.25\t", 24 << 20);
  RunResult r = runBvafix(dir, {"in.bva"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "tmp1 2\ntotalFrames 2\nsegs 1 frames 2Done\n");
  EXPECT_EQ(dir.read("mydat.c"),
            "{1.500000  -2.250000  1.500000  -2.197266  1.494141  -2.197266},\n"
            "{-2.250000  1.500000  -2.250000  1.494141  -2.197266  1.494141},\n");
  expectSmall(r);

  writeRepeated(dir / "in.bva", "", "1.5 -2.25\t", 24 << 20);
  r = runBvafix(dir, {"in.bva"});
  EXPECT_EQ(r.out, "segs 0 frames 0Done\n");
  expectSmall(r);
}

TEST(HostileInput, OnlyLineBreaks) {
  ScratchDir dir;
  for (const char* lineBreak : {"\n", "\r", "\r\n"}) {
    writeRepeated(dir / "in.bva", "", lineBreak, 8 << 20);
    const RunResult r = runBvafix(dir, {"in.bva"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "segs 0 frames 0Done\n");
    EXPECT_EQ(dir.read("motion.h"), "#define TOTAL_SEGMENTS 0\n#define TOTAL_FRAMES 0\n\n");
    expectSmall(r);
  }
}

TEST(HostileInput, SegmentCountWraps) {
  // 40000 header lines: the second is the frame count line and is not
  // counted, so 39999 remain, which a 16-bit count holds as -25537.
  ScratchDir dir;
  std::string input;
  for (int i = 0; i < 40000; ++i) input += "Segment\n";
  const RunResult r = convert(dir, input);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "tmp1 \ntotalFrames 0\nsegs -25537 frames 0Done\n");
  EXPECT_EQ(dir.read("motion.h"), "#define TOTAL_SEGMENTS -25537\n#define TOTAL_FRAMES 0\n\n");
  EXPECT_EQ(dir.read("mydat.c"), "");
  EXPECT_EQ(
      r.err,
      "bvafix: in.bva:2: warning: no frame count on line 2: no frame is converted\n"
      "bvafix: in.bva: warning: 39999 segment header lines, more than 32767: the count wrapped to "
      "-25537\n");
}

TEST(HostileInput, StrayBytesAnywhereInABlock) {
  const std::string good = block("Hips", "Frames: 2", {"1 2 3 4 5 6", "7 8 9 10 11 12"});
  for (const char stray : {'\0', '\xff', '\x80', '\x1a'}) {
    for (std::size_t at = 0; at < good.size(); ++at) {
      std::string input = good;
      input[at] = stray;
      ScratchDir dir;
      const RunResult r = convert(dir, input);
      SCOPED_TRACE("byte " + std::to_string(static_cast<unsigned char>(stray)) + " at " +
                   std::to_string(at));
      ASSERT_TRUE(r.status == 0 || r.status == 1) << r.status;
      EXPECT_EQ(withoutNotes(r.err), "");
      if (r.status == 0) {
        EXPECT_EQ(r.out.substr(r.out.size() - 5), "Done\n");
      } else {
        EXPECT_NE(r.out.find("ERROR: unexpected end of in.bva\n"), std::string::npos);
      }
    }
  }
  // A NUL ends the text of its line: the header no longer says "Segme", and a
  // data line loses what follows it.
  ScratchDir dir;
  std::string input = good;
  input[3] = '\0';
  EXPECT_EQ(convert(dir, input).out, "segs 0 frames 0Done\n");
  input = good;
  input[input.find("4 5 6")] = '\0';
  EXPECT_EQ(convert(dir, input).status, 0);
  EXPECT_NE(dir.read("motion.h").find("{{\n{60,\t120,\t180,\t0,\t0,\t0},\n"), std::string::npos);
}

TEST(HostileInput, EndlessDigits) {
  ScratchDir dir;
  // In the frame count line: taken modulo 65536 (10^200 is a multiple of it).
  RunResult r =
      convert(dir, block("Hips", "Frames: 1" + std::string(200, '0') + "2", {"1 1 1 1 1 1"}) +
                       "2 2 2 2 2 2\n");
  EXPECT_EQ(r.out.substr(0, r.out.find('\n', r.out.find('\n') + 1) + 1),
            "tmp1 1" + std::string(200, '0') + "2\ntotalFrames 2\n");
  EXPECT_EQ(r.status, 0);
  // In a data line: tiny values are 0, huge ones beyond the arithmetic.
  r = convert(dir, block("Hips", "Frames: 1",
                         {"0." + std::string(240, '0') + "1 -0." + std::string(5, '0') + "1"}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read("mydat.c"), "{0.000000  0.000000  0.000000  0.000000  0.000000  0.000000},\n");
  r = convert(dir, block("Hips", "Frames: 1", {"1 2 3 4 5 " + std::string(240, '7')}));
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(withoutNotes(r.err), "Floating point error: Overflow.\nAbnormal program termination\n");
}

TEST(HostileInput, HugeFrameCountWithAShortFile) {
  ScratchDir dir;
  const RunResult r = convert(dir, block("Hips", "Frames: 32767", {"1 2 3 4 5 6"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "tmp1 32767\ntotalFrames 32767\nERROR: unexpected end of in.bva\n");
  expectSmall(r);
}

}  // namespace
}  // namespace bvafix::testing
