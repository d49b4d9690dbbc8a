// The input, in process: read in place when it can be read twice, spooled
// (in TMPDIR) when it cannot.
#include "io/input.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "run_util.h"

namespace bvafix::testing {
namespace {

std::vector<std::string> piecesOf(LineReader& reader) {
  std::vector<std::string> pieces;
  while (reader.read() == LineReader::Result::line) pieces.emplace_back(reader.line());
  return pieces;
}

// Sets TMPDIR for one test and puts back what was there.
class TmpdirSetting {
 public:
  explicit TmpdirSetting(const std::string& value) {
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    setenv("TMPDIR", value.c_str(), 1);
  }
  ~TmpdirSetting() {
    if (old_)
      setenv("TMPDIR", old_->c_str(), 1);
    else
      unsetenv("TMPDIR");
  }

 private:
  std::optional<std::string> old_;
};

TEST(Input, RegularFileReadInPlaceTwice) {
  ScratchDir dir;
  dir.write("in.bva", "a\nb\n");
  Input input((dir / "in.bva").string());
  ASSERT_EQ(input.open(), std::nullopt);
  struct stat info {};
  ASSERT_EQ(stat((dir / "in.bva").c_str(), &info), 0);
  ASSERT_TRUE(input.identity().has_value());
  EXPECT_EQ(*input.identity(), (FileId{info.st_dev, info.st_ino}));
  LineReader first, second;
  input.readFirst(first);
  EXPECT_EQ(piecesOf(first), (std::vector<std::string>{"a\n", "b\n"}));
  ASSERT_EQ(input.reopen(second), std::nullopt);
  EXPECT_EQ(piecesOf(second), (std::vector<std::string>{"a\n", "b\n"}));

  Input missing((dir / "missing.bva").string());
  const std::optional<Failure> failure = missing.open();
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->kind, Failure::Kind::cantOpen);
  EXPECT_EQ(failure->error, ENOENT);
}

// A FIFO and a character device can be read once: both passes read a spool,
// and no output can be the input then.
TEST(Input, WhatCanBeReadOnceIsSpooled) {
  ScratchDir dir;
  TmpdirSetting tmpdir(dir.path().string());
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  std::thread writer([&] { writeFile(dir / "pipe", "x 1\ny 2\n"); });
  Input fifo((dir / "pipe").string());
  ASSERT_EQ(fifo.open(), std::nullopt);
  writer.join();
  EXPECT_FALSE(fifo.identity().has_value());
  LineReader first, second;
  fifo.readFirst(first);
  EXPECT_EQ(piecesOf(first), (std::vector<std::string>{"x 1\n", "y 2\n"}));
  ASSERT_EQ(fifo.reopen(second), std::nullopt);
  EXPECT_EQ(piecesOf(second), (std::vector<std::string>{"x 1\n", "y 2\n"}));

  Input device("/dev/null");
  ASSERT_EQ(device.open(), std::nullopt);
  EXPECT_FALSE(device.identity().has_value());
  device.readFirst(first);
  EXPECT_TRUE(piecesOf(first).empty());
}

// The spool lives where TMPDIR says: there is no room for it where TMPDIR
// names a folder that is not there.
TEST(Input, SpoolInTmpdir) {
  ScratchDir dir;
  TmpdirSetting tmpdir((dir / "missing").string());
  Input device("/dev/null");
  const std::optional<Failure> failure = device.open();
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->kind, Failure::Kind::cantRead);
  EXPECT_EQ(failure->error, ENOENT);
  EXPECT_EQ(failure->detail, "cannot keep a copy of the input");
}

// A UTF-8 byte order mark before a capture, as some editors and exporters
// write one, is no part of it: BVA and BVH, in a file or through a pipe,
// convert as they do without it, every segment kept.
TEST(Input, ByteOrderMarkSkipped) {
  ScratchDir dir;
  const std::string bva = readFile(std::string(EXAMPLES_DIR) + "/walk.bva");
  const std::string bvh =
      "HIERARCHY\nROOT Hips\n{\nOFFSET 0 0 0\nCHANNELS 6 Xposition Yposition Zposition "
      "Zrotation Xrotation Yrotation\nEnd Site\n{\nOFFSET 0 1 0\n}\n}\nMOTION\nFrames: 2\n"
      "Frame Time: 0.5\n1 2 3 4 5 6\n7 8 9 10 11 12\n";
  for (const auto& [name, text] : {std::pair{"in.bva", bva}, std::pair{"in.bvh", bvh}}) {
    dir.write(name, text);
    const RunResult plain = runBvafix(dir, {name});
    ASSERT_EQ(plain.status, 0) << name << plain.err;
    const std::string motion = dir.read("motion.h"), check = dir.read("mydat.c");
    dir.write(name, "\xef\xbb\xbf" + text);
    for (const bool piped : {false, true}) {
      Streams streams;
      if (piped) streams.in = (dir / name).string();
      const RunResult marked = runBvafix(dir, {piped ? "-" : name}, streams);
      EXPECT_EQ(marked.status, 0) << name << marked.err;
      EXPECT_EQ(marked.out, plain.out) << name;
      EXPECT_EQ(dir.read("motion.h"), motion) << name << (piped ? " piped" : "");
      EXPECT_EQ(dir.read("mydat.c"), check) << name << (piped ? " piped" : "");
    }
  }
}

}  // namespace
}  // namespace bvafix::testing
