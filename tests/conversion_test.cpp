// End-to-end runs of bvafix on small captures: the whole of motion.h and
// mydat.c, the damaged inputs, and a C program built from the output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "run_util.h"

namespace bvafix::testing {
namespace {

// A capture of two segments and two frames whose second segment holds three values too big for 16
// bits: XTRAN 600 and XROT 3000 in frame 0, and ZTRAN -600 in frame 1.
const std::string kTwoByTwo =
    block(
        "Hips", "Frames: 2",
        {"8.03 35.01 88.36 14.78 -164.35 -3.41 5.21 5.21 5.21", "0.35 0.7 1.15 90.0 360.0 -45.0"}) +
    block("Chest", "Frames: 2",
          {"600.0 -0.35 359.9 3000 0.1 -0.1", "12.5 0.25 -600 0.3515625 1.0546875 -0.3515625"});

const std::string kTwoByTwoTable =
    "#define TOTAL_SEGMENTS 2\n#define TOTAL_FRAMES 2\n\n"
    "int motionData[2][2][6] = {{\n"
    "{481,\t2100,\t5301,\t168,\t-1869,\t-38},\n"
    "{20,\t41,\t68,\t1024,\t4096,\t-512},\n"
    "},\n{\n"
    "{-29536,\t-20,\t21593,\t-31403,\t1,\t-1},\n"
    "{750,\t15,\t29536,\t4,\t12,\t-4},\n"
    "}};\n";

// The expected check file holds each stored value converted back. Translations are divided by 60
// and rotations multiplied by 360/4096, printed with six decimals, so truncation and wrapping both
// show: 0.35 reads back as 0.333333 and 600 as -492.266667.
const std::string kTwoByTwoCheck =
    "{8.016667  35.000000  88.350000  14.765625  -164.267578  -3.339844},\n"
    "{0.333333  0.683333  1.133333  90.000000  360.000000  -45.000000},\n"
    "{-492.266667  -0.333333  359.883333  -2760.029297  0.087891  -0.087891},\n"
    "{12.500000  0.250000  492.266667  0.351562  1.054688  -0.351562},\n";

TEST(Conversion, TwoSegmentsOfTwoFrames) {
  ScratchDir dir;
  const RunResult r = convert(dir, kTwoByTwo);
  EXPECT_EQ(r.status, 0);
  // The console text is matched byte for byte, including "Done" that follows the frame count with
  // no line break before it.
  EXPECT_EQ(r.out, "tmp1 2\ntotalFrames 2\nsegs 2 frames 2Done\n");
  EXPECT_EQ(
      r.err,
      "bvafix: in.bva:13: warning: value out of the 16-bit range, stored wrapped, at segment 1, "
      "frame 0 "
      "(line 13), XTRAN; 3 values in all"
      " (a translation beyond 32767 steps: a smaller --translation-scale keeps it, and --in-place "
      "a "
      "root that travels)\n");
  EXPECT_EQ(dir.read("motion.h"), kTwoByTwoTable);
  EXPECT_EQ(dir.read("mydat.c"), kTwoByTwoCheck);
  // frame.h is expected to read back as empty.
  EXPECT_EQ(dir.read("frame.h"), "");
}

// Replaces every "\n" of `text` with `lineEnd`.
std::string withLineEnds(const std::string& text, const std::string& lineEnd) {
  std::string out;
  // Each newline becomes the whole of lineEnd, and every other character is copied unchanged.
  for (char c : text) out += c == '\n' ? lineEnd : std::string(1, c);
  return out;
}

TEST(Conversion, LayoutOfTheInputDoesNotMatter) {
  // Every space becomes a tab, in the header lines as well as in the data.
  std::string tabs = kTwoByTwo;
  for (char& c : tabs)
    if (c == ' ') c = '\t';
  // Drops the final newline, so the last data line ends at the end of the file.
  std::string noFinalBreak = kTwoByTwo;
  noFinalBreak.pop_back();
  // CRLF ends, tabs, no final break, and a Ctrl-Z byte followed by more text must all give the
  // files of kTwoByTwo, so nothing after Ctrl-Z is read.
  for (const std::string& input : {withLineEnds(kTwoByTwo, "\r\n"), tabs, noFinalBreak,
                                   kTwoByTwo + "\x1a" + "trailing bytes after Ctrl-Z\n"}) {
    ScratchDir dir;
    const RunResult r = convert(dir, input);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir.read("motion.h"), kTwoByTwoTable);
    EXPECT_EQ(dir.read("mydat.c"), kTwoByTwoCheck);
  }
}

// Converts one data line in a capture of one frame; returns its table line
// and its check line.
std::pair<std::string, std::string> convertLine(const std::string& line) {
  ScratchDir dir;
  const RunResult r = convert(dir, block("Hips", "Frames: 1", {line}));
  EXPECT_EQ(r.status, 0) << line;
  const std::string table = dir.read("motion.h");
  // Skips the "{{\n" that opens the only segment. The length below also cuts the closing "}};\n",
  // four characters, so only the frame line is left.
  const std::size_t start = table.find("{{\n") + 3;
  return {table.substr(start, table.size() - start - 4), dir.read("mydat.c")};
}

TEST(Conversion, DataLines) {
  // Missing values store 0, and values past the sixth are dropped (4, 5 and 6 degrees store 45, 56
  // and 68). A sign glued on ends a number and loses the rest of the token, so 14.78-164.35 stores
  // only 886. In x=1.5e-3 the letter splits 1.5 from -3. A second point also ends a number, and
  // --, . and - on their own give nothing. -0.01 gives -0.6 and stores 0, while -0.3515625 degrees
  // is exactly -4 steps.
  const std::pair<std::string, std::string> cases[] = {
      {"8.03 35.01 88.36 14.78 -164.35 -3.41 5.21 5.21 5.21",
       "{481,\t2100,\t5301,\t168,\t-1869,\t-38},\n"},
      {"1 2 3", "{60,\t120,\t180,\t0,\t0,\t0},\n"},
      {"", "{0,\t0,\t0,\t0,\t0,\t0},\n"},
      {"1 2 3 4 5 6 7 8 9 10 11 12", "{60,\t120,\t180,\t45,\t56,\t68},\n"},
      {"14.78-164.35 -3.41", "{886,\t-204,\t0,\t0,\t0,\t0},\n"},
      {"x=1.5e-3, y=+2", "{90,\t-180,\t120,\t0,\t0,\t0},\n"},
      {"1.2.3 5-3 -.5 -- . -", "{72,\t300,\t-30,\t0,\t0,\t0},\n"},
      {"-0.01 -0.1 0.01 -0.1 -0.3515625 0.1", "{0,\t-6,\t0,\t-1,\t-4,\t1},\n"},
  };
  for (const auto& [line, table] : cases) EXPECT_EQ(convertLine(line).first, table) << line;
  // The check line reads the steps back: 481 as 8.016667 and 168 as 14.765625.
  EXPECT_EQ(convertLine("8.03 35.01 88.36 14.78 -164.35 -3.41").second,
            "{8.016667  35.000000  88.350000  14.765625  -164.267578  -3.339844},\n");
  EXPECT_EQ(convertLine("1 2 3").second,
            "{1.000000  2.000000  3.000000  0.000000  0.000000  0.000000},\n");
}

TEST(Conversion, BlocksAreReadByTheFirstCount) {
  // The second block is one line longer than the first says: its last line is
  // read as the next block's header and never converted.
  ScratchDir dir;
  const RunResult r = convert(dir, block("A", "Frames: 1", {"1 1 1 1 1 1"}) +
                                       block("B", "Frames: 2", {"2 2 2 2 2 2", "3 3 3 3 3 3"}));
  EXPECT_EQ(r.status, 0);
  // A rotation of 1 stores 11 steps, which read back as 0.966797. B gives only its first line
  // because A's count of one frame is used for it.
  EXPECT_EQ(dir.read("mydat.c"),
            "{1.000000  1.000000  1.000000  0.966797  0.966797  0.966797},\n"
            "{2.000000  2.000000  2.000000  1.933594  1.933594  1.933594},\n");
}

TEST(Conversion, InputThatEndsEarly) {
  // A block short of one data line, and a file that ends inside the header.
  const std::pair<std::string, std::string> cases[] = {
      {block("A", "Frames: 3", {"1 1 1 1 1 1", "2 2 2 2 2 2"}),
       "int motionData[1][3][6] = "
       "{{\n{60,\t60,\t60,\t11,\t11,\t11},\n{120,\t120,\t120,\t22,\t22,\t22},\n"},
      {"Segment: A\nFrames: 0\n", "int motionData[1][0][6] = {{\n"},
  };
  for (const auto& [input, table] : cases) {
    ScratchDir dir;
    const RunResult r = convert(dir, input);
    // An early end exits with status 1 and never prints the segs summary. The table written so far
    // stays, without its closing braces.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("ERROR: unexpected end of in.bva\n"), std::string::npos);
    EXPECT_EQ(r.out.find("segs"), std::string::npos);
    const std::string motion = dir.read("motion.h");
    // Compares from the array declaration on, leaving the defines out of the check.
    EXPECT_EQ(motion.substr(motion.find("int ")), table);
  }
}

TEST(Conversion, ZeroFramesStillClosesTheTable) {
  ScratchDir dir;
  const RunResult r = convert(dir, block("A", "Frames: 0", {}) + block("B", "Frames: 0", {}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "tmp1 0\ntotalFrames 0\nsegs 2 frames 0Done\n");
  // Each segment still gets its own pair of braces with no frames between them, and the check file
  // stays empty.
  EXPECT_EQ(dir.read("motion.h"),
            "#define TOTAL_SEGMENTS 2\n#define TOTAL_FRAMES 0\n\nint motionData[2][0][6] = "
            "{{\n},\n{\n}};\n");
  EXPECT_EQ(dir.read("mydat.c"), "");
}

TEST(Conversion, ValueBeyondTheArithmetic) {
  // Three tokens past the conversion's arithmetic: 2 times 10 to the 17th, minus 10 to the 40th,
  // and 250 nines. In contrast, 600 in the first test was only wrapped.
  const std::string tokens[] = {"200000000000000000", "-1" + std::string(40, '0'),
                                std::string(250, '9')};
  for (const std::string& token : tokens) {
    ScratchDir dir;
    const RunResult r =
        convert(dir, block("A", "Frames: 2", {"1 1 1 1 1 1", token + " 0 0 0 0 0"}));
    // Status 3, and the console stops after the two count lines.
    EXPECT_EQ(r.status, 3) << token;
    EXPECT_EQ(r.out, "tmp1 2\ntotalFrames 2\n");
    // The place of the value first, then the floating-point error.
    EXPECT_EQ(r.err, "bvafix: in.bva:7: error: value '" + token +
                         "' on line 7 (segment 0, frame 1, XTRAN) is beyond the arithmetic of the "
                         "conversion\nFloating point error: Overflow.\nAbnormal program "
                         "termination\n");
    // What was converted before the bad value reaches the files.
    EXPECT_EQ(dir.read("mydat.c"),
              "{1.000000  1.000000  1.000000  0.966797  0.966797  0.966797},\n");
  }
}

TEST(Conversion, FullDisk) {
  for (const char* name : {"motion.h", "mydat.c"}) {
    ScratchDir dir;
    // Any write to /dev/full fails with no space left, so each output in turn cannot be written.
    // The run must exit 1 and name that file.
    fs::create_symlink("/dev/full", dir / name);
    const RunResult r = convert(dir, kTwoByTwo);
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_EQ(r.out, std::string("tmp1 2\ntotalFrames 2\nERROR: can't write ") + name + "\n");
  }
}

TEST(Conversion, ExampleCapture) {
  ScratchDir dir;
  const RunResult r = runBvafix(dir, {EXAMPLES_DIR "/walk.bva"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "tmp1 30\ntotalFrames 30\nsegs 4 frames 30Done\n");
  const std::string check = dir.read("mydat.c");
  // One check line per frame of each segment: 4 times 30.
  EXPECT_EQ(std::count(check.begin(), check.end(), '\n'), 4 * 30);
}

// The generated table is valid C: a program built from it prints it back.
TEST(Conversion, TableCompilesAsC) {
  ScratchDir dir;
  ASSERT_EQ(convert(dir, kTwoByTwo).status, 0);
  dir.write("print.c",
            "#include <stdio.h>\n#include \"motion.h\"\n"
            "int main(void) {\n"
            "  printf(\"%d %d\\n\", TOTAL_SEGMENTS, TOTAL_FRAMES);\n"
            "  for (int s = 0; s < TOTAL_SEGMENTS; ++s)\n"
            "    for (int f = 0; f < TOTAL_FRAMES; ++f)\n"
            "      for (int c = 0; c < 6; ++c) printf(\"%d%c\", motionData[s][f][c], c == 5 ? "
            "'\\n' : ' ');\n"
            "  return 0;\n}\n");
  // The build runs in the scratch directory with -Werror, so any warning from motion.h also fails
  // the test.
  const std::string build = "cd '" + dir.path().string() +
                            "' && '" C_COMPILER
                            "' -std=c99 -Wall -Werror -o print print.c && ./print > printed";
  ASSERT_EQ(std::system(build.c_str()), 0);
  // The compiled program must print the values of kTwoByTwoTable, wrapped ones included.
  EXPECT_EQ(dir.read("printed"),
            "2 2\n"
            "481 2100 5301 168 -1869 -38\n"
            "20 41 68 1024 4096 -512\n"
            "-29536 -20 21593 -31403 1 -1\n"
            "750 15 29536 4 12 -4\n");
}

}  // namespace
}  // namespace bvafix::testing
