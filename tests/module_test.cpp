// The module form (-n NAME) and the output directory (-o DIR): the generated
// C compiled by the real compilers, and runs that fail leaving the previous
// module as it was.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run_util.h"
#include "servo_model.h"

namespace bvafix::testing {
namespace {

// Two segments with a wrapped value and a rotation beyond a turn.
const std::string kRun =
    block("Hips", "Frames: 3",
          {"1.5 2.25 -3 90 -45 720", "600 0.1 0.2 0.3 0.4 0.5", "-14.78 35.5 0 359.9 -359.9 1"}) +
    block("Chest", "Frames: 3", {"7 8 9 10 11 12", "-7 -8 -9 -10 -11 -12", "0 0 0 0 0 0"});

// The values of the classic motion.h's table, in order, space separated.
std::string classicValues(const std::string& motion) {
  const std::string table = motion.substr(motion.find("{{\n"));
  std::string values;
  const std::regex number("-?[0-9]+");
  for (auto it = std::sregex_iterator(table.begin(), table.end(), number);
       it != std::sregex_iterator(); ++it)
    values += it->str() + " ";
  return values;
}

// The classic table of `capture`, from a run of its own.
std::string classicValuesOf(const std::string& capture) {
  ScratchDir dir;
  const RunResult r = convert(dir, capture);
  EXPECT_EQ(r.status, 0);
  return classicValues(dir.read("motion.h"));
}

std::set<std::string> filesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

const char* const kMain = R"(#include <stdio.h>
#include "walk.h"
#include "walk.h"
#include "run.h"
#include "run.h"

void printRun(void);

int main(void) {
  int s, f, c;
  for (s = 0; s < WALK_SEGMENTS; ++s)
    for (f = 0; f < WALK_FRAMES; ++f)
      for (c = 0; c < 6; ++c) printf("%d ", walk[s][f][c]);
  printf("\n");
  printRun();
  return 0;
}
)";

const char* const kOther = R"(#include <stdio.h>
#include "run.h"
#include "walk.h"

void printRun(void) {
  int s, f, c;
  for (s = 0; s < RUN_SEGMENTS; ++s)
    for (f = 0; f < RUN_FRAMES; ++f)
      for (c = 0; c < 6; ++c) printf("%d ", run[s][f][c]);
  printf("\n%d\n", (int)sizeof walk[0][0][0]);
}
)";

// Two captures as two modules in one folder, compiled and linked into one
// program as C99 and as C++17 (the tables then come from C objects), each
// header included twice and from two files: the program prints the values of
// the classic tables.
TEST(ModuleForm, CompilesAndLinksWithTheClassicValues) {
  ScratchDir dir;
  fs::create_directory(dir / "gen");
  dir.write("run.bva", kRun);
  for (const auto& [name, capture] :
       {std::pair<std::string, std::string>{"walk", EXAMPLES_DIR "/walk.bva"},
        {"run", "run.bva"}}) {
    const RunResult r = runBvafix(dir, {"-q", "-o", "gen", "--name", name, capture});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(filesIn(dir / "gen"), (std::set<std::string>{"walk.h", "walk.c", "walk.check.txt",
                                                         "run.h", "run.c", "run.check.txt"}));
  dir.write("main.c", kMain);
  dir.write("other.c", kOther);

  const std::string expected =
      classicValuesOf(readFile(EXAMPLES_DIR "/walk.bva")) + "\n" + classicValuesOf(kRun) + "\n2\n";
  const std::string cd = "cd '" + dir.path().string() + "' && ";
  const std::string c = "'" C_COMPILER "' -std=c99 -Wall -Wextra -pedantic -Werror -Igen ";
  const std::string cxx = "'" CXX_COMPILER "' -std=c++17 -Wall -Wextra -Werror -Igen ";
  ASSERT_EQ(std::system((cd + c + "-o prog_c main.c other.c gen/walk.c gen/run.c").c_str()), 0);
  ASSERT_EQ(std::system((cd + c + "-c gen/walk.c gen/run.c && " + cxx +
                         "-x c++ main.c other.c -x none walk.o run.o -o prog_cxx")
                            .c_str()),
            0);
  for (const char* prog : {"prog_c", "prog_cxx"}) {
    ASSERT_EQ(std::system((cd + "./" + prog + " > " + prog + ".out").c_str()), 0) << prog;
    EXPECT_EQ(dir.read(std::string(prog) + ".out"), expected) << prog;
  }
  // The check lines are those of the classic run, then the run's stamp, which
  // the header also holds.
  ScratchDir classic;
  convert(classic, kRun);
  const std::string check = dir.read("gen/run.check.txt");
  const std::string mydat = classic.read("mydat.c");
  ASSERT_EQ(check.substr(0, mydat.size()), mydat);
  const std::string rest = check.substr(mydat.size());
  std::smatch stamp;
  ASSERT_TRUE(std::regex_match(rest, stamp, std::regex(R"(/\* bvafix run (0x[0-9a-f]{16}) \*/\n)")))
      << rest;
  EXPECT_NE(dir.read("gen/run.h").find("#define RUN_RUN_ID " + stamp[1].str() + "u\n"),
            std::string::npos);
}

// The header names the capture by its base name only, so that a build
// elsewhere makes the same bytes.
TEST(ModuleForm, ReproducibleText) {
  ScratchDir a, b;
  a.write("run.bva", kRun);
  b.write("run.bva", kRun);
  ASSERT_EQ(runBvafix(a, {"-n", "run", (a / "run.bva").string()}).status, 0);
  ASSERT_EQ(runBvafix(b, {"-n", "run", "run.bva"}).status, 0);
  for (const char* file : {"run.h", "run.c"}) {
    EXPECT_EQ(a.read(file), b.read(file)) << file;
    EXPECT_EQ(a.read(file).find(a.path().string()), std::string::npos) << file;
    EXPECT_NE(a.read(file).find("from run.bva."), std::string::npos) << file;
  }
}

// A run that fails in any way leaves the previous module byte for byte, and
// no temporary file.
TEST(ModuleForm, AllOrNothing) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    bool consoleFull = false;
  };
  const Case cases[] = {
      {"missing input", {"missing.bva"}, 1},
      {"console full", {"run.bva"}, 1, true},
      {"warnings under --strict", {"--strict", "wraps.bva"}, 4},
      {"ends early", {"cut.bva"}, 1},
      {"no segment", {"empty.bva"}, 1},
      {"no frame", {"noframe.bva"}, 1},
      {"beyond the arithmetic", {"huge.bva"}, 3},
      {"page in place of a folder", {"--preview", "gen", "run.bva"}, 1},
      {"page in a missing folder", {"--preview", "nope/p.html", "run.bva"}, 1},
      {"page without a name", {"--preview=", "run.bva"}, 2},
      {"its own check file as the input", {"gen/clip.check.txt"}, 1},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    fs::create_directory(dir / "gen");
    dir.write("walk.bva", readFile(EXAMPLES_DIR "/walk.bva"));
    dir.write("run.bva", kRun);
    dir.write("wraps.bva", block("A", "Frames: 1", {"600 0 0 0 0 0"}));
    dir.write("cut.bva", block("A", "Frames: 3", {"1 2 3 4 5 6"}));
    dir.write("empty.bva", "");
    dir.write("noframe.bva", block("A", "Frames: 0", {}));
    dir.write("huge.bva", block("A", "Frames: 1", {std::string(30, '9')}));
    ASSERT_EQ(runBvafix(dir, {"-o", "gen", "-n", "clip", "walk.bva"}).status, 0);
    const std::string h = dir.read("gen/clip.h"), src = dir.read("gen/clip.c"),
                      check = dir.read("gen/clip.check.txt");

    std::vector<std::string> args = {"-o", "gen", "-n", "clip"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Streams streams;
    if (c.consoleFull) streams.out = "/dev/full";
    const RunResult r = runBvafix(dir, args, streams);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.out << r.err;
    EXPECT_EQ(dir.read("gen/clip.h"), h) << c.what;
    EXPECT_EQ(dir.read("gen/clip.c"), src) << c.what;
    EXPECT_EQ(dir.read("gen/clip.check.txt"), check) << c.what;
    EXPECT_EQ(filesIn(dir / "gen"), (std::set<std::string>{"clip.h", "clip.c", "clip.check.txt"}))
        << c.what;
  }
  // The messages of the two refusals.
  ScratchDir dir;
  dir.write("empty.bva", "x\n");
  dir.write("noframe.bva", block("A", "Frames: 0", {}));
  EXPECT_EQ(runBvafix(dir, {"-q", "-n", "clip", "empty.bva"}).out,
            "ERROR: no segment block was found in empty.bva: a C array needs at least one; "
            "nothing was written\n");
  EXPECT_EQ(runBvafix(dir, {"-q", "-n", "clip", "noframe.bva"}).out,
            "ERROR: the frame count of noframe.bva is 0: a C array needs at least one frame; "
            "nothing was written\n");
  EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"empty.bva", "noframe.bva"}));
}

