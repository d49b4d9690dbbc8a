// Reads the input as a DOS text stream, one line piece at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace bvafix {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// A line piece is what one read of the input yields: the characters up to and
// including the next line feed, but at most kMaxPiece of them. Every carriage
// return is dropped before it is counted, and a Ctrl-Z byte ends the input, so
// files written on DOS read exactly as they did there.
class LineReader {
 public:
  static constexpr std::size_t kMaxPiece = 254;

  enum class Result { line, end, error };

  LineReader();

  // Opens `path` for reading; false when it cannot be opened.
  bool open(const std::string& path);
  void close();

  // Reads the next piece. `end` when the input ends before any character of a
  // new piece; `error` when reading fails for another reason.
  Result read();

  // The piece last read, as the text functions see it: up to its first NUL.
  // It stays valid until the next read. It is always closed: either its last
  // character is its line feed or the byte after it is a NUL, so a scan for
  // digits stops inside it or on that NUL.
  std::string_view line() const { return line_; }

  // The number of pieces read so far (the line number of the last piece).
  long pieceNumber() const { return pieces_; }

 private:
  bool refill();
  void forgetFinds();
  // The index of the first `c` at or after pos_ in the buffer (end_ if none),
  // remembered in `cache` until pos_ passes it.
  std::size_t find(char c, std::size_t& cache);
  // Brings the three finds up to pos_; special_ is the first of them.
  void findSpecial();
  Result setLine(const char* text, std::size_t length);
  // Reads a piece byte by byte: carriage returns, Ctrl-Z, long lines, and
  // lines that reach past the buffer.
  Result readGeneral();

  FilePtr file_;
  std::unique_ptr<char[]> buf_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;   // end of file or Ctrl-Z seen: every later read ends
  bool failed_ = false;  // a read failed other than at the end
  long pieces_ = 0;
  std::size_t nextCr_ = 0;
  std::size_t nextCtrlZ_ = 0;
  std::size_t nextNul_ = 0;
  std::size_t special_ = 0;
  std::array<char, kMaxPiece + 1> piece_{};
  std::string_view line_;
};

}  // namespace bvafix
