// Fitting a clip to its target, end to end: the usage errors of the new
// options, the frames --fps keeps and the module's frame time, --segments,
// a bank of clips walked in C, and what the report says of each.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "reference_convert.h"
#include "run_util.h"

namespace bvafix::testing {
namespace {

// 120 frames per second: frame f holds f in every channel.
std::string fastCapture(const std::string& name, int frames) {
  std::vector<std::string> lines;
  for (int f = 0; f < frames; ++f) {
    const std::string v = std::to_string(f);
    lines.push_back(v + " " + v + " " + v + " " + v + " " + v + " " + v);
  }
  std::string b = block(name, "Frames: " + std::to_string(frames), lines);
  b.replace(b.find("0.033333"), 8, "0.008333");
  return b;
}

// Every usage error of fitting, before anything is touched.
TEST(Fit, UsageErrors) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--fps", "0", "walk.bva"},
       "bvafix: --fps takes a rate above 0, in frames per second, not '0'"},
      {{"--fps=-30", "walk.bva"},
       "bvafix: --fps takes a rate above 0, in frames per second, not '-30'"},
      {{"--fps", "fast", "walk.bva"},
       "bvafix: --fps takes a rate above 0, in frames per second, not 'fast'"},
      {{"--fps", "30x", "walk.bva"},
       "bvafix: --fps takes a rate above 0, in frames per second, not '30x'"},
      {{"--fps", "inf", "walk.bva"},
       "bvafix: --fps takes a rate above 0, in frames per second, not 'inf'"},
      {{"--segments", "Hips,,Neck", "walk.bva"},
       "bvafix: --segments takes segment names separated by commas, none empty"},
      {{"--segments", "Hips,Tail", "walk.bva"},
       "bvafix: no segment 'Tail' in walk.bva; its segments are: Hips, Chest, Neck, LeftUpArm"},
      {{"-n", "bank", "--preview", "p.html", "walk.bva", "a.bva"},
       "bvafix: --preview shows one capture: give one input with it"},
      {{"-n", "bank", "walk.bva", "clip=a.bva"},
       "bvafix: the clip name 'clip' would clash with the bank's own bank_clips (name the clip "
       "of 'clip=a.bva' with CLIP=FILE)"},
      {{"-n", "bank", "walk.bva", "x/walk.bva"},
       "bvafix: the clips of 'walk.bva' and 'x/walk.bva' have one name, 'walk': name one with "
       "CLIP=FILE"},
      {{"-n", "bank", "walk.bva", "clips.bva"},
       "bvafix: the clip name 'clips' would clash with the bank's own bank_clips (name the clip "
       "of 'clips.bva' with CLIP=FILE)"},
      {{"-n", "bank", "walk.bva", "t=a.bva", "T=walk.bva"},
       "bvafix: the clips of 'a.bva' and 'walk.bva' have one name, 'T': name one with CLIP=FILE"},
      {{"--progmem", "walk.bva"}, "bvafix: option '--progmem' is for a module: give -n NAME"},
      {{"--translation-scale", "0", "walk.bva"},
       "bvafix: --translation-scale takes a number from 0.001 to 1000000, not '0'"},
      {{"--translation-scale=-60", "walk.bva"},
       "bvafix: --translation-scale takes a number from 0.001 to 1000000, not '-60'"},
      {{"--translation-scale", "mm", "walk.bva"},
       "bvafix: --translation-scale takes a number from 0.001 to 1000000, not 'mm'"},
      {{"--translation-scale", "1e9", "walk.bva"},
       "bvafix: --translation-scale takes a number from 0.001 to 1000000, not '1e9'"},
      // Numbers are decimals, as every numeric option takes them.
      {{"--translation-scale", "0x10", "walk.bva"},
       "bvafix: --translation-scale takes a number from 0.001 to 1000000, not '0x10'"},
      {{"--translation-scale", " 60", "walk.bva"},
       "bvafix: --translation-scale takes a number from 0.001 to 1000000, not ' 60'"},
      {{"--translation-scale", "1e300", "walk.bva"},
       "bvafix: --translation-scale takes a number from 0.001 to 1000000, not '1e300'"},
      {{"--fps", "0x1e", "walk.bva"},
       "bvafix: --fps takes a rate above 0, in frames per second, not '0x1e'"},
      {{"--fps", "+30", "walk.bva"},
       "bvafix: --fps takes a rate above 0, in frames per second, not '+30'"},
      {{"--frames", "5:32767", "walk.bva"},
       "bvafix: --frames takes FIRST:LAST, the first and last frame kept (from 0 to 32766, FIRST "
       "not after LAST), or FIRST: to the last, not '5:32767'"},
      {{"--frames", "40:", "walk.bva"},
       "bvafix: --frames 40: is beyond walk.bva, whose frames are 0 to 29"},
  };
  for (const auto& [args, message] : cases) {
    ScratchDir dir;
    dir.write("walk.bva", readFile(EXAMPLES_DIR "/walk.bva"));
    dir.write("a.bva", fastCapture("A", 4));
    fs::create_directory(dir / "x");
    dir.write("x/walk.bva", fastCapture("B", 4));
    const RunResult r = runBvafix(dir, args);
    EXPECT_EQ(r.status, 2) << message;
    EXPECT_EQ(r.out, "") << message;
    EXPECT_EQ(r.err, message + "\nusage: bvafix [OPTION]... FILE.bva\n");
    EXPECT_FALSE(fs::exists(dir / "motion.h")) << message;
    EXPECT_FALSE(fs::exists(dir / "bank.h")) << message;
  }
}