// Names that are not C identifiers, and output folders that cannot be, are
// refused before anything is touched.
TEST(ModuleForm, RefusedNamesAndDirectories) {
  ScratchDir dir;
  dir.write("run.bva", kRun);
  dir.write("file", "");
  for (const char* name : {"9lives", "walk-run", "int", "class", ""}) {
    const RunResult r = runBvafix(dir, {"--name", name, "run.bva"});
    EXPECT_EQ(r.status, 2) << name;
    EXPECT_EQ(r.err, "bvafix: the name '" + std::string(name) +
                         "' is not a C identifier (letters, digits and '_', not first a digit, "
                         "not a C or C++ keyword)\nusage: bvafix [OPTION]... FILE.bva\n");
  }
  const std::pair<const char*, const char*> dirs[] = {{"file", "Not a directory"},
                                                      {"file/below", "Not a directory"}};
  for (const auto& [bad, reason] : dirs) {
    for (const std::vector<std::string>& form :
         {std::vector<std::string>{}, std::vector<std::string>{"-n", "run"}}) {
      std::vector<std::string> args = form;
      args.insert(args.end(), {"--output-dir=" + std::string(bad), "run.bva"});
      const RunResult r = runBvafix(dir, args);
      EXPECT_EQ(r.status, 1) << bad;
      EXPECT_EQ(r.out, "ERROR: can't use the output directory " + std::string(bad) + "\n");
      EXPECT_EQ(r.err, "bvafix: " + std::string(bad) + ": " + reason + "\n");
    }
  }
  EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"run.bva", "file"}));
}

// Names of a module that are one C name, or one that a header it includes
// defines, are a usage error that names both, and no module is written: a
// module that is written compiles, for the host and on AVR.
TEST(ModuleForm, NameClashes) {
  ScratchDir dir;
  dir.write("run.bva", kRun);
  // Joints named as another clip's macros end in.
  dir.write("j.bvh",
            "HIERARCHY\nROOT X_FRAMES\n{\n OFFSET 0 0 0\n CHANNELS 3 Xposition Yposition "
            "Zposition\n End Site\n {\n  OFFSET 0 1 0\n }\n}\nMOTION\nFrames: 1\nFrame Time: "
            "0.1\n1 2 3\n");
  const struct Case {
    std::vector<std::string> args;
    std::string both;  // the clashing name
  } cases[] = {
      {{"-n", "bank", "x=run.bva", "x_segment_names=run.bva"}, "bank_x_segment_names"},
      {{"-n", "bank", "x=j.bvh", "x_parents=run.bva"}, "bank_x_parents"},
      {{"-n", "BANK", "RUN_ID=run.bva", "b=run.bva"}, "BANK_RUN_ID"},
      {{"--progmem", "-n", "BANK", "PROGMEM=run.bva", "b=run.bva"}, "BANK_PROGMEM"},
      {{"-n", "bank", "a=j.bvh", "a_SEGMENT_X=run.bva"}, "BANK_A_SEGMENT_X_FRAMES"},
      {{"-n", "bank", "a_SEGMENT_X=run.bva", "a=j.bvh"}, "BANK_A_SEGMENT_X_FRAMES"},
      {{"--progmem", "-n", "PGM_P", "run.bva"}, "PGM_P"},
      {{"--progmem", "-n", "size_t", "run.bva"}, "size_t"},
      {{"--progmem", "-n", "memcpy_P", "run.bva"}, "memcpy_P"},
      {{"--progmem", "-n", "bank", "word=run.bva", "b=j.bvh"}, ""},
      {{"-n", "PGM_P", "run.bva"}, ""},
  };
  for (const Case& c : cases) {
    const RunResult r = runBvafix(dir, c.args);
    const std::string what = c.args[c.args[0] == "--progmem" ? 2 : 1] + " " + c.args.back();
    if (c.both.empty()) {
      ASSERT_EQ(r.status, 0) << what << r.err;
      const std::string name = c.args[c.args[0] == "--progmem" ? 2 : 1];
      dir.write("use.c", "#include \"" + name + ".h\"\nint main(void) { return 0; }\n");
      const std::string host = "cd '" + dir.path().string() +
                               "' && '" C_COMPILER "' -std=c89 -pedantic -Wall -Werror use.c " +
                               name + ".c -o /dev/null";
      EXPECT_EQ(std::system(host.c_str()), 0) << what;
      if (std::system("avr-gcc --version >/dev/null 2>&1") == 0) {
        const std::string avr = "cd '" + dir.path().string() +
                                "' && avr-gcc -mmcu=atmega328p -Os -Wall -Werror use.c " + name +
                                ".c -o /dev/null";
        EXPECT_EQ(std::system(avr.c_str()), 0) << what;
      }
      for (const char* ext : {".c", ".h", ".check.txt"}) fs::remove(dir / (name + ext));
      continue;
    }
    EXPECT_EQ(r.status, 2) << what;
    EXPECT_NE(r.err.find("C name " + c.both + " "), std::string::npos) << what << r.err;
    EXPECT_NE(r.err.find("usage: bvafix"), std::string::npos) << what;
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"run.bva", "j.bvh"})) << what;
  }
}

// -o in the classic form: the three files go to DIR, and messages name them
// as opened. A DIR that is not there is made, with the folders above it.
TEST(OutputDirectory, ClassicForm) {
  ScratchDir dir, plain;
  fs::create_directory(dir / "out");
  dir.write("run.bva", kRun);
  const RunResult ref = convert(plain, kRun);
  const RunResult r = runBvafix(dir, {"run.bva", "-o", "out/"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, ref.out);
  EXPECT_EQ(dir.read("out/motion.h"), plain.read("motion.h"));
  EXPECT_EQ(dir.read("out/mydat.c"), plain.read("mydat.c"));
  EXPECT_TRUE(fs::exists(dir / "out/frame.h"));
  EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"run.bva", "out"}));
  for (const std::vector<std::string>& form :
       {std::vector<std::string>{}, std::vector<std::string>{"-n", "run"}}) {
    std::vector<std::string> args = form;
    args.insert(args.end(), {"-o", "new/gen", "run.bva"});
    ASSERT_EQ(runBvafix(dir, args).status, 0);
  }
  EXPECT_EQ(filesIn(dir / "new/gen"), (std::set<std::string>{"motion.h", "mydat.c", "frame.h",
                                                             "run.h", "run.c", "run.check.txt"}));
  EXPECT_EQ(dir.read("new/gen/mydat.c"), plain.read("mydat.c"));

  fs::remove(dir / "out/motion.h");
  fs::create_directory(dir / "out/motion.h");
  const RunResult blocked = runBvafix(dir, {"-o", "out", "run.bva"});
  EXPECT_EQ(blocked.status, 1);
  EXPECT_EQ(blocked.out, "ERROR: can't open out/motion.h\n");
  EXPECT_EQ(blocked.err, "bvafix: out/motion.h: Is a directory\n");

  // The input as an output is seen in DIR too.
  fs::remove(dir / "out/motion.h");
  const RunResult self = runBvafix(dir, {"-o", "out", "out/mydat.c"});
  EXPECT_EQ(self.status, 1);
  EXPECT_EQ(self.out,
            "ERROR: the input out/mydat.c is the output out/mydat.c: nothing was written\n");
  EXPECT_EQ(dir.read("out/mydat.c"), plain.read("mydat.c"));
}

