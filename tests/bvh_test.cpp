// BVH input end to end: poses worked out on paper, each malformed file as a
// row of one table, and the same table from a file however its white space
// and line ends fall.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "run_util.h"

namespace bvafix::testing {
namespace {

// A two-joint arm: Hips at the root with all six channels, Arm 10 units
// along X with rotations in ZXY order.
std::string arm(const std::vector<std::string>& frames) {
  std::string text =
      "HIERARCHY\nROOT Hips\n{\n  OFFSET 0 0 0\n"
      "  CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n"
      "  JOINT Arm\n  {\n    OFFSET 10 0 0\n    CHANNELS 3 Zrotation Xrotation Yrotation\n"
      "    End Site\n    {\n      OFFSET 5 0 0\n    }\n  }\n}\nMOTION\nFrames: " +
      std::to_string(frames.size()) + "\nFrame Time: 0.033333\n";
  for (const std::string& f : frames) text += f + "\n";
  return text;
}

std::vector<std::string> tableLines(const std::string& motion) {
  std::vector<std::string> lines;
  for (const std::string& line : linesOf(motion))
    if (line.starts_with("{") && line != "{") lines.push_back(line);
  return lines;
}

// World poses worked out on paper.
TEST(Bvh, WorldPosesOnPaper) {
  ScratchDir dir;
  dir.write("arm.bvh", arm({"1 2 3 0 0 0 0 0 0", "0 0 0 90 0 0 90 0 0", "0 0 0 0 90 0 0 0 0",
                            "5 0 0 0 0 0 0 0 -45"}));
  const RunResult r = runBvafix(dir, {"arm.bvh"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "tmp1 4\ntotalFrames 4\nsegs 2 frames 4Done\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(
      tableLines(dir.read("motion.h")),
      (std::vector<std::string>{// Hips: the root's translation alone, then its rotations.
                                "{60,\t120,\t180,\t0,\t0,\t0},", "{0,\t0,\t0,\t0,\t0,\t1024},",
                                "{0,\t0,\t0,\t1024,\t0,\t0},", "{300,\t0,\t0,\t0,\t0,\t0},",
                                // Arm: 10 along X from the Hips, turned with them; its own Z
                                // turn adds to the Hips' (180 degrees is 2048); X 90 leaves
                                // it on X; its own Y -45 after the Hips moved 5 along X.
                                "{660,\t120,\t180,\t0,\t0,\t0},", "{0,\t600,\t0,\t0,\t0,\t2048},",
                                "{600,\t0,\t0,\t1024,\t0,\t0},", "{900,\t0,\t0,\t0,\t-512,\t0},"}));
}

// --local: each joint's own channels; a joint without position channels has
// its OFFSET.
TEST(Bvh, LocalChannels) {
  ScratchDir dir;
  dir.write("arm.bvh", arm({"1 2 3 10 20 30 40 50 60"}));
  const RunResult r = runBvafix(dir, {"-q", "--local", "-n", "arm", "arm.bvh"});
  ASSERT_EQ(r.status, 0) << r.err;
  // X, Y, Z rotation by name: Zrotation 10 is the last column.
  const std::vector<std::string> lines = tableLines(dir.read("arm.c"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "{60,\t120,\t180,\t227,\t341,\t113},");
  EXPECT_EQ(lines[1], "{600,\t0,\t0,\t568,\t682,\t455},");
  const std::string h = dir.read("arm.h");
  EXPECT_NE(h.find("extern const int16_t arm_parents[ARM_SEGMENTS];"), std::string::npos);
  EXPECT_NE(h.find("extern const char *const arm_rotation_orders[ARM_SEGMENTS];"),
            std::string::npos);
  const std::string c = dir.read("arm.c");
  EXPECT_NE(c.find("const int16_t arm_parents[ARM_SEGMENTS] = {-1, 0};"), std::string::npos);
  EXPECT_NE(c.find("const char *const arm_rotation_orders[ARM_SEGMENTS] = {\"ZXY\", \"ZXY\"};"),
            std::string::npos);
  EXPECT_NE(h.find("#define ARM_FRAME_TIME_US 33333"), std::string::npos);
  EXPECT_EQ(std::system(("cd '" + dir.path().string() +
                         "' && '" C_COMPILER
                         "' -std=c99 -Wall -Wextra -pedantic -Werror -c arm.c -o arm.o")
                            .c_str()),
            0);
}

// CRLF line ends, tabs, several values per line and lines broken anywhere in
// the MOTION section give the same table as the clean file.
TEST(Bvh, WhiteSpaceOfAnyKind) {
  const std::string clean = arm({"1 2 3 4 5 6 7 8 9", "-1.5 2.25 0 30 -45 60 1e1 2E-1 +3"});
  std::string crlf;
  for (const char c : clean) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  std::string tabs = clean;
  for (char& c : tabs)
    if (c == ' ') c = '\t';
  std::string broken = clean.substr(0, clean.find("1 2 3")) +
                       "1 2\n3 4 5 6 7 8 9 -1.5\n2.25 0\n\n30 -45 60 1e1 2E-1 +3";
  ScratchDir dir;
  dir.write("in.bvh", clean);
  ASSERT_EQ(runBvafix(dir, {"in.bvh"}).status, 0);
  const std::string motion = dir.read("motion.h"), check = dir.read("mydat.c");
  for (const std::string& variant : {crlf, tabs, broken}) {
    dir.write("in.bvh", variant);
    const RunResult r = runBvafix(dir, {"in.bvh"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.read("motion.h"), motion);
    EXPECT_EQ(dir.read("mydat.c"), check);
  }
}

// A joint name is the rest of its line, spaces inside kept (one exporter
// writes "JOINT upper arm.L"), white space at its end and a brace on the
// same line not.
TEST(Bvh, JointNamesWithSpaces) {
  const std::pair<std::string, std::string> cases[] = {
      {"ROOT upper arm.L\n{\n", "upper arm.L"},
      {"ROOT upper  arm.L \t\r\n{\n", "upper  arm.L"},
      {"ROOT Left Hand {\n", "Left Hand"},
      {"ROOT Hips\n{\n", "Hips"},
  };
  for (const auto& [head, name] : cases) {
    ScratchDir dir;
    dir.write("in.bvh", "HIERARCHY\n" + head +
                            "OFFSET 0 0 0\nCHANNELS 3 Xposition Yposition Zposition\nEnd "
                            "Site\n{\nOFFSET 0 1 0\n}\n}\nMOTION\nFrames: 1\nFrame Time: "
                            "0.5\n1 2 3\n");
    const RunResult r = runBvafix(dir, {"-q", "-n", "m", "in.bvh"});
    ASSERT_EQ(r.status, 0) << head << r.err;
    EXPECT_NE(dir.read("m.c").find("\n    \"" + name + "\"\n};"), std::string::npos)
        << head << dir.read("m.c");
  }
}

// Every malformed file: an ERROR line, status 1, the line and what was
// expected, and nothing replaced.
TEST(Bvh, MalformedFiles) {
  const std::string good = arm({"0 0 0 0 0 0 0 0 0"});
  const auto with = [&good](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const std::pair<std::string, std::string> cases[] = {
      {with("  }\n}\n", "  }\n"),
       "in.bvh:15: error: expected JOINT, End Site or '}', found 'MOTION'"},
      {with("    OFFSET 10 0 0\n", ""), "in.bvh:8: error: expected OFFSET, found 'CHANNELS'"},
      {with("    CHANNELS 3 Zrotation Xrotation Yrotation\n", ""),
       "in.bvh:9: error: expected CHANNELS, found 'End'"},
      {with("Xrotation Yrotation\n    End", "Xrotation Wrotation\n    End"),
       "in.bvh:9: error: expected a channel name (Xposition ... Zrotation), found 'Wrotation'"},
      {with("CHANNELS 3 Zrotation", "CHANNELS 4 Zrotation"),
       "in.bvh:9: error: CHANNELS 4 names 3 channels"},
      {with("0 0 0 0 0 0 0 0 0\n", "0 0 0 0 0 0 0 0\n"),
       "in.bvh:19: error: expected 9 values (Frames: 1 times 9 channels), found 8"},
      {with("0 0 0 0 0 0 0 0 0\n", "0 0 0 0 x 0 0 0 0\n"),
       "in.bvh:19: error: expected a number, found 'x'"},
      // A value is the whole word between white space; a double's range
      // ends a number too, before anything is written.
      {with("0 0 0 0 0 0 0 0 0\n", "0 0 0 0 0}\n0 0 0 0\n"),
       "in.bvh:19: error: expected a number, found '0}'"},
      {with("0 0 0 0 0 0 0 0 0\n", "0 0 +-5 0 0 0 0 0 0\n"),
       "in.bvh:19: error: expected a number, found '+-5'"},
      {with("0 0 0 0 0 0 0 0 0\n", "0 0 0 0\n1e999 0 0 0 0\n"),
       "in.bvh:20: error: expected a number, found '1e999'"},
      {with("0 0 0 0 0 0 0 0 0\n", "0 0 0 0 0 0 0 0 0 1 x\n"),
       "in.bvh:19: error: expected a number, found 'x'"},
      {with("Frames: 1", "Frames: 40000"),
       "in.bvh:17: error: Frames: 40000 is more than 32767: the table's counts are 16-bit"},
      {with("OFFSET 10 0 0", "OFFSET 10 zero 0"),
       "in.bvh:8: error: expected a number of the OFFSET, found 'zero'"},
      {"HIERARCHY\nMOTION\n", "in.bvh:2: error: expected ROOT, found 'MOTION'"},
      {with("CHANNELS 3 Zrotation Xrotation Yrotation", "CHANNELS 3 Zrotation Xrotation Zrotation"),
       "in.bvh:9: error: the joint 'Arm' names Zrotation twice in its CHANNELS"},
  };
  for (const auto& [text, message] : cases) {
    ScratchDir dir;
    dir.write("in.bvh", text);
    dir.write("motion.h", "previous");
    const RunResult r = runBvafix(dir, {"in.bvh"});
    EXPECT_EQ(r.status, 1) << message;
    EXPECT_EQ(r.out, "ERROR: malformed BVH file in.bvh\n") << message;
    EXPECT_EQ(r.err, "bvafix: " + message + "\n");
    EXPECT_EQ(dir.read("motion.h"), "previous") << message;
  }
  // Values after the last frame: a warning, and the frames converted.
  ScratchDir dir;
  dir.write("in.bvh", good + "1 2 3\n");
  const RunResult r = runBvafix(dir, {"in.bvh"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "bvafix: in.bvh:20: warning: 3 values after the last frame, from line 20 on: they are "
            "not converted\n");
}

// A Ctrl-Z ends the input, as in a DOS text file and a BVA capture: one
// after the last frame (on its line or the next) converts as without it.
TEST(Bvh, CtrlZEndsTheInput) {
  const std::string good = arm({"1 2 3 4 5 6 7 8 9", "9 8 7 6 5 4 3 2 1"});
  ScratchDir dir;
  dir.write("in.bvh", good);
  ASSERT_EQ(runBvafix(dir, {"in.bvh"}).status, 0);
  const std::string motion = dir.read("motion.h");
  for (const std::string& end :
       {std::string("\x1a"), std::string("\x1a\n"), std::string("\x1agarbage 1 2\n")}) {
    for (const bool onLine : {false, true}) {
      std::string text = good + end;
      if (onLine) text = good.substr(0, good.size() - 1) + end;  // right after the last value
      dir.write("in.bvh", text);
      const RunResult r = runBvafix(dir, {"in.bvh"});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(dir.read("motion.h"), motion);
    }
  }
}

// Files made to exhaust the reader: nesting as deep as the joint limit
// allows, a header that promises more values than the file holds, names and
// words of any length. Each is read in bounded memory, and converts or
// fails as malformed.
TEST(Bvh, HostileFiles) {
  ScratchDir dir;
  // 25,000 joints, each inside the one before: a valid file of 1 MB.
  std::string deep = "HIERARCHY\nROOT J0\n{\nOFFSET 0 0 0\nCHANNELS 1 Xposition\n";
  for (int j = 1; j < 25'000; ++j)
    deep += "JOINT J" + std::to_string(j) + "\n{\nOFFSET 0 0.001 0\nCHANNELS 0\n";
  deep += "End Site\n{\nOFFSET 0 1 0\n}\n" + std::string(25'000, '}') +
          "\nMOTION\nFrames: 1\nFrame Time: 0.1\n7\n";
  dir.write("deep.bvh", deep);
  RunResult r = runBvafix(dir, {"-q", "--segments", "J0,J24999", "deep.bvh"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = tableLines(dir.read("motion.h"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "{420,\t0,\t0,\t0,\t0,\t0},");
  EXPECT_EQ(lines[1].rfind("{420,\t1499", 0), 0u) << "24.999 units above the root: " << lines[1];

  // 4,000 joints of one channel and 32767 frames promised, 300 KB given.
  std::string promise = "HIERARCHY\nROOT R\n{\nOFFSET 0 0 0\nCHANNELS 1 Xposition\n";
  for (int j = 1; j < 4000; ++j)
    promise += "JOINT J" + std::to_string(j) + "\n{\nOFFSET 0 0 0\nCHANNELS 1 Xrotation\n}\n";
  promise += "}\nMOTION\nFrames: 32767\nFrame Time: 0.1\n";
  for (int j = 0; j < 4000; ++j) promise += "1 ";
  dir.write("promise.bvh", promise);
  r = runBvafix(dir, {"-q", "promise.bvh"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("error: expected 131068000 values (Frames: 32767 times 4000 channels), "
                       "found 4000"),
            std::string::npos)
      << r.err;
  EXPECT_LT(r.maxRssKb, 64 * 1024) << "memory follows the values read, not the header";

  // A joint name of 20 MB, and one just too long to be a name.
  const std::string head = "HIERARCHY\nROOT ";
  const std::string rest = "\n{\nOFFSET 0 0 0\nCHANNELS 0\n}\nMOTION\nFrames: 0\nFrame Time: 1\n";
  dir.write("huge.bvh", head + std::string(20'000'000, 'n') + rest);
  r = runBvafix(dir, {"-q", "huge.bvh"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("huge.bvh:2: error: the joint name 'nnnn"), std::string::npos) << r.err;
  EXPECT_LT(r.maxRssKb, 64 * 1024);
  dir.write("long.bvh", head + std::string(256, 'n') + rest);
  r = runBvafix(dir, {"-q", "long.bvh"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("long.bvh:2: error: the joint name 'nnnn"), std::string::npos) << r.err;
  dir.write("fits.bvh", head + std::string(255, 'n') + rest);
  EXPECT_EQ(runBvafix(dir, {"-q", "fits.bvh"}).status, 0);
  // A value of 60 MB is no number.
  dir.write("word.bvh", arm({"0 0 " + std::string(60'000'000, '1') + " 0 0 0 0 0 0"}));
  r = runBvafix(dir, {"-q", "word.bvh"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("error: expected a number, found '1111"), std::string::npos) << r.err;
  EXPECT_LT(r.maxRssKb, 64 * 1024);
}

#ifndef BVAFIX_SANITIZED
// A table larger than the memory the run may have: an ERROR line and status
// 1, no crash, and no file left behind. (The sanitizers reserve more address
// space than the limit leaves.)
TEST(Bvh, OutOfMemory) {
  ScratchDir dir;
  std::string text = "HIERARCHY\nROOT R\n{\nOFFSET 0 0 0\nCHANNELS 1 Xposition\n";
  for (int j = 1; j < 1000; ++j)
    text += "JOINT J" + std::to_string(j) + "\n{\nOFFSET 0 0 0\nCHANNELS 1 Xrotation\n}\n";
  text += "}\nMOTION\nFrames: 12000\nFrame Time: 0.1\n";
  std::string frame;
  for (int j = 0; j < 1000; ++j) frame += "0 ";
  frame += "\n";
  for (int f = 0; f < 12000; ++f) text += frame;  // a table of 144 MB from 24 MB
  dir.write("big.bvh", text);
  const std::string command = "cd '" + dir.path().string() +
                              "' && ulimit -v 98304 && exec '" BVAFIX_EXE
                              "' -n big big.bvh >out.txt 2>err.txt";
  const int raw = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << raw;
  // The motion is read before any output is touched, or any line printed.
  EXPECT_EQ(dir.read("out.txt"), "ERROR: out of memory\n");
  EXPECT_EQ(dir.read("err.txt"), "bvafix: Cannot allocate memory\n");
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_TRUE(entry.path().extension() == ".txt" || entry.path().extension() == ".bvh")
        << entry.path();
}
#endif

// The rows of a check file: six values in source units each.
std::vector<std::array<double, 6>> checkRows(const std::string& text) {
  std::vector<std::array<double, 6>> rows;
  for (const std::string& line : linesOf(text)) {
    if (!line.starts_with("{")) continue;
    std::array<double, 6> row{};
    if (std::sscanf(line.c_str(), "{%lf %lf %lf %lf %lf %lf}", &row[0], &row[1], &row[2], &row[3],
                    &row[4], &row[5]) == 6)
      rows.push_back(row);
  }
  return rows;
}

// The C array `name` of a generated module, as its items' text.
std::vector<std::string> arrayItems(const std::string& module, const std::string& name) {
  const std::size_t open = module.find("{", module.find(name + "["));
  const std::size_t close = module.find("}", open);
  std::vector<std::string> items;
  std::string item;
  for (const char c : module.substr(open + 1, close - open - 1)) {
    if (c == ',') {
      items.push_back(item);
      item.clear();
    } else if (c != ' ' && c != '\n' && c != '"') {
      item.push_back(c);
    }
  }
  items.push_back(item);
  return items;
}

// R = R_a R_b R_c for the order "abc", angles by axis in degrees.
using Matrix3 = std::array<std::array<double, 3>, 3>;
Matrix3 rotation(const std::string& order, const double* byAxis) {
  Matrix3 m{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  for (const char c : order) {
    const int axis = c - 'X';
    const double r = byAxis[axis] * std::acos(-1.0) / 180;
    Matrix3 turn{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    const int a = (axis + 1) % 3, b = (axis + 2) % 3;
    turn[a][a] = std::cos(r);
    turn[a][b] = -std::sin(r);
    turn[b][a] = std::sin(r);
    turn[b][b] = std::cos(r);
    Matrix3 next{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) next[i][j] += m[i][k] * turn[k][j];
    m = next;
  }
  return m;
}

// --local --segments on a real capture (01_01, 31 joints): a forward
// pass over the kept joints alone, from the stored values, their parents and
// rotation orders, places each where the full skeleton's world form does,
// within the fixed point's steps.
TEST(Bvh, KeptChainsOfARealCapture) {
  REQUIRE_REAL_CAPTURE("01_01.bvh");
  const std::string capture = std::string(kRealCaptures) + "01_01.bvh";
  ScratchDir dir;
  ASSERT_EQ(runBvafix(dir, {"-q", "-n", "w", "--fps", "10", capture}).status, 0);
  const std::vector<std::string> names = arrayItems(dir.read("w.c"), "w_segment_names");
  const auto world = checkRows(dir.read("w.check.txt"));
  const std::vector<std::string> kept = {"Hips", "LeftFoot", "Head", "RightHand", "RThumb"};
  std::string list;
  for (const std::string& name : kept) list += (list.empty() ? "" : ",") + name;
  const RunResult r =
      runBvafix(dir, {"-q", "-n", "l", "--local", "--fps", "10", "--segments", list, capture});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string module = dir.read("l.c");
  const std::vector<std::string> parents = arrayItems(module, "l_parents");
  const std::vector<std::string> orders = arrayItems(module, "l_rotation_orders");
  const auto local = checkRows(dir.read("l.check.txt"));
  ASSERT_EQ(parents.size(), kept.size());
  const std::size_t frames = local.size() / kept.size();
  ASSERT_EQ(world.size(), frames * names.size());
  double worst = 0;
  for (std::size_t f = 0; f < frames; ++f) {
    std::vector<Matrix3> rotations(kept.size());
    std::vector<std::array<double, 3>> positions(kept.size());
    for (std::size_t s = 0; s < kept.size(); ++s) {
      const auto& row = local[s * frames + f];
      const int p = std::stoi(parents[s]);
      const Matrix3 own = rotation(orders[s], &row[3]);
      if (p < 0) {
        rotations[s] = own;
        positions[s] = {row[0], row[1], row[2]};
      } else {
        const Matrix3& up = rotations[static_cast<std::size_t>(p)];
        for (int i = 0; i < 3; ++i) {
          positions[s][i] = positions[static_cast<std::size_t>(p)][i] + up[i][0] * row[0] +
                            up[i][1] * row[1] + up[i][2] * row[2];
          for (int j = 0; j < 3; ++j)
            rotations[s][i][j] = up[i][0] * own[0][j] + up[i][1] * own[1][j] + up[i][2] * own[2][j];
        }
      }
      const std::size_t joint =
          static_cast<std::size_t>(std::find(names.begin(), names.end(), kept[s]) - names.begin());
      ASSERT_LT(joint, names.size()) << kept[s];
      const auto& expected = world[joint * frames + f];
      for (int i = 0; i < 3; ++i) worst = std::max(worst, std::fabs(positions[s][i] - expected[i]));
    }
  }
  EXPECT_LT(worst, 0.15) << "units, the largest distance of a kept joint from its world pose";
}

// A wrapped value is placed at the line its frame begins on, however the
// values before it were laid out.
TEST(Bvh, WrapWarningLine) {
  ScratchDir dir;
  dir.write("in.bvh", arm({"0 0 0 0 0 0 0 0 0", "1 2\n3 0 0 0 0 0 0", "600 0 0\n0 0 0 0 0 0"}));
  const RunResult r = runBvafix(dir, {"-q", "in.bvh"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "bvafix: in.bvh:22: warning: value out of the 16-bit range, stored wrapped, at "
            "segment 0, frame 2 (line 22), XTRAN; 2 values in all"
            " (a translation beyond 32767 steps: a smaller --translation-scale keeps it, and "
            "--in-place a "
            "root that travels)\n");
}

// The options of BVA work on BVH: joints chosen by name, frames by rate.
TEST(Bvh, Fitted) {
  ScratchDir dir;
  std::vector<std::string> frames;
  for (int f = 0; f < 8; ++f) frames.push_back(std::to_string(f) + " 0 0 0 0 0 0 0 0");
  std::string text = arm(frames);
  text.replace(text.find("0.033333"), 8, "0.0125");  // 80 frames per second
  dir.write("in.bvh", text);
  const RunResult r = runBvafix(dir, {"-q", "--segments", "Arm", "--fps", "20", "in.bvh"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Frames 0 and 4 of the Arm, 10 along X from the moving Hips.
  EXPECT_EQ(tableLines(dir.read("motion.h")),
            (std::vector<std::string>{"{600,\t0,\t0,\t0,\t0,\t0},", "{840,\t0,\t0,\t0,\t0,\t0},"}));
}

}  // namespace
}  // namespace bvafix::testing
