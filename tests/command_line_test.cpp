// The command line as scripts and builds use it: options, standard input and
// pipes, the reasons for failures, and the runs that must not destroy or mix
// their files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "run_util.h"

namespace bvafix::testing {
namespace {

const std::string kClean = block("Hips", "Frames: 2", {"1 2 3 4 5 6", "7 8 9 10 11 12"});
// Converts, with a value that wraps.
const std::string kDamaged = block("Hips", "Frames: 1", {"600 2 3 4 5 6"});
const char* const kUsageLine = "usage: bvafix [OPTION]... FILE.bva\n";

// The three outputs as a run of `input` writes them, in a directory of their own.
struct Outputs {
  std::string motion, check;
  RunResult run;
};
Outputs reference(const std::string& input, const std::vector<std::string>& extra = {}) {
  ScratchDir dir;
  dir.write("in.bva", input);
  std::vector<std::string> args = extra;
  args.push_back("in.bva");
  Outputs o;
  o.run = runBvafix(dir, args);
  o.motion = dir.read("motion.h");
  o.check = dir.read("mydat.c");
  return o;
}

struct ArgCase {
  std::vector<std::string> args;
  int status;
  std::string out;  // "=" marks the output of the plain run of the same file
  std::string err;
  bool converts;  // the outputs were written (otherwise none was touched)
};

TEST(CommandLine, Options) {
  const Outputs clean = reference(kClean);
  const Outputs damaged = reference(kDamaged);
  // Its warning, as a run of damaged.bva places it.
  const std::string damagedWarning =
      "bvafix: damaged.bva" + damaged.run.err.substr(std::string("bvafix: in.bva").size());
  const std::string unknown = "bvafix: unknown option ";
  const ArgCase cases[] = {
      {{"-x", "clean.bva"}, 2, "", unknown + "'-x'\n" + kUsageLine, false},
      {{"clean.bva", "-V"}, 2, "", unknown + "'-V'\n" + kUsageLine, false},
      {{"--frobnicate"}, 2, "", unknown + "'--frobnicate'\n" + kUsageLine, false},
      {{"-qx", "clean.bva"}, 2, "", unknown + "'-x'\n" + kUsageLine, false},
      {{"--strict=yes", "clean.bva"},
       2,
       "",
       "bvafix: option '--strict' takes no value\n" + std::string(kUsageLine),
       false},
      {{"-q"}, 2, "", kUsageLine, false},
      {{"clean.bva", "-o"},
       2,
       "",
       "bvafix: option '-o' needs a value\n" + std::string(kUsageLine),
       false},
      {{"clean.bva", "--name"},
       2,
       "",
       "bvafix: option '--name' needs a value\n" + std::string(kUsageLine),
       false},
      {{"-q", "clean.bva"}, 0, "", "", true},
      {{"clean.bva", "--quiet"}, 0, "", "", true},
      {{"--strict", "clean.bva"}, 0, "=", "", true},
      {{"--strict", "damaged.bva"},
       4,
       "=",
       damagedWarning + "bvafix: --strict: the capture converted with warnings\n",
       true},
      {{"damaged.bva", "-q", "--strict"},
       4,
       "",
       damagedWarning + "bvafix: --strict: the capture converted with warnings\n",
       true},
      {{"--", "-x.bva"}, 0, "=", "", true},
      {{"-qh", "clean.bva"}, 0, "help", "", false},
      {{"clean.bva", "--version"}, 0, "bvafix 1.0.0\n", "", false},
  };
  for (const ArgCase& c : cases) {
    ScratchDir dir;
    dir.write("clean.bva", kClean);
    dir.write("-x.bva", kClean);
    dir.write("damaged.bva", kDamaged);
    dir.write("motion.h", "previous");
    const RunResult r = runBvafix(dir, c.args);
    std::string name;
    for (const auto& a : c.args) name += a + " ";
    EXPECT_EQ(r.status, c.status) << name;
    EXPECT_EQ(r.err, c.err) << name;
    const Outputs& plain =
        c.args.back() == "damaged.bva" || c.args.front() == "damaged.bva" ? damaged : clean;
    if (c.out == "=") {
      EXPECT_EQ(r.out, plain.run.out) << name;
    } else if (c.out == "help") {
      EXPECT_EQ(r.out.rfind(kUsageLine, 0), 0u) << name;
    } else {
      EXPECT_EQ(r.out, c.out) << name;
    }
    if (c.converts) {
      EXPECT_EQ(dir.read("motion.h"), plain.motion) << name;
      EXPECT_EQ(dir.read("mydat.c"), plain.check) << name;
    } else {
      EXPECT_EQ(dir.read("motion.h"), "previous") << name;
      EXPECT_FALSE(fs::exists(dir / "mydat.c")) << name;
      EXPECT_FALSE(fs::exists(dir / "frame.h")) << name;
    }
  }
}

// A capture of `segments` blocks of `frames` lines, the same bytes every time.
std::string capture(int segments, int frames) {
  std::string text;
  for (int s = 0; s < segments; ++s) {
    std::vector<std::string> lines;
    for (int f = 0; f < frames; ++f) {
      lines.push_back(std::to_string(s) + "." + std::to_string(f % 100) + "\t-35.38\t" +
                      std::to_string(f % 700) + ".25\t149.50\t-72.15\t137.37\t2.14\t2.14\t2.14");
    }
    text += block("Bone" + std::to_string(s), "Frames: " + std::to_string(frames), lines);
  }
  return text;
}

// Copies `from` into `to` a piece at a time, so that this process stays small
// (a child's peak memory counts what it shared with its parent at the fork).
void copyFile(const fs::path& from, const fs::path& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  std::vector<char> piece(1 << 16);
  while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0)
    out.write(piece.data(), in.gcount());
}

bool sameFile(const fs::path& a, const fs::path& b) {
  std::ifstream x(a, std::ios::binary);
  std::ifstream y(b, std::ios::binary);
  return std::equal(std::istreambuf_iterator<char>(x), std::istreambuf_iterator<char>(),
                    std::istreambuf_iterator<char>(y), std::istreambuf_iterator<char>());
}

// Standard input and named pipes are read once, into a spool: the same files
// as from the file itself, with memory that does not grow with the input.
TEST(CommandLine, StandardInputAndPipes) {
  ScratchDir dir;
  {
    // Over 50 MB: 27 copies of a 1.8 MB capture, every block read in step.
    const std::string part = capture(4, 9000);
    std::ofstream out(dir / "big.bva", std::ios::binary);
    for (int i = 0; i < 27; ++i) out << part;
  }
  ASSERT_GT(fs::file_size(dir / "big.bva"), 50u << 20);
  const RunResult fromFile = runBvafix(dir, {"big.bva"});
  ASSERT_EQ(fromFile.status, 0);
  fs::rename(dir / "motion.h", dir / "file-motion.h");
  fs::rename(dir / "mydat.c", dir / "file-mydat.c");

  // A pipe on standard input, written as it is read.
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  std::thread writer([&] { copyFile(dir / "big.bva", dir / "pipe"); });
  Streams streams;
  streams.in = (dir / "pipe").string();
  const RunResult fromPipe = runBvafix(dir, {"-"}, streams);
  writer.join();
  EXPECT_EQ(fromPipe.status, 0);
  EXPECT_EQ(fromPipe.out, fromFile.out);
  EXPECT_TRUE(sameFile(dir / "motion.h", dir / "file-motion.h")) << "motion.h differs";
  EXPECT_TRUE(sameFile(dir / "mydat.c", dir / "file-mydat.c")) << "mydat.c differs";
#ifndef BVAFIX_SANITIZED
  EXPECT_LT(fromPipe.maxRssKb, 8 * 1024) << "the spool is a file, not memory";
#endif

  // The named pipe itself as the input: read once, never waited on again.
  std::thread fifoWriter([&] { writeFile(dir / "pipe", kClean); });
  const RunResult fromFifo = runBvafix(dir, {"pipe"});
  fifoWriter.join();
  EXPECT_EQ(fromFifo.status, 0);
  EXPECT_EQ(dir.read("motion.h"), reference(kClean).motion);

  // Messages name standard input "-".
  streams.in = "/dev/null";
  dir.write("motion.h", "");
  const RunResult empty = runBvafix(dir, {"-"}, streams);
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, "segs 0 frames 0Done\n");
  streams.in = (dir / "cut.bva").string();
  dir.write("cut.bva", block("A", "Frames: 3", {"1 2 3 4 5 6"}));
  const RunResult cut = runBvafix(dir, {"-"}, streams);
  EXPECT_EQ(cut.status, 1);
  EXPECT_EQ(cut.out, "tmp1 3\ntotalFrames 3\nERROR: unexpected end of -\n");
}