// Module runs into one folder take turns (they lock the folder), so that the
// three files they leave always come from one run: a run waits while another
// holds the folder, and goes on when it is free.
TEST(ModuleForm, WaitsForAnotherRunInTheFolder) {
  ScratchDir dir;
  dir.write("run.bva", kRun);
  const int held = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  std::atomic<bool> done = false;
  RunResult r;
  std::thread waiting([&] {
    r = runBvafix(dir, {"-q", "-n", "clip", "run.bva"});
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(done) << "the run did not wait for the folder";
  EXPECT_FALSE(fs::exists(dir / "clip.h"));
  flock(held, LOCK_UN);
  close(held);
  waiting.join();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(filesIn(dir.path()),
            (std::set<std::string>{"run.bva", "clip.h", "clip.c", "clip.check.txt"}));
}

// What playback needs, read by a C program: the frame time, the names as
// the capture gives them, one enum constant per segment, and NAME_AT, which
// reads the same values as the table with and without --progmem.
TEST(ModuleForm, PlaybackFactsInC) {
  ScratchDir dir;
  dir.write("odd.bva", block("Hips", "Frames: 2", {"1 2 3 4 5 6", "7 8 9 10 11 12"}) +
                           block("Left \"Arm\"", "Frames: 2", {"0 0 0 0 0 0", "1 1 1 1 1 1"}) +
                           block("Left-Arm", "Frames: 2", {"2 2 2 2 2 2", "3 3 3 3 3 3"}));
  dir.write("main.c", R"(#include <stdio.h>
#include "clip.h"
int main(void) {
  int s, f, c;
  printf("%ld %d %d %d\n", (long)CLIP_FRAME_TIME_US, CLIP_SEGMENT_HIPS, CLIP_SEGMENT_LEFT_ARM,
         CLIP_SEGMENT_LEFT_ARM_2);
  for (s = 0; s < CLIP_SEGMENTS; ++s) printf("[%s]", clip_segment_names[s]);
  for (s = 0; s < CLIP_SEGMENTS; ++s)
    for (f = 0; f < CLIP_FRAMES; ++f)
      for (c = 0; c < 6; ++c)
        if (CLIP_AT(s, f, c) != clip[s][f][c]) return 1;
  printf(" %d\n", CLIP_AT(2, 1, 5));
  return 0;
}
)");
  const std::string expected = "33333 0 1 2\n[Hips][Left \"Arm\"][Left-Arm] 34\n";
  const std::string cd = "cd '" + dir.path().string() + "' && ";
  for (const char* progmem : {"", "--progmem"}) {
    std::vector<std::string> args = {"-q", "-n", "clip", "odd.bva"};
    if (*progmem) args.push_back(progmem);
    ASSERT_EQ(runBvafix(dir, args).status, 0) << progmem;
    ASSERT_EQ(std::system((cd + "'" C_COMPILER "' -std=c99 -Wall -Wextra -pedantic -Werror -o prog "
                                "main.c clip.c && ./prog > out.txt")
                              .c_str()),
              0)
        << progmem;
    EXPECT_EQ(dir.read("out.txt"), expected) << progmem;
    ASSERT_EQ(
        std::system((cd + "'" CXX_COMPILER "' -std=c++17 -Wall -Wextra -Werror -x c++ -o prog "
                          "main.c clip.c && ./prog > out.txt")
                        .c_str()),
        0)
        << progmem;
    EXPECT_EQ(dir.read("out.txt"), expected) << progmem;
  }
}

}  // namespace
}  // namespace bvafix::testing

namespace bvafix::testing {
namespace {

// The pose at time t of a table (segment-major rows of six), by the rule of
// NAME_sample written out in full.
std::vector<int> sampleModel(const std::vector<std::array<int, 6>>& rows, int segments, int frames,
                             long frameTimeUs, std::uint32_t t) {
  std::vector<int> out;
  const std::uint32_t f = t / static_cast<std::uint32_t>(frameTimeUs);
  const auto k = static_cast<std::uint32_t>((std::uint64_t{1} << 31) /
                                            static_cast<std::uint64_t>(frameTimeUs));
  for (int s = 0; s < segments; ++s) {
    for (int c = 0; c < 6; ++c) {
      if (f + 1 >= static_cast<std::uint32_t>(frames)) {
        out.push_back(rows[static_cast<std::size_t>(s * frames + frames - 1)][c]);
        continue;
      }
      const long a = rows[static_cast<std::size_t>(s * frames) + f][c];
      const long b = rows[static_cast<std::size_t>(s * frames) + f + 1][c];
      long d = b - a;
      if (c >= 3) d = ((d % 4096) + 4096 + 2048) % 4096 - 2048;  // -2048 ... 2047
      const std::uint64_t w =
          (static_cast<std::uint64_t>(t - f * static_cast<std::uint32_t>(frameTimeUs)) * k) >> 16;
      const auto m =
          static_cast<long>((static_cast<std::uint64_t>(std::labs(d)) * w + 16384) >> 15);
      const long v = d < 0 ? a - m : a + m;
      out.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFF)));
    }
  }
  return out;
}

// NAME_frame is NAME_AT for every frame; NAME_sample gives each frame at its
// time, and between frames the rule (rotations the short way round, across
// the wrap of a turn and of 16 bits), for plain, flash and bank modules, as
// C89, C99 and C++98.
TEST(ModuleForm, FrameAndSample) {
  ScratchDir dir;
  // Rotations that cross a turn (179 to -179 degrees), translations that
  // wrap (546 to 547 units), and a still segment.
  dir.write(
      "turn.bva",
      block("Hips", "Frames: 4",
            {"1 2 546 179 -179 10", "2 -3 547 -179 179 20", "0.5 0 -1 90 0 -90", "9 9 9 0 0 0"}) +
          block("Still", "Frames: 4", std::vector<std::string>(4, "1 1 1 1 1 1")));
  dir.write("main.c", R"(#include <stdio.h>
#include "m.h"
static int16_t pose[M_SEGMENTS][6];
int main(void) {
  int s, f, c, k;
  for (f = 0; f < M_FRAMES; ++f) {
    m_frame(pose, (uint16_t)f);
    for (s = 0; s < M_SEGMENTS; ++s)
      for (c = 0; c < 6; ++c)
        if (pose[s][c] != M_AT(s, f, c)) return 1;
  }
  for (k = 0; k <= 140; ++k) {
    const uint32_t t = (uint32_t)k * (M_DURATION_US / 120u) + (uint32_t)(k % 7);
    m_sample(pose, t);
    printf("%lu", (unsigned long)t);
    for (s = 0; s < M_SEGMENTS; ++s)
      for (c = 0; c < 6; ++c) printf(" %d", pose[s][c]);
    printf("\n");
  }
  return 0;
}
)");
  const std::string cd = "cd '" + dir.path().string() + "' && ";
  for (const char* progmem : {"", "--progmem"}) {
    std::vector<std::string> args = {"-q", "-n", "m", "turn.bva"};
    if (*progmem) args.push_back(progmem);
    ASSERT_EQ(runBvafix(dir, args).status, 0) << progmem;
    std::vector<std::array<int, 6>> rows;
    for (const std::string& line : linesOf(dir.read("m.c"))) {
      std::array<int, 6> row{};
      if (std::sscanf(line.c_str(), "{%d, %d, %d, %d, %d, %d}", &row[0], &row[1], &row[2], &row[3],
                      &row[4], &row[5]) == 6)
        rows.push_back(row);
    }
    ASSERT_EQ(rows.size(), 8u);
    for (const char* compile :
         {"'" C_COMPILER "' -std=c89 -pedantic -Wall -Wextra -Werror -o prog main.c m.c",
          "'" C_COMPILER "' -std=c99 -pedantic -Wall -Wextra -Werror -o prog main.c m.c",
          "'" CXX_COMPILER
          "' -std=c++98 -pedantic -Wall -Wextra -Werror -x c++ -o prog main.c m.c"}) {
      ASSERT_EQ(std::system((cd + compile + " && ./prog > out.txt").c_str()), 0)
          << progmem << compile;
      const std::vector<std::string> lines = linesOf(dir.read("out.txt"));
      ASSERT_EQ(lines.size(), 141u);
      for (const std::string& line : lines) {
        std::istringstream in(line);
        std::uint32_t t = 0;
        in >> t;
        std::vector<int> got;
        for (int v; in >> v;) got.push_back(v);
        EXPECT_EQ(got, sampleModel(rows, 2, 4, 33333, t)) << "t=" << t << " " << progmem;
      }
    }
  }
}

