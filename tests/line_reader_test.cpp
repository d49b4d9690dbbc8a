#include "io/line_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "reference_reader.h"
#include "run_util.h"

namespace bvafix {
namespace {

using testing::ScratchDir;

// Every piece that a reader yields for `bytes`, as line() shows it; with
// `skipFor`, the lines without it are skipped before every read. `wide`:
// whether the reader may use the processor's 32-byte vectors.
std::vector<std::string> piecesOneWay(const std::string& bytes, char skipFor, bool wide) {
  ScratchDir dir;
  dir.write("in", bytes);
  LineReader reader;
  reader.useWideScan(wide);
  EXPECT_TRUE(reader.open((dir / "in").string()));
  std::vector<std::string> out;
  LineReader::Result r;
  for (;;) {
    if (skipFor != '\0') reader.skipLinesWithout(skipFor);
    if ((r = reader.read()) != LineReader::Result::line) break;
    out.emplace_back(reader.line());
  }
  EXPECT_EQ(r, LineReader::Result::end);
  EXPECT_EQ(reader.read(), LineReader::Result::end) << "the end is final";
  return out;
}

// The same, read both ways, which must agree.
std::vector<std::string> pieces(const std::string& bytes, char skipFor = '\0') {
  std::vector<std::string> wide = piecesOneWay(bytes, skipFor, true);
  EXPECT_EQ(wide, piecesOneWay(bytes, skipFor, false)) << "with and without the wide scan";
  return wide;
}

using Lines = std::vector<std::string>;

TEST(LineReader, SplitsAtLineFeeds) {
  EXPECT_EQ(pieces(""), Lines{});
  EXPECT_EQ(pieces("\n"), Lines{"\n"});
  EXPECT_EQ(pieces("a\nb\n"), (Lines{"a\n", "b\n"}));
  EXPECT_EQ(pieces("a\n\nlast"), (Lines{"a\n", "\n", "last"}));
}

TEST(LineReader, DropsEveryCarriageReturn) {
  EXPECT_EQ(pieces("a\r\nb\r\n"), (Lines{"a\n", "b\n"}));
  EXPECT_EQ(pieces("1\r2\r\r\n\r"), Lines{"12\n"});
  EXPECT_EQ(pieces("\r\r\r"), Lines{});
}

TEST(LineReader, CtrlZEndsTheInput) {
  EXPECT_EQ(pieces("a\nb\x1a"
                   "c\nd\n"),
            (Lines{"a\n", "b"}));
  EXPECT_EQ(pieces("a\n\x1a"), Lines{"a\n"});
  EXPECT_EQ(pieces("\x1a"
                   "a\n"),
            Lines{});
}

TEST(LineReader, TextEndsAtTheFirstNul) {
  EXPECT_EQ(pieces(std::string("Seg\0ment\nx\n", 11)), (Lines{"Seg", "x\n"}));
  EXPECT_EQ(pieces(std::string("\0\0\n", 3)), Lines{""});
}

TEST(LineReader, LongLinesComeInPiecesOf254) {
  const std::string a(254, 'a');
  const std::string b(100, 'b');
  EXPECT_EQ(pieces(a + "\n"), (Lines{a, "\n"}));
  EXPECT_EQ(pieces(std::string(253, 'a') + "\n"), Lines{std::string(253, 'a') + "\n"});
  EXPECT_EQ(pieces(a + a + b + "\n"), (Lines{a, a, b + "\n"}));
  // Carriage returns do not count toward the limit.
  std::string crlf;
  std::string xy;
  for (int i = 0; i < 127; ++i) crlf += "xy\r", xy += "xy";
  EXPECT_EQ(pieces(crlf + "\r\n"), (Lines{xy, "\n"}));
}

// The pieces of a long line all belong to its line: the line numbers
// follow the input's lines, not the pieces (what warnings show).
TEST(LineReader, LineNumbersCountTheInputsLines) {
  const std::string a(254, 'a');
  ScratchDir dir;
  dir.write("in", "x\n" + a + "\n" + a + a + "y\r\n" + std::string("z\0w\n", 4) + "last");
  for (const bool wide : {true, false}) {
    LineReader reader;
    reader.useWideScan(wide);
    ASSERT_TRUE(reader.open((dir / "in").string()));
    std::vector<long> lines;
    while (reader.read() == LineReader::Result::line) lines.push_back(reader.lineNumber());
    EXPECT_EQ(lines, (std::vector<long>{1, 2, 2, 3, 3, 3, 4, 5})) << wide;
    EXPECT_EQ(reader.pieceNumber(), 8);
  }
}

// Lines of every length across the reader's internal buffer boundaries.
TEST(LineReader, ManyLinesAcrossBufferBoundaries) {
  std::string bytes;
  Lines expected;
  for (int i = 0; bytes.size() < 300000; ++i) {
    std::string line(static_cast<std::size_t>(i % 300), static_cast<char>('a' + i % 26));
    bytes += line + (i % 3 == 0 ? "\r\n" : "\n");
    for (; line.size() >= 254; line.erase(0, 254)) expected.push_back(line.substr(0, 254));
    expected.push_back(line + "\n");
  }
  EXPECT_EQ(pieces(bytes), expected);
}

// Random bytes rich in line breaks, carriage returns, NULs and long lines,
// against the byte-at-a-time model.
TEST(LineReader, MatchesTheModelOnRandomInput) {
  std::mt19937 rng(7);
  for (int round = 0; round < 60; ++round) {
    std::string bytes;
    const std::size_t size = rng() % 3 == 0 ? 200000 + rng() % 100000 : rng() % 3000;
    const bool ctrlZ = round % 5 == 0;
    while (bytes.size() < size) {
      switch (rng() % 16) {
        case 0:
          bytes += "\r\n";
          break;
        case 1:
          bytes += '\n';
          break;
        case 2:
          bytes += '\r';
          break;
        case 3:
          bytes += '\0';
          break;
        case 4:
          bytes += std::string(rng() % 600, 'L');
          break;
        case 5:
          bytes += ctrlZ && rng() % 50 == 0 ? "\x1a" : "\xff";
          break;
        case 6:
          bytes += "Segme";
          break;
        default:
          bytes += std::string(1 + rng() % 40, static_cast<char>('a' + rng() % 26));
      }
    }
    const Lines expected = testing::referencePieces(bytes);
    ASSERT_EQ(pieces(bytes), expected) << "round " << round;
    // Skipping the lines without an 'S' passes none of those with one.
    const auto withS = [](Lines lines) {
      std::erase_if(lines, [](const std::string& l) { return l.find('S') == std::string::npos; });
      return lines;
    };
    ASSERT_EQ(withS(pieces(bytes, 'S')), withS(expected)) << "round " << round;
  }
}

// The vector searches for a line's end against their byte loops: every
// byte value at every offset, behind bytes that stop neither.
TEST(LineReader, LineEndSearchesMatchTheByteLoops) {
  for (int stop = 0; stop < 256; ++stop) {
    for (std::size_t at = 0; at <= kScanBytes; ++at) {
      std::string bytes(kScanBytes + 1, 'x');
      for (std::size_t i = 0; i < at; ++i) bytes[i] = "\t\x1b\x7f\x80\x8a\xff 0"[i % 8];
      bytes[at] = static_cast<char>(stop);  // at kScanBytes: just past the bytes searched
      ASSERT_EQ(firstLineBreak(bytes.data()), firstLineBreakBytewise(bytes.data()));
      if (useAvx2()) {
        ASSERT_EQ(firstScanStopWide(bytes.data()), firstScanStopBytewise(bytes.data()));
      }
    }
  }
  EXPECT_EQ(firstScanStopBytewise(std::string(kScanBytes, '\t').data()), kScanBytes);
  EXPECT_EQ(firstScanStopBytewise((std::string(9, '\t') + '\x1a').c_str()), 9u);
}

TEST(LineReader, ReadErrorIsNotTheEnd) {
  ScratchDir dir;
  LineReader reader;
  ASSERT_TRUE(reader.open(dir.path().string()));  // a directory opens, but cannot be read
  EXPECT_EQ(reader.read(), LineReader::Result::error);
  EXPECT_EQ(reader.read(), LineReader::Result::error);
  EXPECT_FALSE(reader.open((dir / "missing").string()));
}

}  // namespace
}  // namespace bvafix