// A failure says why, on standard error, beside the unchanged "ERROR: " line.
TEST(CommandLine, Reasons) {
  ScratchDir dir;
  dir.write("in.bva", kClean);
  fs::create_directory(dir / "motion.h");
  RunResult r = runBvafix(dir, {"in.bva"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "ERROR: can't open motion.h\n");
  EXPECT_EQ(r.err, "bvafix: motion.h: Is a directory\n");
  fs::remove(dir / "motion.h");

  const std::string missing = (dir / "missing.bva").string();
  r = runBvafix(dir, {missing});
  EXPECT_EQ(r.out, "ERROR: can't open " + missing + "\n");
  EXPECT_EQ(r.err, "bvafix: " + missing + ": No such file or directory\n");

  fs::remove(dir / "motion.h");
  fs::create_symlink("/dev/full", dir / "motion.h");
  r = runBvafix(dir, {"in.bva"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "tmp1 2\ntotalFrames 2\nERROR: can't write motion.h\n");
  EXPECT_EQ(r.err, "bvafix: motion.h: No space left on device\n");
}

// Failures that a plain run once reported as success.
TEST(CommandLine, FailuresAreNotSuccess) {
  ScratchDir dir;
  dir.write("in.bva", kClean);

  // A console that cannot be written.
  Streams full;
  full.out = "/dev/full";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"in.bva"}, std::vector<std::string>{"--version"}}) {
    const RunResult r = runBvafix(dir, args, full);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.err, "bvafix: standard output: No space left on device\n") << args[0];
  }

  // The input is an output, itself or by a link: the capture survives.
  const std::pair<const char*, const char*> sameFiles[] = {
      {"motion.h", nullptr}, {"mydat.c", nullptr}, {"in.bva", "frame.h"}};
  for (const auto& [input, link] : sameFiles) {
    ScratchDir d;
    d.write(input, kClean);
    if (link != nullptr) fs::create_hard_link(d / input, d / link);
    const RunResult r = runBvafix(d, {input});
    EXPECT_EQ(r.status, 1) << input;
    EXPECT_EQ(r.out.rfind("ERROR: the input " + std::string(input) + " is the output ", 0), 0u)
        << r.out;
    EXPECT_EQ(d.read(input), kClean) << input;
  }
  // Two outputs that are one file.
  {
    ScratchDir d;
    d.write("in.bva", kClean);
    d.write("motion.h", "previous");
    fs::create_symlink("motion.h", d / "mydat.c");
    const RunResult r = runBvafix(d, {"in.bva"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "ERROR: the outputs motion.h and mydat.c are one file: nothing was written\n");
    EXPECT_EQ(d.read("motion.h"), "previous");
  }

  // Closed standard streams: no console text lands in an output.
  Streams closed;
  closed.closeOut = true;
  closed.closeErr = true;
  RunResult r = runBvafix(dir, {"missing.bva"}, closed);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dir.read("motion.h"), "");
  dir.write("bad.bva", block("A", "Frames: 1", {std::string(30, '9')}));
  r = runBvafix(dir, {"bad.bva"}, closed);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(dir.read("motion.h").find("Floating"), std::string::npos);
  EXPECT_EQ(dir.read("motion.h").find("tmp1"), std::string::npos);
}