// A program that checks a packed module p against the plain module r of
// the same capture and options: every value of every frame within
// P_MAX_ERROR (equal for 0), P_AT and p_frame agreeing, p_sample at each
// frame's time that frame, between frames the rule over p's frames, past
// the end the last frame, and with no error every sample r's.
constexpr const char* kPackedCheck = R"(#include <stdio.h>
#include <stdlib.h>
#include "p.h"
#include "r.h"
static int16_t a[P_SEGMENTS][6], b[P_SEGMENTS][6], n[P_SEGMENTS][6], raw[P_SEGMENTS][6];
static long wrap16(long v) {
  v &= 0xFFFFL;
  return v >= 0x8000L ? v - 0x10000L : v;
}
int main(void) {
  long bad = 0, worst = 0, k;
  int s, f, c;
  for (f = 0; f < P_FRAMES; ++f) {
    p_frame(a, (uint16_t)f);
    r_frame(raw, (uint16_t)f);
    p_sample(b, (uint32_t)f * P_FRAME_TIME_US);
    for (s = 0; s < P_SEGMENTS; ++s)
      for (c = 0; c < 6; ++c) {
        const long e = labs((long)a[s][c] - raw[s][c]);
        if (e > worst) worst = e;
        bad += e > P_MAX_ERROR;
        bad += P_AT(s, f, c) != a[s][c];
        bad += b[s][c] != a[s][c];
      }
  }
  for (k = 0; k < 300; ++k) {
    const uint32_t t = (uint32_t)k * ((P_DURATION_US + 3u * P_FRAME_TIME_US) / 300u) + (uint32_t)(k % 13);
    const uint32_t at = t / P_FRAME_TIME_US;
    const unsigned long w =
        ((unsigned long)(t - at * P_FRAME_TIME_US) * (2147483648UL / P_FRAME_TIME_US)) >> 16;
    p_sample(b, t);
    if (at + 1 >= P_FRAMES) {
      p_frame(a, P_FRAMES - 1);
      p_frame(n, P_FRAMES - 1);
    } else {
      p_frame(a, (uint16_t)at);
      p_frame(n, (uint16_t)(at + 1));
    }
    for (s = 0; s < P_SEGMENTS; ++s)
      for (c = 0; c < 6; ++c) {
        long d = (long)n[s][c] - a[s][c], m;
        if (c >= 3) {
          d = (d + 65536L) & 4095L;
          if (d >= 2048) d -= 4096;
        }
        m = (long)(((unsigned long)labs(d) * w + 16384UL) >> 15);
        bad += wrap16(d < 0 ? a[s][c] - m : a[s][c] + m) != b[s][c];
      }
#if P_MAX_ERROR == 0
    r_sample(raw, t);
    for (s = 0; s < P_SEGMENTS; ++s)
      for (c = 0; c < 6; ++c) bad += raw[s][c] != b[s][c];
#endif
  }
  printf("worst %ld bad %ld\n", worst, bad);
  return bad != 0;
}
)";

// Packs `capture` with `options` (and --compress or --max-error E), and
// checks it against the plain module as C89 (and C++98 with `cxx`).
void checkPacked(const ScratchDir& dir, const std::string& capture,
                 const std::vector<std::string>& options, long error, bool cxx) {
  std::vector<std::string> plain = {"-q", "-n", "r", capture};
  plain.insert(plain.end(), options.begin(), options.end());
  const RunResult plainRun = runBvafix(dir, plain);
  ASSERT_EQ(plainRun.status, 0) << capture;
  std::vector<std::string> packed = {"-q", "-n", "p", capture};
  packed.insert(packed.end(), options.begin(), options.end());
  if (error == 0) {
    packed.push_back("--compress");
  } else {
    packed.push_back("--max-error");
    packed.push_back(std::to_string(error));
  }
  const RunResult run = runBvafix(dir, packed);
  ASSERT_EQ(run.status, 0) << capture << run.err;
  // The same warnings, but for the plain table's size: no part of a packed
  // one passes what a 16-bit target makes.
  std::string warnings;
  for (const std::string& line : linesOf(plainRun.err))
    if (line.find("warning: the table is") == std::string::npos) warnings += line + "\n";
  EXPECT_EQ(run.err, warnings) << capture;
  const std::string what = capture + " E=" + std::to_string(error);
  EXPECT_EQ(dir.read("p.c").find("const int16_t p["), std::string::npos) << what;
  dir.write("check.c", kPackedCheck);
  const std::string cd = "cd '" + dir.path().string() + "' && ";
  std::vector<std::string> compiles = {
      "'" C_COMPILER "' -std=c89 -pedantic -Wall -Wextra -Werror -O1 -o check check.c p.c r.c"};
  if (cxx)
    compiles.push_back("'" CXX_COMPILER
                       "' -std=c++98 -pedantic -Wall -Wextra -Werror -x c++ -o check check.c p.c "
                       "r.c");
  for (const std::string& compile : compiles) {
    ASSERT_EQ(std::system((cd + compile + " && ./check > check.txt").c_str()), 0)
        << what << ": " << compile << "\n"
        << dir.read("check.txt");
    EXPECT_EQ(dir.read("check.txt"), "worst " + std::to_string(error) + " bad 0\n") << what;
  }
}

// Packed modules play as the plain ones: lossless and within 4 steps, in
// memory and in flash, on the bundled example and a clip whose rotations
// cross a turn and whose translations wrap.
TEST(PackedModule, PlaysAsTheTable) {
  ScratchDir dir;
  fs::copy_file(std::string(EXAMPLES_DIR) + "/walk.bva", dir / "walk.bva");
  dir.write("turn.bva",
            block("Hips", "Frames: 11",
                  {"1 2 546 179 -179 10", "2 -3 547 -179 179 20", "0.5 0 -1 90 0 -90",
                   "9 9 9 0 0 0", "9 9 9 0 0 0", "-546 0 0 45 45 45", "3 3 3 -90 170 -170",
                   "1 1 1 1 1 1", "2 2 2 2 2 2", "547 -546 0 180 -180 0", "0 0 0 0 0 0"}) +
                block("Still", "Frames: 11", std::vector<std::string>(11, "1 1 1 1 1 1")));
  for (const long error : {0L, 4L}) {
    for (const char* progmem : {"", "--progmem"}) {
      std::vector<std::string> options;
      if (*progmem) options.push_back(progmem);
      checkPacked(dir, "walk.bva", options, error, true);
      checkPacked(dir, "turn.bva", options, error, true);
    }
  }
}

// A real capture, world and local, at 30 frames a second: every value.
TEST(PackedModule, RealCaptures) {
  REQUIRE_REAL_CAPTURE("01_01.bvh");
  ScratchDir dir;
  const std::string capture = std::string(kRealCaptures) + "01_01.bvh";
  for (const long error : {0L, 4L}) {
    checkPacked(dir, capture, {"--fps", "30"}, error, false);
    checkPacked(dir, capture, {"--fps", "30", "--local"}, error, false);
  }
}

