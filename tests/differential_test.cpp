// Random captures, whole and damaged, through the built program and through
// the plain model of the conversion: every byte of every output must agree.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "reference_convert.h"
#include "run_util.h"

namespace bvafix::testing {
namespace {

// Builds random BVA text from a seeded std::mt19937, so each seed yields the same run of captures
// every time. Each make() call continues from where the generator stopped.
class CaptureMaker {
 public:
  explicit CaptureMaker(unsigned seed) : rng_(seed) {}

  std::string make() {
    std::string text;
    // Zero to four segments and zero to five frames, so empty captures and empty blocks both
    // occur.
    const int segments = pick(5);
    const int frames = pick(6);
    for (int s = 0; s < segments; ++s) {
      // One segment header in twelve is lowercase and carries another name.
      text += pick(12) == 0 ? "segment: lower\n" : "Segment: Bone" + std::to_string(s) + "\n";
      const int count = pick(6) == 0 ? pick(8) : frames;  // sometimes a block of another length
      const char* const frameLines[] = {"Frames: ", "Frames:   ", "Frames:", "Frames:\t",
                                        "NumFrames: "};
      // Five spellings of the frame-count line, one of them with a different key.
      text += frameLines[pick(5)] + std::to_string(count) + "\n";
      // "none" gives a frame time that is not a number.
      const char* const frameTimes[] = {"0.033333", "0.008333", "0.0416667", "0.01", "none"};
      text += std::string("Frame Time: ") + frameTimes[pick(5)] +
              "\nXTRAN YTRAN ZTRAN XROT YROT ZROT\nINCHES DEGREES\n";
      for (int f = 0; f < count; ++f) text += dataLine() + "\n";
    }
    damage(text);
    return text;
  }

 private:
  // Returns 0 to n - 1; n must be positive, because an n of 0 would divide by zero.
  int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }

  std::string number() {
    // Fourteen cases; the last three go to the default, so two-decimal values from -200 to 199 are
    // the most common.
    switch (pick(14)) {
      case 0:
        return "-" + std::to_string(pick(1000)) + "." + std::to_string(pick(100));
      case 1:
        return std::to_string(pick(100000)) + ".0";
      case 2:
        return "0.35";
      case 3:
        // Cases 3 to 6 repeat the malformed forms of the DataLines test.
        return "14.78-164.35";
      case 4:
        return "1.2.3";
      case 5:
        return "-.5";
      case 6:
        return "--";
      case 7:
        // From one nine up to thirty nines before the point, far past the 16-bit range.
        return std::string(1 + pick(30), '9') + "." + std::to_string(pick(1000));
      case 8:
        // Up to thirty-nine zeros after the point before the 7.
        return "0." + std::string(pick(40), '0') + "7";
      case 9:
        return "1e5";
      case 10:
        // Six-digit fractions, from 100000 to 999999.
        return std::to_string(pick(2000) - 1000) + "." + std::to_string(100000 + pick(900000));
      default:
        return std::to_string(pick(400) - 200) + "." + std::to_string(10 + pick(90));
    }
  }

  std::string dataLine() {
    std::string line;
    // One line in five has zero to nine values; the rest have nine, more than the six that are
    // kept.
    const int count = pick(5) == 0 ? pick(10) : 9;
    for (int k = 0; k < count; ++k) {
      if (k > 0) line += pick(3) == 0 ? "\t" : " ";
      line += number();
    }
    return line;
  }

  void damage(std::string& text) {
    const auto at = [&] {
      // A position inside the text, or 0 when the text is empty. It never equals text.size(), so a
      // cut always removes at least one byte.
      return text.empty() ? 0 : static_cast<std::size_t>(pick(static_cast<int>(text.size())));
    };
    // Four draws in ten leave the text whole. The others cut it once, insert one run or byte, or
    // switch it to CRLF line ends throughout.
    switch (pick(10)) {
      case 0:
        text.resize(at());
        break;  // cut short
      case 1:
        // Three hundred sevens make one line far longer than any other.
        text.insert(at(), std::string(300, '7'));
        break;  // a long line
      case 2:
        text.insert(at(), 1, '\0');
        break;
      case 3:
        text.insert(at(), 1, '\x1a');
        break;
      case 4:
        text.insert(at(), 1, '\r');
        break;
      case 5: {  // CRLF throughout
        std::string crlf;
        for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        text = crlf;
        break;
      }
      default:
        break;
    }
  }