// --frames FIRST:LAST keeps those captured frames, before --fps takes its
// frames from them; a rate above the capture's is warned of.
TEST(Fit, FramesKept) {
  ScratchDir dir;
  dir.write("fast.bva", fastCapture("A", 120));
  // The first value of each table line: 60 x the captured frame.
  const auto firstValues = [&dir] {
    std::vector<int> values;
    for (const std::string& line : linesOf(dir.read("motion.h")))
      if (line.starts_with("{") && line.size() > 1) values.push_back(std::stoi(line.substr(1)));
    return values;
  };
  RunResult r = runBvafix(dir, {"-q", "--frames", "10:14", "fast.bva"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(firstValues(), (std::vector<int>{600, 660, 720, 780, 840}));
  EXPECT_NE(dir.read("motion.h").find("#define TOTAL_FRAMES 5\n"), std::string::npos);
  r = runBvafix(dir, {"-q", "--frames", "10:19", "--fps", "60", "fast.bva"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(firstValues(), (std::vector<int>{600, 720, 840, 960, 1080}));
  EXPECT_EQ(r.err, "");
  r = runBvafix(dir, {"-q", "--frames", "118:119", "--fps", "240", "fast.bva"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(firstValues(), (std::vector<int>{7080, 7140, 7140}));
  EXPECT_EQ(r.err,
            "bvafix: fast.bva: warning: --fps 240 is above the capture's rate (120.005 frames per "
            "second): captured frames repeat, 3 table frames of 2\n");
  // At the capture's own rate, its frame time written rounded, no frame
  // repeats and nothing is warned of, also under --strict.
  for (const auto& [frameTime, fps] : {std::pair{"0.041667", "24"}, std::pair{"0.033367", "29.97"},
                                       std::pair{"0.008333", "120"}}) {
    std::string capture = fastCapture("Hips", 500);
    capture.replace(capture.find("0.008333"), 8, frameTime);
    dir.write("own.bva", capture);
    r = runBvafix(dir, {"-q", "--strict", "--fps", fps, "own.bva"});
    EXPECT_EQ(r.status, 0) << fps << r.err;
    EXPECT_EQ(r.err, "") << fps;
    EXPECT_NE(dir.read("motion.h").find("#define TOTAL_FRAMES 500\n"), std::string::npos) << fps;
  }
  // FIRST: keeps every frame from FIRST on.
  r = runBvafix(dir, {"-q", "--frames", "117:", "fast.bva"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(firstValues(), (std::vector<int>{7020, 7080, 7140}));
  for (const char* bad : {"5:4", "a:b", "10", ":5", "-1:4", "0:99999999"}) {
    r = runBvafix(dir, {"--frames", bad, "fast.bva"});
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_EQ(r.err.rfind("bvafix: --frames takes FIRST:LAST", 0), 0u) << bad << r.err;
  }
  r = runBvafix(dir, {"--frames", "100:120", "fast.bva"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(
      r.err.rfind("bvafix: --frames 100:120 is beyond fast.bva, whose frames are 0 to 119\n", 0),
      0u)
      << r.err;
}

// --in-place holds the root's ground-plane translations at their first kept
// frame and moves every segment with it (BVA, and BVH's world form), or the
// root alone (BVH's own channels); --up z makes the ground plane X, Y.
TEST(Fit, InPlace) {
  ScratchDir dir;
  std::vector<std::string> root, arm;
  for (int f = 0; f < 6; ++f) {
    root.push_back(std::to_string(f) + " 5 " + std::to_string(2 * f) + " 0 0 0");
    arm.push_back(std::to_string(f + 1) + " 7 " + std::to_string(2 * f + 3) + " 0 0 0");
  }
  dir.write("walk.bva", block("Root", "Frames: 6", root) + block("Arm", "Frames: 6", arm));
  std::string bvh =
      "HIERARCHY\nROOT Root\n{\nOFFSET 0 0 0\nCHANNELS 3 Xposition Yposition Zposition\n"
      "JOINT Arm\n{\nOFFSET 1 2 3\nCHANNELS 0\nEnd Site\n{\nOFFSET 0 1 0\n}\n}\n}\nMOTION\n"
      "Frames: 6\nFrame Time: 0.1\n";
  for (int f = 0; f < 6; ++f) bvh += std::to_string(f) + " 5 " + std::to_string(2 * f) + "\n";
  dir.write("walk.bvh", bvh);
  // Each table line's translations, in source units.
  const auto translations = [&dir] {
    std::vector<std::string> rows;
    for (const std::string& line : linesOf(dir.read("mydat.c"))) {
      double x, y, z;
      if (std::sscanf(line.c_str(), "{%lf %lf %lf", &x, &y, &z) == 3)
        rows.push_back(std::to_string(static_cast<int>(x)) + "," +
                       std::to_string(static_cast<int>(y)) + "," +
                       std::to_string(static_cast<int>(z)));
    }
    return rows;
  };
  for (const char* input : {"walk.bva", "walk.bvh"}) {
    ASSERT_EQ(runBvafix(dir, {"-q", "--in-place", "--frames", "2:4", input}).status, 0) << input;
    EXPECT_EQ(translations(),
              (std::vector<std::string>{"2,5,4", "2,5,4", "2,5,4", "3,7,7", "3,7,7", "3,7,7"}))
        << input;
    ASSERT_EQ(runBvafix(dir, {"-q", "--in-place", "--up", "z", "--frames", "0:2", input}).status,
              0);
    EXPECT_EQ(translations(),
              (std::vector<std::string>{"0,5,0", "0,5,2", "0,5,4", "1,7,3", "1,7,5", "1,7,7"}))
        << input;
  }
  // The root dropped: the arm still moves with it.
  ASSERT_EQ(runBvafix(dir, {"-q", "--in-place", "--segments", "Arm", "--frames", "0:2", "walk.bva"})
                .status,
            0);
  EXPECT_EQ(translations(), (std::vector<std::string>{"1,7,3", "1,7,3", "1,7,3"}));
  // With its own channels only the root is held: the arm is its offset.
  ASSERT_EQ(runBvafix(dir, {"-q", "--in-place", "--local", "--frames", "0:2", "walk.bvh"}).status,
            0);
  EXPECT_EQ(translations(),
            (std::vector<std::string>{"0,5,0", "0,5,0", "0,5,0", "1,2,3", "1,2,3", "1,2,3"}));
  const RunResult bad = runBvafix(dir, {"--up", "x", "walk.bva"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err.rfind("bvafix: --up takes y or z, the capture's up axis, not 'x'", 0), 0u);
}

// --translation-scale N: translations stored as value x N by the same rule,
// for BVA and BVH, both kernels; the check lines, the report and the module
// turn them back with N.
TEST(Fit, TranslationScale) {
  ScratchDir dir;
  dir.write("m.bva", block("Hips", "Frames: 2", {"1.2345 -0.0005 600 10 20 30", "2 3 4 5 6 7"}));
  dir.write("m.bvh",
            "HIERARCHY\nROOT Hips\n{\nOFFSET 0 0 0\nCHANNELS 6 Xposition Yposition Zposition "
            "Zrotation Xrotation Yrotation\nEnd Site\n{\nOFFSET 0 1 0\n}\n}\nMOTION\nFrames: "
            "2\nFrame Time: 0.5\n1.2345 -0.0005 600 30 10 20\n2 3 4 7 5 6\n");
  for (const char* cpu : {"", "portable"}) {
    Streams streams;
    streams.env = {{"BVAFIX_CPU", cpu}};
    for (const char* input : {"m.bva", "m.bvh"}) {
      const RunResult r =
          runBvafix(dir, {"--translation-scale", "1000", "--report", "-n", "m", input}, streams);
      ASSERT_EQ(r.status, 0) << input << r.err;
      const std::string table = dir.read("m.c");
      // 1.2345 is 1.23450005... in single precision: 1234 steps; 600 is 600000,
      // stored wrapped.
      EXPECT_NE(table.find("{1234,\t0,\t10176,\t113,\t227,\t341},\n"
                           "{2000,\t3000,\t4000,\t56,\t68,\t79},\n"),
                std::string::npos)
          << input << table;
      EXPECT_EQ(dir.read("m.check.txt")
                    .rfind("{1.234000  0.000000  10.176000  9.931641  "
                           "19.951172  29.970703},\n{2.000000  3.000000  "
                           "4.000000  4.921875  5.976562  6.943359},\n",
                           0),
                0u)
          << input;
      EXPECT_NE(dir.read("m.h").find("#define M_TRANSLATION_SCALE 1000\n"), std::string::npos);
      EXPECT_NE(dir.read("m.h").find("in the capture's units times 1000, then"), std::string::npos);
      // The largest error of XTRAN: 0.50005... steps of 1/1000.
      EXPECT_NE(r.out.find("  XTRAN           1.2345              2       0.000500        0"),
                std::string::npos)
          << r.out;
      EXPECT_NE(r.err.find("value out of the 16-bit range, stored wrapped"), std::string::npos);
    }
  }
  // A scale that is no whole number: the check lines print the stored value
  // over its single-precision value.
  ASSERT_EQ(runBvafix(dir, {"-q", "--translation-scale", "0.3", "m.bva"}).status, 0);
  EXPECT_EQ(dir.read("mydat.c").rfind("{0.000000  0.000000  599.999976  ", 0), 0u)
      << dir.read("mydat.c");
}

// --fps 30 of a 120-frame capture keeps every fourth frame, and the module's
// frame time is that of the rate; a capture with no frame time is an error
// that touches nothing.
TEST(Fit, FramesAndFrameTime) {
  ScratchDir dir;
  dir.write("fast.bva", fastCapture("Hips", 10));
  RunResult r = runBvafix(dir, {"-q", "--fps", "30", "-n", "clip", "fast.bva"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string c = dir.read("clip.c");
  std::vector<std::string> firsts;
  const std::regex line(R"(\{(-?\d+),)");
  for (auto it = std::sregex_iterator(c.begin(), c.end(), line); it != std::sregex_iterator(); ++it)
    firsts.push_back((*it)[1]);
  EXPECT_EQ(firsts, (std::vector<std::string>{"0", "240", "480"}));  // frames 0, 4, 8
  EXPECT_NE(dir.read("clip.h").find("#define CLIP_FRAMES 3\n"), std::string::npos);
  EXPECT_NE(dir.read("clip.h").find("#define CLIP_FRAME_TIME_US 33333UL\n"), std::string::npos);

  std::string none = fastCapture("Hips", 3);
  none.replace(none.find("Frame Time: 0.008333"), 20, "Frame Time: unknown");
  dir.write("none.bva", none);
  dir.write("motion.h", "previous");
  r = runBvafix(dir, {"--fps", "30", "none.bva"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "ERROR: none.bva gives no frame time above 0 (the third line of its first block): "
            "--fps needs one; nothing was written\n");
  EXPECT_EQ(dir.read("motion.h"), "previous");
  EXPECT_FALSE(fs::exists(dir / "mydat.c"));

  // A frame time so short that every table frame after the first falls
  // beyond the capture, and beyond what a frame number holds.
  std::string tiny = fastCapture("Hips", 3);
  tiny.replace(tiny.find("Frame Time: 0.008333"), 20,
               "Frame Time: 0." + std::string(59, '0') + "1");  // 1e-60 s
  dir.write("tiny.bva", tiny);
  r = runBvafix(dir, {"-q", "--fps", "30", "-n", "tiny", "tiny.bva"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(dir.read("tiny.h").find("#define TINY_FRAMES 1\n"), std::string::npos);
}

// A bank of three clips, made with options that apply to every clip, walked
// through NAME_clips in C: every value is that of the classic table of the
// same capture with the same options.
TEST(Fit, BankOfClipsWalkedInC) {
  ScratchDir dir;
  dir.write("walk.bva", readFile(EXAMPLES_DIR "/walk.bva"));
  dir.write("fast.bva", fastCapture("Hips", 9) + fastCapture("Tail", 9));
  dir.write("three.bva", fastCapture("Hips", 3));
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, std::vector<std::string>{"--round", "--progmem"},
        std::vector<std::string>{"--fps", "60", "--segments", "Hips"}}) {
    std::vector<std::string> args = {"-q", "-n", "bank"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"walk.bva", "fast.bva", "jump=three.bva"});
    const RunResult made = runBvafix(dir, args);
    ASSERT_EQ(made.status, 0) << made.err;
    dir.write("main.c", R"(#include <stdio.h>
#include "bank.h"
int main(void) {
  int i, s, f, c;
  for (i = 0; i < BANK_CLIPS; ++i) {
    printf("%s %d %d %lu\n", bank_clips[i].name, bank_clips[i].segments, bank_clips[i].frames,
           (unsigned long)bank_clips[i].frame_time_us);
    for (s = 0; s < bank_clips[i].segments; ++s)
      for (f = 0; f < bank_clips[i].frames; ++f)
        for (c = 0; c < 6; ++c) printf("%d ", BANK_CLIP_AT(i, s, f, c));
    printf("\n");
  }
  return 0;
}
)");
    const std::string cd = "cd '" + dir.path().string() + "' && ";
    ASSERT_EQ(std::system((cd + "'" C_COMPILER "' -std=c99 -Wall -Wextra -pedantic -Werror -o walk "
                                "main.c bank.c && ./walk > walked.txt")
                              .c_str()),
              0);
    // The same captures, one classic run each.
    std::string expected;
    const std::pair<const char*, const char*> clips[] = {
        {"walk", "walk.bva"}, {"fast", "fast.bva"}, {"jump", "three.bva"}};
    for (const auto& [name, file] : clips) {
      ScratchDir one;
      one.write("in.bva", dir.read(file));
      std::vector<std::string> classic;
      for (const std::string& o : options)
        if (o != "--progmem") classic.push_back(o);
      classic.push_back("in.bva");
      ASSERT_EQ(runBvafix(one, classic).status, 0);
      const std::string motion = one.read("motion.h");
      std::smatch counts;
      ASSERT_TRUE(std::regex_search(
          motion, counts, std::regex(R"(TOTAL_SEGMENTS (\d+)\n#define TOTAL_FRAMES (\d+))")));
      const bool fps = std::find(options.begin(), options.end(), "--fps") != options.end();
      const std::string frameTime =
          fps ? "16667" : (std::string(name) == "walk" ? "33333" : "8333");
      expected += std::string(name) + " " + counts[1].str() + " " + counts[2].str() + " " +
                  frameTime + "\n";
      const std::string table = motion.substr(motion.find("{{"));
      const std::regex number("-?[0-9]+");
      for (auto it = std::sregex_iterator(table.begin(), table.end(), number);
           it != std::sregex_iterator(); ++it)
        expected += it->str() + " ";
      expected += "\n";
    }
    EXPECT_EQ(dir.read("walked.txt"), expected) << options.size();
  }
}

// The report: per clip of a bank, with the size notes; --round halves the
// largest error; no "-0", no "1 segments", no frame time of 240 digits.
TEST(Fit, Report) {
  ScratchDir dir;
  dir.write("walk.bva", readFile(EXAMPLES_DIR "/walk.bva"));
  const RunResult plain = runBvafix(dir, {"-q", "--report", "walk.bva"});
  const RunResult rounded = runBvafix(dir, {"-q", "--report", "--round", "walk.bva"});
  // Translation errors at most half a step (1/120), rotations half of 0.087890625.
  const std::regex row(R"(  (XTRAN|YTRAN|ZTRAN|XROT|YROT|ZROT) +\S+ +\S+ +(\S+) +0\n)");
  for (const RunResult* r : {&plain, &rounded}) {
    int rows = 0;
    for (auto it = std::sregex_iterator(r->out.begin(), r->out.end(), row);
         it != std::sregex_iterator(); ++it, ++rows) {
      const double error = std::stod((*it)[2]);
      const bool translation = (*it)[1].str().find("TRAN") != std::string::npos;
      const double step = translation ? 1 / 60.0 : 0.087890625;
      EXPECT_LE(error, (r == &rounded ? step / 2 : step) + 1e-6) << (*it)[0];
      if (r == &plain) {
        EXPECT_GT(error, step / 2) << (*it)[0];
      }
    }
    EXPECT_EQ(rows, 6) << r->out;
  }

  dir.write("odd.bva", block("Hips", "Frames: 1", {"-0 0 0 0 0 0"})
                           .replace(block("Hips", "Frames: 1", {"-0 0 0 0 0 0"}).find("0.033333"),
                                    8, "1" + std::string(240, '0')));
  const RunResult odd = runBvafix(dir, {"-q", "--report", "odd.bva"});
  ASSERT_EQ(odd.status, 0) << odd.err;
  EXPECT_EQ(odd.out.substr(0, odd.out.find('\n')),
            "report: 1 segment, 1 frame; frame time 1e+240 s (1e-240 frames per second), 1e+240 s "
            "in all");
  EXPECT_EQ(odd.out.find("-0 "), std::string::npos) << odd.out;

  // A bank: one report per clip, each with its own size notes.
  std::string big;
  for (const char* name : {"B0", "B1", "B2"})
    big += block(name, "Frames: 1000", std::vector<std::string>(1000, "1 2 3 4 5 6"));
  dir.write("big.bva", big);
  const RunResult bank = runBvafix(dir, {"-q", "--report", "-n", "bank", "walk.bva", "big.bva"});
  ASSERT_EQ(bank.status, 0) << bank.err;
  EXPECT_NE(bank.out.find("clip walk (walk.bva):\nreport: 4 segments, 30 frames"),
            std::string::npos)
      << bank.out;
  EXPECT_NE(bank.out.find("clip big (big.bva):\nreport: 3 segments, 1000 frames"),
            std::string::npos);
  EXPECT_NE(bank.out.find("36000 bytes as int16_t\n  the int16_t table passes 32767 bytes, the "
                          "largest object of a 16-bit target: --progmem makes it in parts\n"),
            std::string::npos)
      << bank.out;
  // The bank's total ends it.
  const std::string total = "\nbank: 2 clips, 37440 bytes of tables as int16_t\n";
  EXPECT_EQ(bank.out.rfind(total), bank.out.size() - total.size()) << bank.out;
}

}  // namespace
}  // namespace bvafix::testing