// A clip without a frame time packs too: no sample function, nothing unused,
// and a warning says what is left out and what gives it.
TEST(PackedModule, WithoutAFrameTime) {
  ScratchDir dir;
  dir.write("bare.bva", "Segment: A\nFrames: 3\nx\ny\nz\n1 2 3 4 5 6\n2 3 4 5 6 7\n9 9 9 9 9 9\n");
  const RunResult run = runBvafix(dir, {"-q", "--compress", "-n", "m", "bare.bva"});
  ASSERT_EQ(run.status, 0);
  EXPECT_NE(run.err.find("bvafix: bare.bva: warning: the capture gives no frame time from 1 to "
                         "4294967295 microseconds: m_sample, M_FRAME_TIME_US, M_DURATION_US and "
                         "M_LOOP_US are left out; --fps RATE gives them\n"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(dir.read("m.h").find("m_sample"), std::string::npos);
  dir.write("main.c",
            "#include \"m.h\"\nint main(void) { return M_AT(0, 2, 0) == 540 ? 0 : 1; }\n");
  const std::string cd = "cd '" + dir.path().string() + "' && ";
  EXPECT_EQ(
      std::system((cd + "'" C_COMPILER
                        "' -std=c89 -pedantic -Wall -Wextra -Werror -o prog main.c m.c && ./prog")
                      .c_str()),
      0);
}

// A packed table is held whole: one of more than 16,777,216 values (120
// joints resampled to 10,000 frames a second) is refused before anything is
// made.
TEST(PackedModule, TooLargeToHold) {
  ScratchDir dir;
  std::string bvh =
      "HIERARCHY\nROOT J0\n{\n  OFFSET 0 0 0\n  CHANNELS 6 Xposition Yposition "
      "Zposition Zrotation Xrotation Yrotation\n";
  for (int j = 1; j < 120; ++j)
    bvh += "  JOINT J" + std::to_string(j) +
           "\n  {\n  OFFSET 0 1 0\n  CHANNELS 3 Zrotation "
           "Xrotation Yrotation\n";
  bvh += "  End Site\n  {\n  OFFSET 0 1 0\n  }\n";
  for (int j = 0; j < 120; ++j) bvh += "}\n";
  bvh += "MOTION\nFrames: 3\nFrame Time: 1\n";
  for (int f = 0; f < 3; ++f) {
    for (int v = 0; v < 3 + 3 * 120; ++v) bvh.append(v ? " " : "").append(std::to_string(f));
    bvh += "\n";
  }
  dir.write("big.bvh", bvh);
  for (const char* option : {"--compress", "--servo"}) {
    dir.write("p.toml",
              "[[servo]]\nname = \"a\"\nsegment = \"J1\"\nchannel = \"XROT\"\n"
              "center_us = 1500\nus_per_unit = 1\nmin_us = 1000\nmax_us = 2000\n");
    std::vector<std::string> args = {"-q", "--local", "--fps",   "10000",
                                     "-n", "m",       "big.bvh", option};
    if (std::string(option) == "--servo") args.push_back("p.toml");
    const RunResult run = runBvafix(dir, args);
    EXPECT_EQ(run.status, 1) << option << run.err;
    EXPECT_NE(run.out.find(" values: a packed or servo table is made from at most "
                           "16777216; nothing was written"),
              std::string::npos)
        << option << run.out << run.err;
    EXPECT_FALSE(fs::exists(dir / "m.c")) << option;
  }
}

// The decoder counts channels in 16 bits: a packed table of 10,922
// segments decodes right to its last, one of 10,923 is refused.
TEST(PackedModule, WidestTable) {
  ScratchDir dir;
  const auto wide = [](int roots) {
    std::string bvh = "HIERARCHY\n";
    for (int r = 0; r < roots; ++r)
      bvh += "ROOT R" + std::to_string(r) +
             "\n{\nOFFSET 0 0 0\nCHANNELS 3 Xposition Yposition Zposition\nEnd Site\n{\nOFFSET 0 "
             "1 0\n}\n}\n";
    bvh += "MOTION\nFrames: 9\nFrame Time: 0.1\n";
    // Channel i holds i % 50, and every 500th moves a step a frame.
    for (int f = 0; f < 9; ++f) {
      for (int i = 0; i < 3 * roots; ++i)
        bvh.append(i ? " " : "").append(std::to_string(i % 50 + (i % 500 == 0 ? f : 0)));
      bvh += "\n";
    }
    return bvh;
  };
  dir.write("wide.bvh", wide(10923));
  const RunResult refused = runBvafix(dir, {"-q", "--local", "--compress", "-n", "m", "wide.bvh"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out,
            "ERROR: the table of wide.bvh has 10923 segments: a packed table holds at most 10922; "
            "nothing was written\n");
  EXPECT_FALSE(fs::exists(dir / "m.c"));
  dir.write("wide.bvh", wide(10922));
  ASSERT_EQ(runBvafix(dir, {"-q", "--local", "--compress", "-n", "m", "wide.bvh"}).status, 0);
  dir.write("main.c", R"(#include <stdio.h>
#include "m.h"
int main(void) {
  static const int segments[] = {0, 1, 10500, 10921};
  int k, f, c, bad = 0;
  for (k = 0; k < 4; ++k)
    for (f = 0; f < M_FRAMES; ++f)
      for (c = 0; c < 3; ++c) {
        const long i = 3L * segments[k] + c;
        const long want = (i % 50 + (i % 500 == 0 ? f : 0)) * 60L;
        if (M_AT(segments[k], f, c) != want) {
          printf("%d %d %d: %d, not %ld\n", segments[k], f, c, M_AT(segments[k], f, c), want);
          bad = 1;
        }
      }
  return bad;
}
)");
  const std::string cd = "cd '" + dir.path().string() + "' && ";
  EXPECT_EQ(std::system((cd + "'" C_COMPILER "' -std=c89 -o prog main.c m.c && ./prog").c_str()),
            0);
}

// A packed bank plays each clip as that clip's own functions do.
TEST(PackedModule, Bank) {
  ScratchDir dir;
  fs::copy_file(std::string(EXAMPLES_DIR) + "/walk.bva", dir / "walk.bva");
  dir.write("two.bva", block("Hips", "Frames: 3", {"1 2 3 4 5 6", "2 3 4 5 6 7", "9 9 9 0 0 1"}));
  for (const char* progmem : {"", "--progmem"}) {
    std::vector<std::string> args = {"-q", "--max-error", "2",          "-n",
                                     "b",  "walk.bva",    "two=two.bva"};
    if (*progmem) args.push_back(progmem);
    ASSERT_EQ(runBvafix(dir, args).status, 0) << progmem;
    dir.write("main.c", R"(#include <stdio.h>
#include "b.h"
static int16_t x[B_WALK_SEGMENTS][6], y[B_WALK_SEGMENTS][6];
int main(void) {
  int k, s, f, c, bad = 0;
  for (k = 0; k < 2; ++k) {
    const int segments = k ? B_TWO_SEGMENTS : B_WALK_SEGMENTS;
    const int frames = k ? B_TWO_FRAMES : B_WALK_FRAMES;
    for (f = 0; f < frames; ++f) {
      b_frame(x, k, (uint16_t)f);
      if (k) b_two_frame(y, (uint16_t)f); else b_walk_frame(y, (uint16_t)f);
      for (s = 0; s < segments; ++s)
        for (c = 0; c < 6; ++c) {
          bad += x[s][c] != y[s][c];
          bad += B_CLIP_AT(k, s, f, c) != x[s][c];
        }
    }
    b_sample(x, k, 12345u);
    if (k) b_two_sample(y, 12345u); else b_walk_sample(y, 12345u);
    for (s = 0; s < segments; ++s)
      for (c = 0; c < 6; ++c) bad += x[s][c] != y[s][c];
  }
  printf("bad %d\n", bad);
  return bad != 0;
}
)");
    const std::string cd = "cd '" + dir.path().string() + "' && ";
    ASSERT_EQ(std::system((cd + "'" C_COMPILER
                                "' -std=c89 -pedantic -Wall -Wextra -Werror -o prog main.c b.c && "
                                "./prog > out.txt")
                              .c_str()),
              0)
        << progmem << dir.read("out.txt");
  }
}

// The whole numbers of a line of C initialisers ("{1500u, -3}," gives 1500,
// -3), or none for a line that is not one.
std::vector<long> numbersOf(const std::string& line) {
  std::vector<long> numbers;
  const std::size_t open = line.find('{');
  if (open == std::string::npos || line.find('}') == std::string::npos) return numbers;
  const char* at = line.c_str() + open + 1;
  while (*at != '\0' && *at != '}') {
    char* end = nullptr;
    const long v = std::strtol(at, &end, 10);
    if (end == at) return {};
    numbers.push_back(v);
    at = end;
    while (*at == 'u' || *at == ',' || *at == ' ') ++at;
  }
  return numbers;
}

// The rows of `count` numbers in a module's text, in order.
std::vector<std::vector<long>> rowsOf(const std::string& text, std::size_t count) {
  std::vector<std::vector<long>> rows;
  for (const std::string& line : linesOf(text))
    if (std::vector<long> row = numbersOf(line); row.size() == count) rows.push_back(row);
  return rows;
}

// A profile of four servos on the example: gains of both signs, tight
// limits, speed limits, a translation.
constexpr const char* kWalkServos = R"([[servo]]
name = "neck"
segment = "Neck"
channel = "YROT"
center_us = 1500
us_per_unit = 10.0
min_us = 900
max_us = 2100
max_speed = 240.0

[[servo]]
name = "chest"
segment = "Chest"
channel = "XROT"
center_us = 1400
us_per_unit = -8.5
min_us = 1350
max_us = 1480

[[servo]]
name = "hips_up"
segment = "Hips"
channel = "YTRAN"
center_us = 1000
us_per_unit = 30
min_us = 800
max_us = 2200
max_speed = 15

[[servo]]
name = "arm"
segment = "LeftUpArm"
channel = "ZROT"
center_us = 1500
us_per_unit = 4
min_us = 600
max_us = 2400
)";

// A program that prints a servo module's table through NAME_SERVO_AT and
// the pulses NAME_servo_sample gives at 61 times (some past the end).
constexpr const char* kServoPlay = R"(#include <stdio.h>
#include "m.h"
int main(void) {
  uint16_t pulses[M_SERVOS];
  unsigned long f, k;
  int s;
  for (f = 0; f < M_SERVO_FRAMES; ++f) {
    printf("{");
    for (s = 0; s < M_SERVOS; ++s) printf("%s%u", s ? ", " : "", (unsigned)M_SERVO_AT(f, s));
    printf("}\n");
  }
  for (k = 0; k <= 60; ++k) {
    const uint32_t t = (uint32_t)(k * (M_SERVO_FRAMES * M_SERVO_FRAME_TIME_US / 57u) + k % 5);
    m_servo_sample(pulses, t);
    printf("t %lu", (unsigned long)t);
    for (s = 0; s < M_SERVOS; ++s) printf(" %u", (unsigned)pulses[s]);
    printf("\n");
  }
  return 0;
}
)";

// The pulses at t by the rule of NAME_servo_sample over `table`.
std::vector<long> servoSample(const std::vector<std::vector<long>>& table, long frameTimeUs,
                              std::uint32_t t) {
  const std::uint32_t f = t / static_cast<std::uint32_t>(frameTimeUs);
  if (f + 1 >= table.size()) return table.back();
  const std::uint64_t w =
      (static_cast<std::uint64_t>(t - f * frameTimeUs) * ((1ULL << 31) / frameTimeUs)) >> 16;
  std::vector<long> out;
  for (std::size_t s = 0; s < table[f].size(); ++s) {
    const long a = table[f][s], b = table[f + 1][s];
    const long m =
        static_cast<long>((static_cast<std::uint64_t>(std::labs(b - a)) * w + 16384) >> 15);
    out.push_back(b < a ? a - m : a + m);
  }
  return out;
}

// Converts with `args`, compiles the servo module as C89 (and C++98) with
// the play program, and checks what it prints: the table as `expected`
// (within `error`) and the samples by the rule over what it printed.
void checkServoPlay(const ScratchDir& dir, const std::vector<std::string>& args,
                    const std::vector<std::vector<long>>& expected, long error,
                    const std::string& what) {
  const RunResult run = runBvafix(dir, args);
  ASSERT_EQ(run.status, 0) << what << run.err;
  dir.write("play.c", kServoPlay);
  const std::string cd = "cd '" + dir.path().string() + "' && ";
  for (const char* compile :
       {"'" C_COMPILER "' -std=c89 -pedantic -Wall -Wextra -Werror -o play play.c m.c",
        "'" CXX_COMPILER
        "' -std=c++98 -pedantic -Wall -Wextra -Werror -x c++ -o play play.c m.c"}) {
    ASSERT_EQ(std::system((cd + compile + " && ./play > out.txt").c_str()), 0) << what << compile;
    const std::string out = dir.read("out.txt");
    const auto table = rowsOf(out, expected.front().size());
    ASSERT_EQ(table.size(), expected.size()) << what;
    for (std::size_t f = 0; f < table.size(); ++f)
      for (std::size_t s = 0; s < table[f].size(); ++s)
        ASSERT_LE(std::labs(table[f][s] - expected[f][s]), error) << what << " frame " << f;
    long us = 0;
    std::vector<long> lows, highs;  // each servo's limits, in the header's order
    for (const std::string& line : linesOf(dir.read("m.h"))) {
      if (line.rfind("#define M_SERVO_FRAME_TIME_US ", 0) == 0) us = std::stol(line.substr(30));
      std::smatch m;
      static const std::regex limit("#define M_SERVO_\\w+_(MIN|MAX) (\\d+)");
      if (std::regex_match(line, m, limit))
        (m[1] == "MIN" ? lows : highs).push_back(std::stol(m[2]));
    }
    ASSERT_GT(us, 0) << what;
    ASSERT_EQ(lows.size(), expected.front().size()) << what;
    // No pulse passes its servo's limits, packed or not.
    for (std::size_t f = 0; f < table.size(); ++f)
      for (std::size_t s = 0; s < table[f].size(); ++s) {
        EXPECT_GE(table[f][s], lows[s]) << what << " frame " << f << " servo " << s;
        EXPECT_LE(table[f][s], highs[s]) << what << " frame " << f << " servo " << s;
      }
    long samples = 0;
    for (const std::string& line : linesOf(out)) {
      if (line.rfind("t ", 0) != 0) continue;
      std::istringstream in(line.substr(2));
      std::uint32_t t = 0;
      in >> t;
      std::vector<long> got;
      for (long v; in >> v;) got.push_back(v);
      EXPECT_EQ(got, servoSample(table, us, t)) << what << " t=" << t;
      for (std::size_t k = 0; k < got.size() && k < lows.size(); ++k)
        EXPECT_TRUE(got[k] >= lows[k] && got[k] <= highs[k]) << what << " t=" << t << " " << k;
      ++samples;
    }
    EXPECT_EQ(samples, 61) << what;
  }
}

// Every form of a servo module (in memory, in flash, in parts, packed)
// gives the servo table of the rule, checked against the model over the
// stored poses, and NAME_servo_sample moves between its frames.
TEST(ServoModule, EveryFormPlaysTheRule) {
  ScratchDir dir;
  fs::copy_file(std::string(EXAMPLES_DIR) + "/walk.bva", dir / "walk.bva");
  ASSERT_EQ(runBvafix(dir, {"-q", "-n", "r", "walk.bva"}).status, 0);
  const auto poses = rowsOf(dir.read("r.c"), 6);  // segment-major
  ASSERT_EQ(poses.size(), 4u * 30u);
  struct Use {
    int segment, channel;
    ServoModel servo;
  };
  const std::vector<Use> uses = {{2, 4, {1500, 10, 900, 2100, 240.0}},
                                 {1, 3, {1400, -8.5, 1350, 1480, std::nullopt}},
                                 {0, 1, {1000, 30, 800, 2200, 15.0}},
                                 {3, 5, {1500, 4, 600, 2400, std::nullopt}}};
  // The table the model makes at `rate` frames a second, in `unit`s a us.
  const auto model = [&](double rate, double unit) {
    std::vector<std::vector<long>> table;
    for (std::size_t k = 0; k < uses.size(); ++k) {
      std::vector<double> values;
      for (int f = 0; f < 30; ++f)
        values.push_back(static_cast<double>(poses[static_cast<std::size_t>(
            uses[k].segment * 30 + f)][static_cast<std::size_t>(uses[k].channel)]));
      const std::vector<double> pulses =
          modelPulses(uses[k].servo, values, 0.033333, rate, uses[k].channel >= 3);
      table.resize(pulses.size(), std::vector<long>(uses.size()));
      for (std::size_t i = 0; i < pulses.size(); ++i) table[i][k] = std::lround(pulses[i] * unit);
    }
    return table;
  };
  const std::vector<std::vector<long>> atClipRate = model(1 / 0.033333, 1.0);
  dir.write("p.toml", kWalkServos);
  checkServoPlay(dir, {"-q", "-n", "m", "--servo", "p.toml", "walk.bva"}, atClipRate, 1, "plain");
  EXPECT_NE(dir.read("m.h").find("extern const uint16_t m_servo[M_SERVO_FRAMES][M_SERVOS];"),
            std::string::npos);
  checkServoPlay(dir, {"-q", "-n", "m", "--progmem", "--servo", "p.toml", "walk.bva"}, atClipRate,
                 1, "progmem");
  checkServoPlay(dir, {"-q", "-n", "m", "--compress", "--servo", "p.toml", "walk.bva"}, atClipRate,
                 1, "compress");
  checkServoPlay(dir, {"-q", "-n", "m", "--max-error", "3", "--servo", "p.toml", "walk.bva"},
                 atClipRate, 4, "within 3");
  // Larger errors move pulses toward and past the limits: none passes them,
  // in memory or in flash, and the sample follows what NAME_SERVO_AT gives.
  for (const char* error : {"6", "20", "200"})
    for (const bool progmem : {false, true}) {
      std::vector<std::string> args = {"-q",  "-n",      "m",      "--max-error",
                                       error, "--servo", "p.toml", "walk.bva"};
      if (progmem) args.push_back("--progmem");
      checkServoPlay(dir, args, atClipRate, std::stol(error) + 1,
                     std::string("within ") + error + (progmem ? " in flash" : ""));
    }
  // At 5000 frames a second the table passes 32767 bytes: parts.
  dir.write("fast.toml", std::string("rate_hz = 5000\n") + kWalkServos);
  checkServoPlay(dir, {"-q", "-n", "m", "--progmem", "--servo", "fast.toml", "walk.bva"},
                 model(5000, 1.0), 1, "parts");
  EXPECT_NE(dir.read("m.c").find("m_servo_part1["), std::string::npos);
  // PCA9685 counts at 60 Hz.
  dir.write("pca.toml",
            std::string("units = \"pca9685\"\npwm_hz = 60\nrate_hz = 50\n") + kWalkServos);
  checkServoPlay(dir, {"-q", "-n", "m", "--servo", "pca.toml", "walk.bva"},
                 model(50, 4096.0 * 60 / 1e6), 1, "pca9685");
}

// In a bank each clip gets its own servo table, the one its capture gets
// alone, packed or not.
TEST(ServoModule, Bank) {
  ScratchDir dir;
  fs::copy_file(std::string(EXAMPLES_DIR) + "/walk.bva", dir / "walk.bva");
  fs::copy_file(std::string(EXAMPLES_DIR) + "/walk.bva", dir / "again.bva");
  dir.write("p.toml", kWalkServos);
  ASSERT_EQ(runBvafix(dir, {"-q", "-n", "m", "--servo", "p.toml", "walk.bva"}).status, 0);
  const auto alone = rowsOf(dir.read("m.c"), 4);
  for (const char* packed : {"", "--compress"}) {
    std::vector<std::string> args = {"-q", "-n", "b", "--servo", "p.toml", "walk.bva", "again.bva"};
    if (*packed) args.push_back(packed);
    ASSERT_EQ(runBvafix(dir, args).status, 0) << packed;
    dir.write("bank.c", R"(#include <stdio.h>
#include "b.h"
int main(void) {
  unsigned f;
  int s;
  for (f = 0; f < B_AGAIN_SERVO_FRAMES; ++f) {
    printf("{");
    for (s = 0; s < B_SERVOS; ++s)
      printf("%s%u", s ? ", " : "", (unsigned)(B_WALK_SERVO_AT(f, s) == B_AGAIN_SERVO_AT(f, s)
                                                   ? B_AGAIN_SERVO_AT(f, s) : 0));
    printf("}\n");
  }
  return 0;
}
)");
    const std::string cd = "cd '" + dir.path().string() + "' && ";
    ASSERT_EQ(std::system((cd + "'" C_COMPILER
                                "' -std=c89 -pedantic -Wall -Wextra -Werror -o bank bank.c b.c && "
                                "./bank > out.txt")
                              .c_str()),
              0)
        << packed;
    EXPECT_EQ(rowsOf(dir.read("out.txt"), 4), alone) << packed;
  }
}

// A bad profile is a usage error that names its line, and nothing is
// written.
TEST(ServoModule, BadProfiles) {
  ScratchDir dir;
  fs::copy_file(std::string(EXAMPLES_DIR) + "/walk.bva", dir / "walk.bva");
  const std::string good = kWalkServos;
  const auto edit = [](std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const auto with = [&](const std::string& from, const std::string& to) {
    return edit(good, from, to);
  };
  const std::pair<std::string, std::string> cases[] = {
      {"rate_hz = 50\n[[servo]\n",
       "p.toml:2: error: Error while parsing table header: expected ']', saw '\\n'"},
      {with("max_speed = 240.0", "max_sped = 240.0"),
       "p.toml:9: error: unknown key 'max_sped' (the keys are name, segment, channel, center_us, "
       "us_per_unit, min_us, max_us, max_speed)"},
      {with("segment = \"Neck\"", "segment = \"Nek\""),
       "p.toml:3: error: walk.bva has no segment 'Nek'; it has Hips, Chest, Neck, LeftUpArm"},
      {with("channel = \"XROT\"", "channel = \"XRT\""),
       "p.toml:14: error: unknown channel 'XRT' (XROT, YROT, ZROT, XTRAN, YTRAN or ZTRAN)"},
      {with("min_us = 1350", "min_us = 1490"),
       "p.toml:17: error: min_us 1490 is above max_us 1480"},
      {with("name = \"chest\"", "name = \"NECK\""),
       "p.toml:12: error: the servos 'neck' (line 2) and 'NECK' make one C name, *_SERVO_NECK: "
       "name them apart"},
      {edit(with("min_us = 1350", "min_us = 900.6"), "max_us = 1480", "max_us = 900.5"),
       "p.toml:17: error: min_us 900.6 is above max_us 900.5"},
      {with("min_us = 1350", "min_us = 1e300"),
       "p.toml:17: error: min_us 1e+300 is above max_us 1480"},
      {with("name = \"arm\"", "name = \"left arm\""),
       "p.toml:31: error: the servo name 'left arm' is not a C identifier (letters, digits and "
       "'_', "
       "not first a digit)"},
      {with("name = \"arm\"", "name = \"arm_\""),
       "p.toml:31: error: the servo name 'arm_' would make names C and C++ reserve: no '_' first "
       "or last, no '__'"},
      {"rate_hz = -50\n" + good, "p.toml:1: error: rate_hz must be above 0"},
      {with("center_us = 1000\n", ""), "p.toml:20: error: this [[servo]] has no center_us"},
      {"units = \"pwm\"\n" + good,
       "p.toml:1: error: units must be \"us\" or \"pca9685\", not 'pwm'"},
      {"rate_hz = 3e6\n" + good,
       "p.toml: error: at 3e+06 frames a second a servo frame lasts less than 1 microsecond"},
      // Typos the parser finds: the shipped binary reports each of them.
      {"rate_hz = 50 50\n" + good,
       "p.toml:1: error: Error while parsing key-value pair: expected a comment or whitespace, "
       "saw '5'"},
      {"rate_hz = 5O\n",
       "p.toml:1: error: Error while parsing decimal integer: expected digit, saw 'O'"},
      {"rate_hz = 1500.\n",
       "p.toml:1: error: Error while parsing floating-point: expected decimal digit, saw '\\n'"},
      {"x = 0x\n",
       "p.toml:1: error: Error while parsing hexadecimal integer: expected digit, saw '\\n'"},
      {"x = 1_500_\n",
       "p.toml:1: error: Error while parsing decimal integer: underscores must be followed by "
       "digits"},
      {"\n\nx = \"\\q\"\n",
       "p.toml:3: error: Error while parsing string: unknown escape sequence '\\q'"},
      {"a = [1,", "p.toml:1: error: Error while parsing array: encountered end-of-file"},
      {"x = 99999999999999999999999\n",
       "p.toml:1: error: Error while parsing decimal integer: '99999999999999999999999' is not "
       "representable in 64 bits"},
      {"x = \"\xff\"\n", "p.toml:1: error: Encountered invalid utf-8 sequence"},
  };
  for (const auto& [profile, message] : cases) {
    dir.write("p.toml", profile);
    const RunResult run = runBvafix(dir, {"-n", "m", "--servo", "p.toml", "walk.bva"});
    EXPECT_EQ(run.status, 2) << message;
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), "bvafix: " + message);
    EXPECT_EQ(run.out, "") << message;
    for (const char* file : {"m.h", "m.c", "m.check.txt"})
      EXPECT_FALSE(fs::exists(dir / file)) << file << " after " << message;
  }
  // A bank's clip that lacks a servo's segment, or has two of its name, is
  // named.
  dir.write("p.toml", good);
  dir.write("other.bva", block("Hips", "Frames: 2", {"0 0 0 0 0 0", "1 1 1 1 1 1"}));
  dir.write("twin.bva", block("Neck", "Frames: 2", {"0 0 0 0 0 0", "1 1 1 1 1 1"}) +
                            block("Neck", "Frames: 2", {"0 0 0 0 0 0", "1 1 1 1 1 1"}));
  for (const auto& [capture, message] :
       {std::pair{"other.bva", "p.toml:3: error: other.bva has no segment 'Neck'; it has Hips"},
        std::pair{"twin.bva",
                  "p.toml:3: error: twin.bva has two segments named 'Neck' (0 and 1): "
                  "a servo cannot tell which"}}) {
    const RunResult run = runBvafix(dir, {"-n", "b", "--servo", "p.toml", "walk.bva", capture});
    EXPECT_EQ(run.status, 2) << capture;
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), std::string("bvafix: ") + message);
  }
  const RunResult missing = runBvafix(dir, {"-n", "m", "--servo", "none.toml", "walk.bva"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err.substr(0, missing.err.find('\n')),
            "bvafix: none.toml: error: No such file or directory");
}