  std::mt19937 rng_;
};

TEST(Differential, ProgramMatchesThePlainModel) {
  CaptureMaker maker(2026);
  ScratchDir dir;
  // Tallies runs by the model's status, which serves as the index.
  int outcomes[4] = {};
  for (int i = 0; i < 400; ++i) {
    const std::string input = maker.make();
    const RunResult r = convert(dir, input);
    // The model is given the same file name because the name appears in the messages.
    const Outcome expected = referenceConvert(input, "in.bva");
    ASSERT_EQ(r.status, expected.status) << "capture " << i;
    ASSERT_EQ(r.out, expected.console) << "capture " << i;
    // Standard error is compared only after withoutNotes.
    ASSERT_EQ(withoutNotes(r.err), expected.errors) << "capture " << i;
    ASSERT_EQ(dir.read("motion.h"), expected.motion) << "capture " << i;
    ASSERT_EQ(dir.read("mydat.c"), expected.check) << "capture " << i;
    ++outcomes[expected.status];
  }
  // The captures reach every ending: success, an early end, an overflow.
  EXPECT_GT(outcomes[0], 20);
  EXPECT_GT(outcomes[1], 20);
  // Overflow endings come from the generator's large values.
  EXPECT_GT(outcomes[3], 20);
}

// The same with the capture fitted: --round, --fps and --segments, each or
// together, against the model that fits the plainest way.
TEST(Differential, FittedRunsMatchTheModel) {
  CaptureMaker maker(2027);
  // Options come from a generator of their own, so the captures depend only on seed 2027.
  std::mt19937 rng(7);
  const auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  ScratchDir dir;
  int outcomes[4] = {};
  for (int i = 0; i < 400; ++i) {
    const std::string input = maker.make();
    ModelOptions options;
    std::vector<std::string> args;
    if (pick(2) == 0) {
      options.round = true;
      args.push_back("--round");
    }
    if (pick(2) == 0) {
      const char* const rates[] = {"30", "24", "60", "7.5", "120", "1000", "0.5"};
      const char* rate = rates[pick(7)];
      // The model takes the rate from strtod of the same string the program is given.
      options.fps = std::strtod(rate, nullptr);
      args.insert(args.end(), {"--fps", rate});
    }
    if (pick(3) == 0) {
      std::string list;
      options.segments.emplace();
      // Each of Bone0 to Bone4 is kept with even odds, in order, joined by commas.
      for (int b = 0; b < 5; ++b) {
        if (pick(2) == 0) continue;
        options.segments->push_back("Bone" + std::to_string(b));
        list += (list.empty() ? "" : ",") + options.segments->back();
      }
      // An empty draw falls back to Bone0, so the list is never empty.
      if (list.empty()) {
        options.segments->push_back("Bone0");
        list = "Bone0";
      }
      args.insert(args.end(), {"--segments", list});
    }
    dir.write("in.bva", input);
    // A marker that shows whether a refused run left motion.h untouched.
    dir.write("motion.h", "previous");
    args.push_back("in.bva");
    const RunResult r = runBvafix(dir, args);
    const Outcome expected = referenceConvert(input, "in.bva", options);
    std::string what = "capture " + std::to_string(i) + ":";
    for (const std::string& a : args) what += " " + a;
    ASSERT_EQ(r.status, expected.status) << what << "\n" << r.out << r.err;
    ASSERT_EQ(r.out, expected.console) << what;
    // A status 2 refusal, or an fps run that stops on the "gives no" error, must leave the marker
    // in place. Errors and mydat.c are not compared in that case.
    if (expected.status == 2 || (options.fps && r.out.starts_with("ERROR: in.bva gives no"))) {
      // Refused before anything was touched.
      ASSERT_EQ(dir.read("motion.h"), "previous") << what;
    } else {
      ASSERT_EQ(withoutNotes(r.err), expected.errors) << what;
      ASSERT_EQ(dir.read("motion.h"), expected.motion) << what;
      ASSERT_EQ(dir.read("mydat.c"), expected.check) << what;
    }
    ++outcomes[expected.status];
  }
  EXPECT_GT(outcomes[0], 20);
  EXPECT_GT(outcomes[1], 20);
  // The fitted runs must also reach status 2 more than five times.
  EXPECT_GT(outcomes[2], 5);
  EXPECT_GT(outcomes[3], 10);
}

// The conversion on two threads, with input blocks from one byte up, so
// that block ends fall inside numbers, lines and CRLF pairs: the same as the
// model, every byte.
TEST(Differential, TwoThreadsMatchThePlainModel) {
  CaptureMaker maker(2028);
  ScratchDir dir;
  // Block sizes from one byte up; i % 8 gives each size 30 of the 240 captures.
  const char* const blocks[] = {"1", "2", "3", "5", "7", "16", "64", "4096"};
  for (int i = 0; i < 240; ++i) {
    const std::string input = maker.make();
    const std::string block = blocks[i % std::size(blocks)];
    dir.write("in.bva", input);
    // Two threads read the input in blocks of the chosen size.
    const RunResult r = runBvafix(dir, {"--threads", "2", "--read-block", block, "in.bva"});
    const Outcome expected = referenceConvert(input, "in.bva");
    const std::string what = "capture " + std::to_string(i) + ", blocks of " + block;
    ASSERT_EQ(r.status, expected.status) << what;
    ASSERT_EQ(r.out, expected.console) << what;
    ASSERT_EQ(withoutNotes(r.err), expected.errors) << what;
    ASSERT_EQ(dir.read("motion.h"), expected.motion) << what;
    ASSERT_EQ(dir.read("mydat.c"), expected.check) << what;
  }
}

// A capture that ends at each block boundary in turn (CRLF line ends, so
// some ends fall between CR and LF), and the module, the report and the
// page on two threads, all as one thread makes them.
TEST(Differential, TwoThreadsEndingAtEveryBlock) {
  // Three segments that say Frames: 4 and use CRLF ends.
  std::string capture;
  for (int s = 0; s < 3; ++s) {
    capture += "Segment: S" + std::to_string(s) +
               "\r\nFrames: 4\r\nFrame Time: 0.05\r\nXTRAN YTRAN ZTRAN XROT YROT ZROT\r\n"
               "INCHES DEGREES\r\n";
    // The middle segment has a fifth data line, which the conversion reads as the next header.
    for (int f = 0; f < (s == 1 ? 5 : 4); ++f)  // the middle block out of step
      capture += std::to_string(s) + ".5 -" + std::to_string(f) + ".25 600 1 2 3\r\n";
  }
  ScratchDir dir;
  constexpr std::size_t kBlock = 9;
  // Cuts at every multiple of kBlock up to the capture's length, starting with the empty file.
  for (std::size_t cut = 0; cut <= capture.size(); cut += kBlock) {
    const std::string input = capture.substr(0, cut);
    dir.write("in.bva", input);
    const RunResult r =
        runBvafix(dir, {"--threads", "2", "--read-block", std::to_string(kBlock), "in.bva"});
    const Outcome expected = referenceConvert(input, "in.bva");
    ASSERT_EQ(r.status, expected.status) << cut;
    ASSERT_EQ(r.out, expected.console) << cut;
    ASSERT_EQ(withoutNotes(r.err), expected.errors) << cut;
    ASSERT_EQ(dir.read("motion.h"), expected.motion) << cut;
    ASSERT_EQ(dir.read("mydat.c"), expected.check) << cut;
  }
  dir.write("in.bva", capture);
  // Module name, report and preview, so both runs write the four files listed below.
  const std::vector<std::string> module = {"-n",        "walk",      "--report",
                                           "--preview", "page.html", "in.bva"};
  std::vector<std::string> one = module, two = module;
  one.insert(one.begin(), {"--threads", "1"});
  // The two-thread run reads in blocks of three bytes.
  two.insert(two.begin(), {"--threads", "2", "--read-block", "3"});
  const RunResult a = runBvafix(dir, one);
  const std::string files[] = {"walk.c", "walk.h", "walk.check.txt", "page.html"};
  std::vector<std::string> serial;
  // The one-thread files are read before the second run overwrites the same names.
  for (const std::string& f : files) serial.push_back(dir.read(f));
  const RunResult b = runBvafix(dir, two);
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(b.status, a.status);
  EXPECT_EQ(b.out, a.out);
  EXPECT_EQ(b.err, a.err);
  for (std::size_t k = 0; k < std::size(files); ++k)
    EXPECT_EQ(dir.read(files[k]), serial[k]) << files[k];
}

}  // namespace
}  // namespace bvafix::testing
