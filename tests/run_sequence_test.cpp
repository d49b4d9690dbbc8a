// End-to-end runs of bvafix: arguments, the files it creates, the statistics
// pass as the console and the count block show it, and every error path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/run.h"
#include "base/failure.h"
#include "bva/bva_reader.h"
#include "emit/table_form.h"
#include "io/input.h"
#include "io/out_file.h"
#include "run_util.h"

namespace bvafix::testing {
namespace {

// Builds `count` identical frame lines of nine values, one per channel column that block() names
// in its header lines.
std::vector<std::string> frames(int count) {
  return std::vector<std::string>(static_cast<std::size_t>(count),
                                  "1.00 2.00 3.00 10.00 20.00 30.00 5.21 5.21 5.21");
}

// The two #define lines and the blank line that open motion.h; tests compare only this prefix,
// e.g. countBlock(3, 29) gives "#define TOTAL_SEGMENTS 3\n#define TOTAL_FRAMES 29\n\n".
std::string countBlock(int segments, int frameCount) {
  return "#define TOTAL_SEGMENTS " + std::to_string(segments) + "\n#define TOTAL_FRAMES " +
         std::to_string(frameCount) + "\n\n";
}

TEST(RunSequence, NormalRun) {
  ScratchDir dir;
  const std::string input = block("Hips", "Frames:   29", frames(29)) +
                            block("Chest", "Frames:   29", frames(29)) +
                            block("Neck", "Frames:   29", frames(29));
  const RunResult r = convert(dir, input);
  EXPECT_EQ(r.status, 0);
  // The frame count of the first header appears once, first as the text read after "Frames:" and
  // then as the number taken from it; the summary follows, with "Done" joined to it and no space
  // between.
  EXPECT_EQ(r.out, "tmp1 29\ntotalFrames 29\nsegs 3 frames 29Done\n");
  EXPECT_EQ(r.err, "");
  // The count block is followed at once by the table's declaration, sized segments by frames by
  // six channels; the rows after it are not compared.
  const std::string head = countBlock(3, 29) + "int motionData[3][29][6] = {{\n";
  EXPECT_EQ(dir.read("motion.h").substr(0, head.size()), head);
  EXPECT_EQ(dir.read("frame.h"), "");
  EXPECT_TRUE(fs::exists(dir / "mydat.c"));
}

// The text after "Frames:" is echoed after "tmp1" whatever it is, while the count keeps only its
// leading whole number: "29.5" counts 29, "NumFrames: 2" still matches, and a missing colon or a
// word gives an empty echo and 0.
TEST(RunSequence, FrameCountFollowsFramesColon) {
  const std::pair<std::string, std::string> cases[] = {
      {"Frames: 29", "tmp1 29\ntotalFrames 29\n"},
      {"Frames:   29", "tmp1 29\ntotalFrames 29\n"},
      {"Frames:\t\t29", "tmp1 29\ntotalFrames 29\n"},
      {"Frames:29", "tmp1 29\ntotalFrames 29\n"},
      {"Frames: 5", "tmp1 5\ntotalFrames 5\n"},
      {"Frames: 29.5", "tmp1 29.5\ntotalFrames 29\n"},
      {"NumFrames: 2", "tmp1 2\ntotalFrames 2\n"},
      {"Frames", "tmp1 \ntotalFrames 0\n"},
      {"Frames: none", "tmp1 \ntotalFrames 0\n"},
  };
  for (const auto& [line, console] : cases) {
    ScratchDir dir;
    const RunResult r = convert(dir, block("Hips", line, frames(29)));
    // Only the start of the console is compared, since the summary line after it varies with the
    // input.
    EXPECT_EQ(r.out.substr(0, console.size()), console) << line;
  }
}

TEST(RunSequence, CountsSegmentHeaderLines) {
  struct Case {
    std::string input;
    std::string countBlock;
    std::string console;
  };
  // One header and two frames, so every case built on `b` starts from one counted segment and a
  // frame count of 2.
  const std::string b = block("Hips", "Frames: 2", frames(2));
  // In the two long-line cases, 254 leading 'x' bytes make "Segment" start a new piece of the line
  // and count, while 253 leave it inside the first piece, so it does not count.
  const Case cases[] = {
      // "Segme" in the first column, case exact, counts; the frame count line
      // after the first header never does.
      {b + "Segmentation fault\n" + "Segments\n" + " Segment\n" + "segment\n", countBlock(3, 2),
       ""},
      {"Segment: A\nSegment: B\n", countBlock(1, 0), "tmp1 \ntotalFrames 0\n"},
      // A trailing header line counts once.
      {b + "Segment: Tail\n", countBlock(2, 2), ""},
      {b + "Segment: Tail", countBlock(2, 2), ""},
      // The first header as the last line: no frame count line.
      {"Frames: 7\nSegment: Hips\n", countBlock(1, 0), "tmp1 \ntotalFrames 0\n"},
      // A piece of a long line that begins with "Segme" is a header line.
      {b + std::string(254, 'x') + "Segment\n", countBlock(2, 2), ""},
      {b + std::string(253, 'x') + "Segment\n", countBlock(1, 2), ""},
      // No header line at all; an empty file.
      {"Frames: 5\n1 2 3 4 5 6\n", countBlock(0, 0), ""},
      {"", countBlock(0, 0), ""},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    const RunResult r = convert(dir, c.input);
    EXPECT_EQ(dir.read("motion.h").substr(0, c.countBlock.size()), c.countBlock) << c.input;
    // An empty expected console means the console is left unchecked for that case.
    if (!c.console.empty()) {
      EXPECT_EQ(r.out.substr(0, c.console.size()), c.console) << c.input;
    }
  }
}

TEST(RunSequence, Arguments) {
  ScratchDir dir;
  // With no file argument the usage goes to standard error with status 2, while help and version
  // go to standard output with status 0.
  RunResult r = runBvafix(dir, {});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "usage: bvafix FILE.bva\n");