// A profile that is no regular file, or is larger, deeper or has more
// servos than a profile may, is refused before it is parsed or anything is
// touched: no wait on a FIFO, no read without end, no stack overflow.
TEST(ServoModule, HostileProfiles) {
  ScratchDir dir;
  fs::copy_file(std::string(EXAMPLES_DIR) + "/walk.bva", dir / "walk.bva");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir / "folder");
  std::string deep = "[a";
  for (int i = 0; i < 40000; ++i) deep += ".a";
  dir.write("deep.toml", deep + "]\n");
  // As many dots as may be on a line, and one more.
  std::string dots = "x = 1\n[a";
  for (int i = 0; i < 1024; ++i) dots += ".a";
  dir.write("dots.toml", dots + "]\n");
  dir.write("more.toml", dots + ".a]\n");
  std::string many;
  for (int i = 0; i <= 1024; ++i)
    many += "[[servo]]\nname = \"s" + std::to_string(i) +
            "\"\nsegment = \"Hips\"\nchannel = \"XROT\"\ncenter_us = 1500\nus_per_unit = "
            "10\nmin_us = 1000\nmax_us = 2000\n";
  dir.write("many.toml", many);
  dir.write("large.toml", "# " + std::string(1 << 20, 'x') + "\n");
  const std::pair<std::string, std::string> cases[] = {
      {"fifo", "fifo: error: not a regular file"},
      {"folder", "folder: error: not a regular file"},
      {"/dev/zero", "/dev/zero: error: not a regular file"},
      {"large.toml", "large.toml: error: larger than 1048576 bytes"},
      {"deep.toml",
       "deep.toml:1: error: more than 1024 dots outside strings on a line: nested "
       "too deep"},
      {"dots.toml",
       "dots.toml:2: error: unknown key 'a' (the keys are rate_hz, units, pwm_hz, "
       "servo)"},
      {"more.toml",
       "more.toml:2: error: more than 1024 dots outside strings on a line: nested "
       "too deep"},
      {"many.toml", "many.toml:8193: error: more than 1024 servos"},
  };
  for (const auto& [profile, message] : cases) {
    const RunResult run = runBvafix(dir, {"-n", "m", "--servo", profile, "walk.bva"});
    EXPECT_EQ(run.status, 2) << message;
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), "bvafix: " + message);
    EXPECT_FALSE(fs::exists(dir / "m.h")) << message;
  }
}

