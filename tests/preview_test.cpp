// --preview: the page's size and memory bounds, the runs that must not leave
// a page, and the page itself in a real headless browser.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run_util.h"

namespace bvafix::testing {
namespace {

// Three segments: a value that wraps in the first (whose name would end a
// script, were it not escaped), then a second block one line longer than the
// first, so that the third is read out of step.
const std::string kCapture =
    block("Hips</script>\"", "Frames: 3",
          {"1.5 35 -2 10 20 30", "600 36 -2.5 11 21 31", "2.5 37 -3 12 22 32"}) +
    block("\xc3\x89paule", "Frames: 4",
          {"10 50 5 -90 45 0", "11 51 6 -91 46 1", "12 52 7 -92 47 2", "13 53 8 -93 48 3"}) +
    block("Head", "Frames: 3", {"0 60 0 0 0 0", "0 61 0 0 0 0", "0 62 0 0 0 0"});

// The values of a check line "{a  b  c  d  e  f},", space separated.
std::string checkValues(const std::string& line) {
  std::istringstream in(line.substr(1, line.size() - 3));
  std::string out;
  for (std::string v; in >> v;) out += (out.empty() ? "" : " ") + v;
  return out;
}

// The browser: Debian's chromium. On CI it must be there; elsewhere its
// tests are skipped without it.
bool haveBrowser() {
  if (std::system("command -v chromium >/dev/null 2>&1") == 0) return true;
  return false;
}
#define REQUIRE_BROWSER()                                                            \
  do {                                                                               \
    if (!haveBrowser()) {                                                            \
      if (std::getenv("CI") != nullptr) FAIL() << "CI must have chromium installed"; \
      GTEST_SKIP() << "chromium is not installed";                                   \
    }                                                                                \
  } while (false)

// The page at `url` as headless chromium renders it, after its scripts ran.
std::string renderedDom(const std::string& url) {
  const std::string command =
      "chromium --headless --no-sandbox --disable-gpu --virtual-time-budget=10000 --dump-dom '" +
      url + "' 2>/dev/null";
  std::string dom;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char piece[65536];
    for (std::size_t n; (n = std::fread(piece, 1, sizeof piece, pipe)) > 0;) dom.append(piece, n);
    pclose(pipe);
  }
  return dom;
}

// The text of the element with id `id` (its first text, no markup inside).
std::string elementText(const std::string& dom, const std::string& id) {
  const std::size_t at = dom.find("id=\"" + id + "\"");
  if (at == std::string::npos) return "<no #" + id + ">";
  const std::size_t begin = dom.find('>', at) + 1;
  return dom.substr(begin, dom.find('<', begin) - begin);
}

TEST(Preview, InAHeadlessBrowser) {
  REQUIRE_BROWSER();
  ScratchDir dir;
  dir.write("in.bva", kCapture);
  const RunResult r = runBvafix(dir, {"-q", "--preview", "page.html", "in.bva"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> checks = linesOf(dir.read("mydat.c"));
  ASSERT_EQ(checks.size(), 9u);
  const std::string page = "file://" + (dir / "page.html").string();

  // Segment 0, frame 1 (its value wraps), then segment 2 at frames 2 and 0:
  // the slider moves, and the shown values are that frame's.
  const struct {
    int segment, frame;
    const char* name;
    const char* wrapped;
  } views[] = {{0, 1, "Hips&lt;/script&gt;\"", "XTRAN"},
               {2, 2, "segment 2 (out of step)", "none"},
               {2, 0, "segment 2 (out of step)", "none"}};
  std::set<std::string> shown;
  for (const auto& v : views) {
    const std::string dom = renderedDom(page + "#segment=" + std::to_string(v.segment) +
                                        "&frame=" + std::to_string(v.frame));
    ASSERT_NE(dom.find("data-ready=\"yes\""), std::string::npos) << "the page did not start";
    EXPECT_EQ(elementText(dom, "errors"), "") << "JavaScript errors";
    EXPECT_EQ(elementText(dom, "summary"),
              "3 segments, 3 frames, 30.000 frames per second (frame time 0.033333 s)");
    EXPECT_EQ(elementText(dom, "segment-name"), v.name);
    EXPECT_EQ(elementText(dom, "frame"), std::to_string(v.frame));
    EXPECT_EQ(elementText(dom, "wrapped"), v.wrapped);
    // What the page shows against the check line of that segment and frame.
    const std::string check =
        checkValues(checks[static_cast<std::size_t>(v.segment * 3 + v.frame)]);
    const std::string shownValues =
        elementText(dom, "position") + " " + elementText(dom, "rotation");
    EXPECT_EQ(shownValues, check) << v.segment << "/" << v.frame;
    shown.insert(shownValues);
    // The segment list and the warnings of the run.
    for (const char* name :
         {"0 Hips&lt;/script&gt;\"", "1 \xc3\x89paule", "2 segment 2 (out of step)"})
      EXPECT_NE(dom.find(std::string(">") + name + "<"), std::string::npos) << name;
    EXPECT_NE(dom.find("<li>value out of the 16-bit range, stored wrapped, at segment 0, frame 1"),
              std::string::npos);
    EXPECT_NE(dom.find("<li>blocks out of step: segment 2 (line 17)"), std::string::npos);
  }
  EXPECT_EQ(shown.size(), 3u) << "every view showed other values";
}

// A BVH capture's page: its joints as segments, its bones drawn from each
// joint to its parent, without a script error.
TEST(Preview, BvhSkeletonInAHeadlessBrowser) {
  REQUIRE_BROWSER();
  ScratchDir dir;
  dir.write("arm.bvh",
            "HIERARCHY\nROOT Hips\n{\n OFFSET 0 0 0\n CHANNELS 6 Xposition Yposition Zposition "
            "Zrotation Xrotation Yrotation\n JOINT Arm\n {\n  OFFSET 10 0 0\n  CHANNELS 3 "
            "Zrotation Xrotation Yrotation\n  End Site\n  {\n   OFFSET 5 0 0\n  }\n }\n}\n"
            "MOTION\nFrames: 2\nFrame Time: 0.033333\n1 2 3 0 0 0 0 0 0\n0 0 0 90 0 0 90 0 0\n");
  const RunResult r = runBvafix(dir, {"-q", "--preview", "page.html", "arm.bvh"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(dir.read("page.html").find(",parents:[-1,0],"), std::string::npos);
  const std::vector<std::string> checks = linesOf(dir.read("mydat.c"));
  ASSERT_EQ(checks.size(), 4u);
  const std::string dom =
      renderedDom("file://" + (dir / "page.html").string() + "#segment=1&frame=1");
  ASSERT_NE(dom.find("data-ready=\"yes\""), std::string::npos) << "the page did not start";
  EXPECT_EQ(elementText(dom, "errors"), "") << "JavaScript errors";
  EXPECT_EQ(elementText(dom, "summary"),
            "2 segments, 2 frames, 30.000 frames per second (frame time 0.033333 s)");
  EXPECT_EQ(elementText(dom, "segment-name"), "Arm");
  EXPECT_EQ(elementText(dom, "position") + " " + elementText(dom, "rotation"),
            checkValues(checks[3]));
}

// A page of a real capture with its own channels (--local, and --segments
// that compose chains) draws the figure: the picked joint's place in the
// scene is where the world form puts it. A Z-up capture (--up z) stands on
// the floor: its Z is the page's Y.
TEST(Preview, LocalFigureOfARealCapture) {
  REQUIRE_BROWSER();
  REQUIRE_REAL_CAPTURE("01_01.bvh");
  const std::string capture = std::string(kRealCaptures) + "01_01.bvh";
  ScratchDir dir;
  ASSERT_EQ(runBvafix(dir, {"-q", "--fps", "10", "--segments", "Hips,Head", capture}).status, 0);
  const std::vector<std::string> world = linesOf(dir.read("mydat.c"));
  const RunResult r = runBvafix(dir, {"-q", "--local", "--fps", "10", "--segments", "Hips,Head",
                                      "--up", "z", "--preview", "page.html", capture});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::size_t frames = world.size() / 2;
  const std::size_t frame = frames / 2;
  const std::string dom = renderedDom("file://" + (dir / "page.html").string() +
                                      "#segment=1&frame=" + std::to_string(frame));
  ASSERT_NE(dom.find("data-ready=\"yes\""), std::string::npos) << "the page did not start";
  EXPECT_EQ(elementText(dom, "errors"), "") << "JavaScript errors";
  double x = 0, y = 0, z = 0, ex = 0, ey = 0, ez = 0;
  ASSERT_EQ(std::sscanf(elementText(dom, "world").c_str(), "%lf %lf %lf", &x, &y, &z), 3);
  ASSERT_EQ(std::sscanf(world[frames + frame].c_str(), "{%lf %lf %lf", &ex, &ey, &ez), 3);
  // Turned Z up: (x, y, z) is drawn at (x, z, -y).
  EXPECT_NEAR(x, ex, 0.15);
  EXPECT_NEAR(y, ez, 0.15);
  EXPECT_NEAR(z, -ey, 0.15);
}

// The page turns stored values back into source units as the check lines do,
// for every 16-bit value, at the default scale and at others: one whose
// float is no short decimal, and a power of two, where the sixth decimal
// meets exact ties.
TEST(Preview, EveryValueShownAsTheCheckLinesPrintIt) {
  REQUIRE_BROWSER();
  ScratchDir dir;
  dir.write("in.bva", kCapture);
  for (const char* scale : {"60", "0.3", "128"}) {
    ASSERT_EQ(
        runBvafix(dir, {"-q", "--translation-scale", scale, "--preview", "page.html", "in.bva"})
            .status,
        0);
    const std::string dom = renderedDom("file://" + (dir / "page.html").string() + "#formats");
    const std::string listed = elementText(dom, "formats");
    const double n = std::strtof(scale, nullptr);
    std::string expected;
    char line[64];
    for (int v = -32768; v <= 32767; ++v) {
      std::snprintf(line, sizeof line, "%d %f %f\n", v, v / n, v * 0.087890625);
      expected += line;
    }
    expected.pop_back();
    ASSERT_EQ(listed.size(), expected.size()) << scale;
    EXPECT_TRUE(listed == expected) << scale;
  }
}

// A capture whose table would make the page larger than 16 MB is sampled:
// the page stays under the bound, and the run's memory stays flat.
TEST(Preview, SizeBoundAndFlatMemory) {
  ScratchDir dir;
  {
    std::string capture;
    for (int s = 0; s < 20; ++s) {
      std::vector<std::string> lines;
      for (int f = 0; f < 30000; ++f)
        lines.push_back(std::to_string(f % 500) + ".25 -35.38 " + std::to_string(s) +
                        ".5 149.50 -72.15 137.37");
      capture += block("Bone" + std::to_string(s), "Frames: 30000", lines);
    }
    dir.write("big.bva", capture);
  }
  const RunResult r = runBvafix(dir, {"-q", "--preview", "page.html", "big.bva"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto size = fs::file_size(dir / "page.html");
  EXPECT_LE(size, 16'000'000u);
  EXPECT_GT(size, 8'000'000u) << "the page uses its room";
  const std::string page = dir.read("page.html");
  EXPECT_NE(page.find("frames:30000,step:2,shown:15000,"), std::string::npos);
#ifndef BVAFIX_SANITIZED
  EXPECT_LT(r.maxRssKb, 8 * 1024);
#endif
}

// A run that fails leaves no page, and no page may replace the input or an
// output.
TEST(Preview, FailedAndRefusedRuns) {
  ScratchDir dir;
  dir.write("in.bva", kCapture);
  dir.write("cut.bva", block("A", "Frames: 3", {"1 2 3 4 5 6"}));
  RunResult r = runBvafix(dir, {"-q", "--preview", "page.html", "cut.bva"});
  EXPECT_EQ(r.status, 1);
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename().string().find("page"), std::string::npos)
        << entry.path().filename();

  for (const char* target : {"in.bva", "motion.h", "./mydat.c"}) {
    dir.write("motion.h", "previous");
    r = runBvafix(dir, {"--preview", target, "in.bva"});
    EXPECT_EQ(r.status, 1) << target;
    EXPECT_EQ(r.out.substr(0, 20 + std::string(target).size()),
              "ERROR: the preview " + std::string(target) + " ")
        << r.out;
    EXPECT_EQ(dir.read("in.bva"), kCapture);
    EXPECT_EQ(dir.read("motion.h"), "previous");
  }
}

}  // namespace
}  // namespace bvafix::testing