  for (const std::string help : {"-h", "--help"}) {
    r = runBvafix(dir, {help});
    EXPECT_EQ(r.status, 0);
    // rfind with position 0 returning 0 is a starts-with test.
    EXPECT_EQ(r.out.rfind("usage: bvafix [OPTION]... FILE.bva\n", 0), 0u);
    EXPECT_NE(r.out.find("motion.h"), std::string::npos);
    EXPECT_NE(r.out.find("Exit status"), std::string::npos);
  }
  r = runBvafix(dir, {"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("bvafix ", 0), 0u);
  // runBvafix removes its own .stdout, .stderr and .rss files, so this sees only what bvafix
  // itself left.
  EXPECT_TRUE(fs::is_empty(dir.path())) << "usage, help and version touch no file";

  // Further file arguments are ignored.
  dir.write("in.bva", "");
  r = runBvafix(dir, {"in.bva", "other.bva"});
  EXPECT_EQ(r.status, 0);
  // An empty input has no header line, so no "tmp1"/"totalFrames" lines are printed, only the
  // summary.
  EXPECT_EQ(r.out, "segs 0 frames 0Done\n");
}

TEST(RunSequence, LongInputPath) {
  ScratchDir dir;
  fs::path deep = dir.path();
  for (int i = 0; i < 6; ++i) deep /= std::string(60, static_cast<char>('a' + i));
  fs::create_directories(deep);
  writeFile(deep / "in.bva", block("Hips", "Frames: 1", frames(1)));
  const std::string path = (deep / "in.bva").string();
  // Six directory names of 60 bytes each put the path past 360 bytes; the assertion keeps the test
  // meaningful if those sizes change.
  ASSERT_GT(path.size(), 360u);
  const RunResult r = runBvafix(dir, {path});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "tmp1 1\ntotalFrames 1\nsegs 1 frames 1Done\n");
}

// Whole runs whose outcome is one console, one status and the three files,
// whatever the three files held before.
TEST(RunSequence, Outcomes) {
  struct Case {
    const char* what;
    void (*prepare)(const ScratchDir&);
    const char* input;
    int status;
    std::string out, motion, check;
  };
  // 40000 frames is stored as -25536 (40000 - 65536), which shows up in the console and even as
  // the table's dimension. Errors go to standard output with status 1; read() gives "" for a
  // missing file too, so an empty expectation holds whether the file was emptied or removed.
  const Case cases[] = {
      {"no segment header line", [](const ScratchDir& d) { d.write("in.bva", "just a note\n"); },
       "in.bva", 0, "segs 0 frames 0Done\n", countBlock(0, 0), ""},
      {"a frame count beyond 16 bits",
       [](const ScratchDir& d) { d.write("in.bva", block("Hips", "Frames: 40000", frames(3))); },
       "in.bva", 0, "tmp1 40000\ntotalFrames -25536\nsegs 1 frames -25536Done\n",
       countBlock(1, -25536) + "int motionData[1][-25536][6] = {{\n}};\n", ""},
      {"a missing input", [](const ScratchDir&) {}, "missing.bva", 1,
       "ERROR: can't open missing.bva\n", "", ""},
      {"a folder as input", [](const ScratchDir& d) { fs::create_directory(d / "takes"); }, "takes",
       1, "ERROR: can't read takes\n", "", ""},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    // Old text in every output proves that each outcome replaces or empties it rather than leaving
    // it as it was.
    for (const char* name : {"motion.h", "mydat.c", "frame.h"}) dir.write(name, "old text\n");
    c.prepare(dir);
    const RunResult r = runBvafix(dir, {c.input});
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(dir.read("motion.h"), c.motion) << c.what;
    EXPECT_EQ(dir.read("mydat.c"), c.check) << c.what;
    // The classic form's frame.h ends empty in every one of these outcomes.
    EXPECT_EQ(dir.read("frame.h"), "") << c.what;
  }
}

TEST(RunSequence, OutputThatCannotBeCreated) {
  // Each output in turn is a directory; the run stops there.
  const char* names[] = {"motion.h", "mydat.c", "frame.h"};
  for (int blocked = 0; blocked < 3; ++blocked) {
    ScratchDir dir;
    dir.write("in.bva", block("Hips", "Frames: 1", frames(1)));
    // Outputs are opened in the order of `names`: those before the blocked one end empty, and
    // those after it are never created.
    fs::create_directory(dir / names[blocked]);
    const RunResult r = runBvafix(dir, {"in.bva"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, std::string("ERROR: can't open ") + names[blocked] + "\n");
    for (int i = 0; i < 3; ++i) {
      if (i < blocked) {
        EXPECT_EQ(dir.read(names[i]), "") << names[i];
      } else if (i > blocked) {
        EXPECT_FALSE(fs::exists(dir / names[i])) << names[i];
      }
    }
  }
}

// The input replaced or removed between the two passes: the second pass
// reads the file the first one read, never another that took its name.
TEST(RunSequence, InputSwappedBetweenThePasses) {
  for (const bool replaced : {true, false}) {
    ScratchDir dir;
    const std::string path = (dir / "in.bva").string();
    dir.write("in.bva", block("A", "Frames: 1", {"1 2 3 4 5 6"}));
    // Input opens the file once; readFirst and the later BvaReader both read through this same
    // Input.
    Input input(path);
    ASSERT_EQ(input.open(), std::nullopt);
    LineReader first;
    input.readFirst(first);
    while (first.read() == LineReader::Result::line) {
    }
    // The name is removed and, in one run, reused for a file with other data, after the first pass
    // has finished.
    fs::remove(path);
    if (replaced) dir.write("in.bva", block("B", "Frames: 1", {"7 8 9 10 11 12"}));
    OutFile table, check;
    ASSERT_TRUE(table.adopt(::open((dir / "t").c_str(), O_WRONLY | O_CREAT, 0644), "t"));
    ASSERT_TRUE(check.adopt(::open((dir / "c").c_str(), O_WRONLY | O_CREAT, 0644), "c"));
    Conversion conversion;
    // One segment of one frame, set for both the counts and the table's size.
    conversion.counts = conversion.fit.table = {1, 1};
    TableWriter writer(table, check, "", conversion.fit.table);
    Warnings warnings;
    BvaReader reader(input, RowForm::world);
    // An empty optional from convert means the pass succeeded.
    EXPECT_EQ(reader.convert(conversion, writer, {}, warnings, {}), std::nullopt);
    table.close();
    // This row comes from the first file's values 1 to 6; a row read from the replacement's 7 to
    // 12 would differ.
    EXPECT_EQ(dir.read("t"), "{60,\t120,\t180,\t45,\t56,\t68},\n}};\n") << replaced;
  }
}

}  // namespace
}  // namespace bvafix::testing