// A profile of several servos on a real capture, against the model over
// the stored local channels, within 2 us; limits and speeds kept.
// Packed, a servo that spends much of a real capture at its limits keeps
// within them at any error (the packing moves pulses by up to E, and a pulse
// at a limit could pass it): every pulse of the table and every sample, in
// memory and in flash, within E + 1 of the plain table's.
TEST(ServoModule, PackedPulsesKeepTheirLimits) {
  REQUIRE_REAL_CAPTURE("01_01.bvh");
  ScratchDir dir;
  const std::string capture = std::string(kRealCaptures) + "01_01.bvh";
  dir.write("knee.toml", R"(rate_hz = 50
[[servo]]
name = "knee"
segment = "LeftLeg"
channel = "XROT"
center_us = 1400
us_per_unit = 10
min_us = 1201
max_us = 1599
[[servo]]
name = "hip"
segment = "LeftUpLeg"
channel = "XROT"
center_us = 1500
us_per_unit = 8
min_us = 1300
max_us = 1700
)");
  ASSERT_EQ(runBvafix(dir, {"-q", "--local", "-n", "m", "--servo", "knee.toml", capture}).status,
            0);
  dir.write("play.c", kServoPlay);
  ASSERT_EQ(std::system(("cd '" + dir.path().string() +
                         "' && '" C_COMPILER "' -std=c89 -o play play.c m.c && ./play > plain.txt")
                            .c_str()),
            0);
  const auto plain = rowsOf(dir.read("plain.txt"), 2);
  ASSERT_GT(plain.size(), 100u);
  long atLimit = 0;
  for (const auto& row : plain) atLimit += (row[0] == 1201 || row[0] == 1599);
  EXPECT_GT(atLimit, 50) << "the knee is meant to spend frames at its limits";
  for (const char* error : {"6", "20"})
    for (const bool progmem : {false, true}) {
      std::vector<std::string> args = {"-q",  "--local", "-n",        "m",    "--max-error",
                                       error, "--servo", "knee.toml", capture};
      if (progmem) args.push_back("--progmem");
      checkServoPlay(dir, args, plain, std::stol(error) + 1,
                     std::string("within ") + error + (progmem ? " in flash" : ""));
    }
}

