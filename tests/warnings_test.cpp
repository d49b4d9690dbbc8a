// The warnings on standard error: one per kind of damage, with its first
// place and its count, and nothing else changed; none for a clean capture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reference_convert.h"
#include "run_util.h"

namespace bvafix::testing {
namespace {

struct WarningCase {
  // Streamed after each failing expectation so the report names the case.
  std::string name;
  // Whole text handed to convert as the in.bva input.
  std::string input;
  // Compared exactly, so an extra, missing or reordered warning fails the case.
  std::string warnings;  // all of standard error
};

TEST(Warnings, OneWarningPerKindAndNothingElseChanges) {
  const std::string one = block("A", "Frames: 1", {"1 2 3 4 5 6"});
  // Each expected text names the first place of its kind and, where the kind repeats, a count. Two
  // blocks with Frames: 0 still give one warning. 'Frames: 0x10' is reported as '0', only the
  // digits before the x. The long capital header is quoted as its first 40 characters, the 9 of
  // 'SEGMENT: ' plus 31 A, followed by '...'.
  const WarningCase cases[] = {
      {"values out of range",
       block("A", "Frames: 3", {"1 2 3 4 5 6", "600.0 0 -600 0 0 3000", "0 0 0 0 0 -3000"}),
       "bvafix: in.bva:7: warning: value out of the 16-bit range, stored wrapped, at segment 0, "
       "frame 1 "
       "(line 7), XTRAN; 4 values in all"
       " (a translation beyond 32767 steps: a smaller --translation-scale keeps it, and --in-place "
       "a "
       "root that travels)\n"},
      {"blocks out of step", one + block("B", "Frames: 1", {"1 2 3 4 5 6", "7 8 9 10 11 12"}) + one,
       "bvafix: in.bva:13: warning: blocks out of step: segment 2 (line 13) does not begin with a "
       "segment "
       "header line: the blocks differ in length or a long line was split, and the values from "
       "there on come from the wrong lines; 1 block in all\n"
       "bvafix: in.bva:18: warning: short data line at segment 2, frame 0 (line 18) has 0 numbers: "
       "the "
       "missing values are 0; 1 line in all\n"},
      {"fused numbers",
       block("A", "Frames: 2", {"1 2 3 14.78-164.35 -3.41 6 7 8", "12-34 1 2 3 4 5--6 7"}),
       "bvafix: in.bva:6: warning: fused numbers '14.78-164.35' at segment 0, frame 0 (line 6), "
       "XROT: only "
       "its first number is read and the later values of the line move up one channel; 3 tokens "
       "in all\n"},
      {"short data lines", block("A", "Frames: 3", {"1 2 3 4 5 6 7 8 9", "1 2 3", ""}),
       "bvafix: in.bva:7: warning: short data line at segment 0, frame 1 (line 7) has 3 numbers: "
       "the "
       "missing values are 0; 2 lines in all\n"},
      {"frame count beyond 16 bits", block("A", "Frames: 40000", {"1 2 3 4 5 6"}),
       "bvafix: in.bva:2: warning: frame count '40000' on line 2 is outside 0..32767 and is read "
       "as "
       "-25536\n"},
      {"negative frame count", block("A", "Frames: -3", {"1 2 3 4 5 6"}),
       "bvafix: in.bva:2: warning: frame count '-3' on line 2 is outside 0..32767 and is read as "
       "-3\n"},
      {"no frame count", block("A", "Frames: none", {}),
       "bvafix: in.bva:2: warning: no frame count on line 2: no frame is converted\n"},
      {"frame count 0", block("A", "Frames: 0", {}) + block("B", "Frames: 0", {}),
       "bvafix: in.bva:2: warning: frame count '0' on line 2 is 0: the table has no frames, and an "
       "array of "
       "size 0 is not valid C\n"},
      {"frame count -0", block("A", "Frames: -0", {}),
       "bvafix: in.bva:2: warning: frame count '-0' on line 2 is 0: the table has no frames, and "
       "an array "
       "of size 0 is not valid C\n"},
      {"frame count 0x10", block("A", "Frames: 0x10", {}),
       "bvafix: in.bva:2: warning: frame count '0' on line 2 is 0: the table has no frames, and an "
       "array of "
       "size 0 is not valid C\n"},
      {"empty input", "",
       "bvafix: in.bva: warning: no segment header line (one that begins with \"Segme\") in the "
       "input: "
       "nothing was converted; the input is empty\n"},
      {"no header", "Hierarchy\nROOT Hips\n{\n\tOFFSET 0.00 0.00 0.00 and a long line after it\n",
       "bvafix: in.bva: warning: no segment header line (one that begins with \"Segme\") in the "
       "input: "
       "nothing was converted; its first line is 'Hierarchy'\n"},
      {"headers in capitals", "SEGMENT: " + std::string(50, 'A') + "\r\nFrames: 1\r\n",
       "bvafix: in.bva: warning: no segment header line (one that begins with \"Segme\") in the "
       "input: "
       "nothing was converted; its first line is 'SEGMENT: " +
           std::string(31, 'A') + "...'\n"},
      {"exponents and decimal commas",
       block("A", "Frames: 3", {"1 2 3 4 5 6", "1.5e-3 2 3 4 5 6 7", "1,5 2 3,25 4 5 6 7 8"}),
       "bvafix: in.bva:7: warning: number written with an exponent or a decimal comma '1.5e-3' at "
       "segment 0, "
       "frame 1 (line 7), XTRAN: it is read as two numbers, and the later values of the line move "
       "up one channel; 3 numbers in all\n"},
      {"a block with its own frame count",
       block("A", "Frames: 1", {"1 2 3 4 5 6"}) + block("B", "Frames: 2", {"1 2 3 4 5 6"}) +
           block("C", "Frames:   1", {"1 2 3 4 5 6"}),
       "bvafix: in.bva:8: warning: block frame count: segment 1 (line 8) says 2 frames; every "
       "block is read "
       "with 1, so the values from there on may come from the wrong lines; 1 block in all\n"},
  };
  for (const auto& c : cases) {
    // A new directory for each case, so files written by one case cannot pass for the next case's
    // output.
    ScratchDir dir;
    const RunResult r = convert(dir, c.input);
    // The name given here matches the in.bva prefix of every expected warning.
    const Outcome expected = referenceConvert(c.input, "in.bva");
    EXPECT_EQ(r.err, c.warnings) << c.name;
    EXPECT_EQ(r.status, expected.status) << c.name;
    EXPECT_EQ(r.out, expected.console) << c.name;
    // Both generated files must equal the reference's, which shows that a warning changes nothing
    // written.
    EXPECT_EQ(dir.read("motion.h"), expected.motion) << c.name;
    EXPECT_EQ(dir.read("mydat.c"), expected.check) << c.name;
  }
}

TEST(Warnings, WarningsComeBeforeAnErrorEndsTheRun) {
  ScratchDir dir;
  // A short line, then a value beyond the arithmetic.
  RunResult r = convert(dir, block("A", "Frames: 2", {"1 2", std::string(30, '9') + " 2 3 4 5 6"}));
  // Status 3 goes with the overflow; the warning gathered before it must still appear first on
  // standard error, ahead of the error lines.
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err,
            "bvafix: in.bva:6: warning: short data line at segment 0, frame 0 (line 6) has 2 "
            "numbers: the "
            "missing values are 0; 1 line in all\n"
            "bvafix: in.bva:7: error: value '" +
                std::string(30, '9') +
                "' on line 7 (segment 0, frame 1, XTRAN) is beyond the arithmetic of the "
                "conversion\n"
                "Floating point error: Overflow.\nAbnormal program termination\n");
  // The input ends early after a frame count that does not fit.
  r = convert(dir, "Segment: A\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "bvafix: in.bva:1: warning: no frame count line after line 1: no frame is converted\n"
            "bvafix: in.bva:1: error: the input ends after line 1, where header line 2 of segment "
            "0 was expected\n");
  // Console output written before the end of input is found stays in place, ending with the ERROR
  // line.
  EXPECT_EQ(r.out, "tmp1 \ntotalFrames 0\nERROR: unexpected end of in.bva\n");
}

TEST(Warnings, CleanCapturesGiveNoWarning) {
  ScratchDir dir;
  // A shipped example file, run by path rather than through convert.
  RunResult r = runBvafix(dir, {EXAMPLES_DIR "/walk.bva"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  std::vector<std::string> frames;
  // Twenty frames of nine tab-separated values. For f = 2 the line begins -11.000000, 35.01,
  // -4.500000, -144.500000, since std::to_string prints six decimals.
  for (int f = 0; f < 20; ++f) {
    frames.push_back(std::to_string(f * 1.5 - 14) + "\t35.01\t" + std::to_string(-f * 2.25) + "\t" +
                     std::to_string(f * 17.5 - 179.5) + "\t-164.35\t0.00\t5.21\t5.21\t5.21");
  }
  std::string capture;
  // All four blocks say 20 frames, matching their data, so no block frame count warning can arise.
  for (const char* bone : {"Hips", "Chest", "Neck", "Head"})
    capture += block(bone, "Frames: 20", frames);
  // The second input is the same capture without its last character, so a capture cut one
  // character short must also pass without a warning.
  for (const std::string& input : {capture, capture.substr(0, capture.size() - 1)}) {
    r = convert(dir, input);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace
}  // namespace bvafix::testing