// Two runs at once in one directory: the second waits, and the files hold
// one complete run, never a mix.
TEST(CommandLine, ConcurrentRunsDoNotMix) {
  const std::string a = capture(10, 30000);
  const std::string b = capture(12, 25000);
  const Outputs expectedA = reference(a);
  const Outputs expectedB = reference(b);
  for (int round = 0; round < 4; ++round) {
    ScratchDir dir;
    dir.write("a.bva", a);
    dir.write("b.bva", b);
    std::thread first([&] { runBvafix(dir, {"a.bva"}); });
    std::thread second([&] { runBvafix(dir, {"b.bva"}); });
    first.join();
    second.join();
    const std::string motion = dir.read("motion.h");
    const std::string check = dir.read("mydat.c");
    const bool isA = motion == expectedA.motion && check == expectedA.check;
    const bool isB = motion == expectedB.motion && check == expectedB.check;
    EXPECT_TRUE(isA || isB) << "round " << round;
  }
}

}  // namespace
}  // namespace bvafix::testing

namespace bvafix::testing {
namespace {

// Arguments that make no table, and pages that are no file: usage errors
// that touch nothing.
TEST(CommandLine, ArgumentsThatMakeNothing) {
  ScratchDir dir;
  dir.write("in.bva", kClean);
  // A frame time of 1e-30 s, written out.
  std::string tiny = kClean;
  tiny.replace(tiny.find("0.033333"), 8, "0." + std::string(29, '0') + "1");
  dir.write("tiny.bva", tiny);
  mkfifo((dir / "fifo.html").c_str(), 0644);
  fs::create_symlink("/dev/null", dir / "null.html");
  const struct Case {
    std::vector<std::string> args;
    std::string err;  // how standard error begins
  } cases[] = {
      // A rate whose frame time 1 / RATE is no number.
      {{"--fps", "4e-324", "in.bva"}, "bvafix: --fps takes a rate above 0"},
      {{"--fps", "1e-310", "in.bva"}, "bvafix: --fps takes a rate above 0"},
      // A rate whose step against the capture's frame time is lost.
      {{"--fps", "1e-300", "tiny.bva"}, "bvafix: --fps 1e-300 with the frame time 1e-30 s"},
      {{"-o", "", "in.bva"}, "bvafix: option '--output-dir' needs a folder name"},
      {{"--preview", "/dev/null", "in.bva"}, "bvafix: the preview /dev/null is not a regular file"},
      {{"--preview", "fifo.html", "in.bva"}, "bvafix: the preview fifo.html is not a regular file"},
      {{"--preview", "null.html", "in.bva"}, "bvafix: the preview null.html is not a regular file"},
      {{"-n", "m", "--preview", "null.html", "in.bva"}, "bvafix: the preview null.html is not"},
  };
  for (const Case& c : cases) {
    const RunResult r = runBvafix(dir, c.args);
    const std::string what = c.args[0] + " " + c.args[1];
    EXPECT_EQ(r.status, 2) << what << r.err;
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << what << ": " << r.err;
    EXPECT_NE(r.err.find(kUsageLine), std::string::npos) << what;
    EXPECT_EQ(r.out, "") << what;
    for (const char* output : {"motion.h", "mydat.c", "frame.h", "m.c", "m.h"})
      EXPECT_FALSE(fs::exists(dir / output)) << what << " made " << output;
  }
  // A link to the run's standard output, a device here as a terminal is (a
  // link of its own, so that a run that replaced it would harm nothing else).
  fs::create_symlink("/proc/self/fd/1", dir / "stdout.html");
  Streams toDevice;
  toDevice.out = "/dev/null";
  const RunResult r = runBvafix(dir, {"--preview", "stdout.html", "in.bva"}, toDevice);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("bvafix: the preview stdout.html is not a regular file", 0), 0u) << r.err;
  EXPECT_TRUE(fs::is_symlink(dir / "stdout.html"));
  struct stat info {};
  ASSERT_EQ(stat("/dev/null", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  EXPECT_TRUE(fs::is_fifo(dir / "fifo.html"));
  EXPECT_TRUE(fs::is_symlink(dir / "null.html"));
}

// No byte of an argument reaches the terminal raw, in a failure or a usage
// error, whichever argument holds it.
TEST(CommandLine, ControlBytesOfArgumentsEscaped) {
  ScratchDir dir;
  dir.write("in.bva", kClean);
  const std::string esc = "\x1b[31m";
  const std::vector<std::vector<std::string>> cases = {
      {"no" + esc + "file.bva"},
      {"-n", "m", "in.bva", "no" + esc + ".bva"},
      {"--x" + esc, "in.bva"},
      {"--pre" + esc, "in.bva"},
      {"-n", "a" + esc, "in.bva"},
      {"-n", "m", "c" + esc + "=in.bva", "in.bva"},
      {"--preview", "no" + esc + "/p.html", "in.bva"},
      {"--segments", "Hip" + esc, "in.bva"},
      {"--fps", "x" + esc, "in.bva"},
  };
  for (const std::vector<std::string>& args : cases) {
    const RunResult r = runBvafix(dir, args);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ((r.out + r.err).find('\x1b'), std::string::npos) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find("\\x1b"), std::string::npos) << r.out << r.err;
  }
}

// Names as long as a file name may be: the temporary names fit beside them.
TEST(CommandLine, NamesNearTheLongestFileName) {
  ScratchDir dir;
  dir.write("in.bva", kClean);
  const std::string name(240, 'm');                          // NAME.check.txt is 250 bytes
  const std::string page = std::string(249, 'p') + ".html";  // 254 bytes
  const RunResult r = runBvafix(dir, {"-q", "-n", name, "--preview", page, "in.bva"});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const std::string& file : {name + ".c", name + ".h", name + ".check.txt", page})
    EXPECT_TRUE(fs::exists(dir / file)) << file.size();
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos);
}

}  // namespace
}  // namespace bvafix::testing