TEST(ServoModule, RealCapture) {
  REQUIRE_REAL_CAPTURE("01_01.bvh");
  ScratchDir dir;
  const std::string capture = std::string(kRealCaptures) + "01_01.bvh";
  ASSERT_EQ(runBvafix(dir, {"-q", "-n", "r", "--local", "--fps", "30", capture}).status, 0);
  const auto poses = rowsOf(dir.read("r.c"), 6);
  const long frames = static_cast<long>(poses.size()) / 31;
  ASSERT_EQ(frames * 31, static_cast<long>(poses.size()));
  dir.write("p.toml", R"(rate_hz = 50
[[servo]]
name = "head_turn"
segment = "Head"
channel = "YROT"
center_us = 1500
us_per_unit = 12
min_us = 1300
max_us = 1700
max_speed = 60
[[servo]]
name = "knee"
segment = "LeftLeg"
channel = "XROT"
center_us = 1000
us_per_unit = -9
min_us = 600
max_us = 2400
max_speed = 300
[[servo]]
name = "hips_forward"
segment = "Hips"
channel = "ZTRAN"
center_us = 1500
us_per_unit = 25
min_us = 1000
max_us = 2000
)");
  struct Use {
    int segment, channel;
    ServoModel servo;
  };
  const std::vector<Use> uses = {{16, 4, {1500, 12, 1300, 1700, 60.0}},
                                 {3, 3, {1000, -9, 600, 2400, 300.0}},
                                 {0, 2, {1500, 25, 1000, 2000, std::nullopt}}};
  std::vector<std::vector<long>> expected;
  for (std::size_t k = 0; k < uses.size(); ++k) {
    std::vector<double> values;
    for (long f = 0; f < frames; ++f)
      values.push_back(static_cast<double>(poses[static_cast<std::size_t>(
          uses[k].segment * frames + f)][static_cast<std::size_t>(uses[k].channel)]));
    const auto pulses = modelPulses(uses[k].servo, values, 1 / 30.0, 50, uses[k].channel >= 3);
    expected.resize(pulses.size(), std::vector<long>(uses.size()));
    for (std::size_t i = 0; i < pulses.size(); ++i) expected[i][k] = std::lround(pulses[i]);
  }
  const RunResult run = runBvafix(
      dir, {"-q", "--report", "-n", "m", "--local", "--fps", "30", "--servo", "p.toml", capture});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto table = rowsOf(dir.read("m.c"), 3);
  ASSERT_EQ(table.size(), expected.size());
  for (std::size_t i = 0; i < table.size(); ++i)
    for (std::size_t k = 0; k < 3; ++k) {
      ASSERT_LE(std::labs(table[i][k] - expected[i][k]), 2) << "frame " << i << " servo " << k;
      EXPECT_GE(table[i][k], std::lround(uses[k].servo.min));
      EXPECT_LE(table[i][k], std::lround(uses[k].servo.max));
      if (i > 0 && uses[k].servo.maxSpeed) {
        EXPECT_LE(std::labs(table[i][k] - table[i - 1][k]),
                  *uses[k].servo.maxSpeed * std::fabs(uses[k].servo.gain) / 50 + 1);
      }
    }
  EXPECT_NE(run.out.find("  head_turn        Head             YROT"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace bvafix::testing
