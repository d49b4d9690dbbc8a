/*
 * Checks getNextNum, which finds the next number-like token in a line from a given index, and
 * frameCountOf, which turns a token into a 16-bit frame count. The tokens helper chains the
 * returned indexes the way a whole line is read.
 */
#include "bva/number_token.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bvafix {
namespace {

struct ScanCase {
  std::string line;
  std::size_t start;
  std::string token;
  std::size_t next;
};

TEST(NumberToken, FindsOneToken) {
  // A token is a run of digits, '.' and '-' starting at the first such byte at or after start, so
  // '+' and 'e' end it while "14.78-164.35" stays one token. With none found the token is empty
  // and the returned index is the line's length, or start itself when start already lies past it.
  const ScanCase cases[] = {
      {"8.03 35.01 -88.36", 0, "8.03", 4},
      {"8.03 35.01 -88.36", 4, "35.01", 10},
      {"8.03 35.01 -88.36", 10, "-88.36", 17},
      {"Frames:   29", 7, "29", 12},
      {"Frames: 29", 7, "29", 10},
      {"Frames:29\n", 7, "29", 9},
      {"Frames: 29", 9, "9", 10},
      {"x-1", 0, "-1", 3},
      {"a.b", 0, ".", 2},
      {"1.5e-3", 0, "1.5", 3},
      {"1.5e-3", 3, "-3", 6},
      {"+2", 0, "2", 2},
      {"\r\n7\r\n", 0, "7", 3},
      {"14.78-164.35 -3.41", 0, "14.78-164.35", 12},
      {"\xb2\xb3"
       "5\xb9",
       0, "5", 3},  // bytes above 127 are never digits
      {"no number here\n", 0, "", 15},
      {"", 0, "", 0},
      {"Frames", 7, "", 7},  // start past the end of a short line
      {"abc", 3, "", 3},
  };
  for (const auto& c : cases) {
    // Starting from "stale" shows the token is overwritten even when the result is empty.
    std::string_view token = "stale";
    EXPECT_EQ(getNextNum(c.line, token, c.start), c.next) << c.line << " from " << c.start;
    EXPECT_EQ(token, c.token) << c.line << " from " << c.start;
  }
}

// Scans a whole line the way the conversion pass does.
std::vector<std::string> tokens(std::string_view line, int count) {
  std::vector<std::string> out;
  std::size_t c = 0;
  for (int i = 0; i < count; ++i) {
    std::string_view token;
    // Each call starts where the last one ended; once the line is used up the calls keep giving
    // empty tokens.
    c = getNextNum(line, token, c);
    out.emplace_back(token);
  }
  return out;
}

TEST(NumberToken, TabsAndBlanksGiveTheSameTokens) {
  const std::vector<std::string> expected = {"8.03", "35.01", "88.36", "14.78", "-164.35", "-3.41"};
  EXPECT_EQ(tokens("8.03 35.01 88.36 14.78 -164.35 -3.41 5.21\n", 6), expected);
  EXPECT_EQ(tokens("8.03\t35.01\t88.36\t14.78\t-164.35\t-3.41\t5.21\n", 6), expected);
  EXPECT_EQ(tokens("  8.03 \t 35.01\t\t88.36 14.78   -164.35\t-3.41", 6), expected);
}

TEST(NumberToken, StopsAtTheEndOfAShortLine) {
  const std::vector<std::string> expected = {"1", "2", "", "", "", ""};
  EXPECT_EQ(tokens("1 2\n", 6), expected);
  // The view ends the text: what lies beyond it in memory is never read.
  const std::string memory = "1 2\n99 98 97";
  EXPECT_EQ(tokens(std::string_view(memory).substr(0, 4), 6), expected);
}

TEST(NumberToken, FrameCounts) {
  // Only a leading '-' and the digits right after it count, wrapped modulo 65536: 40000 - 65536
  // gives -25536, and 4294967325 = 65536 * 65536 + 29 gives 29.
  const std::pair<std::string, std::int16_t> cases[] = {
      {"29", 29},
      {"40000", -25536},
      {"29.5", 29},
      {"1.2.3", 1},
      {".5", 0},
      {"-.5", 0},
      {".", 0},
      {"-", 0},
      {"--3", 0},
      {"", 0},
      {"-1", -1},
      {"-40000", 25536},
      {"32767", 32767},
      {"32768", -32768},
      {"65565", 29},
      {"4294967325", 29},
      {"0029", 29},
      {"5-3", 5},
      {std::string(300, '9'), -1},  // 10^300 - 1 modulo 65536
  };
  for (const auto& [token, frames] : cases) EXPECT_EQ(frameCountOf(token), frames) << token;
}

}  // namespace
}  // namespace bvafix
