// Reads the input as a DOS text stream, one line piece at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "io/file_ptr.h"
#include "io/line_scan.h"

namespace bvafix {

// Bytes for a LineReader from elsewhere than a file of its own (blocks read
// ahead by another thread).
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `n` bytes into `to`: how many. 0 at the end, with `error` set to
  // the system's error number when reading failed.
  virtual std::size_t read(char* to, std::size_t n, int& error) = 0;
};

// A line piece is what one read of the input yields: the characters up to and
// including the next line feed, but at most kMaxPiece of them. Every carriage
// return is dropped before it is counted, and a Ctrl-Z byte ends the input, so
// files written on DOS read exactly as they did there.
class LineReader {
 public:
  static constexpr std::size_t kMaxPiece = 254;

  enum class Result { line, end, error };

  LineReader();

  // Opens `path` for reading; false when it cannot be opened (see error()).
  bool open(const std::string& path);
  // Reads from `file`, an open stream, from where it stands.
  void open(FilePtr file);
  // Reads what `source` gives, which must outlive the reading.
  void open(ByteSource& source);
  // The system's error number of the last failed open or read.
  int error() const { return error_; }
  void close();

  // Reads the next piece. `end` when the input ends before any character of a
  // new piece; `error` when reading fails for another reason.
  //
  // Performance-critical: both passes call it for every line. Most lines are
  // read here, in place: a line feed within kMaxPiece bytes, well inside the
  // buffer, with no carriage return but one right before it and no Ctrl-Z or
  // NUL before it. Measure a change with bench/measure.sh (instructions per
  // data line).
  [[gnu::always_inline]] Result read() {
    const std::size_t start = pos_;
    if (end_ - start > kScanBytes) [[likely]] {
      char* const base = buf_.get();
      if (wide_) [[likely]] {
        // The first control character but a tab: when it is the line feed,
        // or a carriage return right before it, the piece is read in place.
        const std::size_t q = start + firstScanStopWide(base + start);
        if (q - start < kMaxPiece) [[likely]] {
          if (base[q] == '\n') {
            pos_ = q + 1;
            return setLine(base + start, q + 1 - start);
          }
          if (base[q] == '\r' && base[q + 1] == '\n') return dosLine(start, q);
        }
      } else if (special_ != kNotFound && special_ >= start + kMaxPiece) {
        // No carriage return, Ctrl-Z or NUL within reach: the line feed
        // alone ends the piece, and memchr finds it soonest.
        if (const void* lf = std::memchr(base + start, '\n', kMaxPiece)) [[likely]] {
          pos_ = static_cast<std::size_t>(static_cast<const char*>(lf) - base) + 1;
          return setLine(base + start, pos_ - start);
        }
      } else if (hardStop_ != kNotFound) {
        // The first line feed or carriage return: no other carriage return
        // stands before it, and no Ctrl-Z or NUL when it is below hardStop_.
        const std::size_t q = start + firstLineBreak(base + start);
        if (q < hardStop_ && q - start < kMaxPiece) [[likely]] {
          if (base[q] == '\n') {
            pos_ = q + 1;
            return setLine(base + start, q + 1 - start);
          }
          if (base[q + 1] == '\n') return dosLine(start, q);
        }
      }
    }
    return readInBuffer();
  }

  // Reads with the machine's 32-byte vectors where it has them (true), or
  // without (false: for the tests of both ways).
  void useWideScan(bool wide) { wide_ = wide && useAvx2(); }

  // Moves past the whole lines ahead, in the buffer, in which `c` does not
  // occur. For a pass that looks only at pieces holding `c`: the lines
  // skipped are not counted in pieceNumber(), and line() is left as it was.
  void skipLinesWithout(char c);

  // The piece last read, as the text functions see it: up to its first NUL.
  // It stays valid until the next read. It is always closed: either its last
  // character is its line feed or the byte after it is a NUL, so a scan for
  // digits stops inside it or on that NUL.
  std::string_view line() const { return line_; }

  // The number of pieces read so far.
  long pieceNumber() const { return pieces_; }
  // The input's line that the last piece belongs to, from 1: a line longer
  // than a piece gives several pieces of one line (the lines skipped by
  // skipLinesWithout are not counted).
  long lineNumber() const { return lines_ + 1; }

 private:
  bool refill();
  void forgetFinds();
  // The index of the first `c` at or after pos_ in the buffer (end_ if none),
  // remembered in `cache` until pos_ passes it.
  std::size_t find(char c, std::size_t& cache);
  // Brings the three finds up to pos_; special_ is the first of them.
  void findSpecial();
  // Brings hardStop_ up to pos_.
  void findHardStop();
  // "text\r\n" from `start` with its CR at `cr`, the line end of DOS files,
  // reads as "text\n": the piece ends at the CR, rewritten as the line feed.
  Result dosLine(std::size_t start, std::size_t cr) {
    buf_[cr] = '\n';
    pos_ = cr + 2;
    return setLine(buf_.get() + start, cr + 1 - start);
  }
  Result setLine(const char* text, std::size_t length) {
    ++pieces_;
    lines_ += endedLine_;
    endedLine_ = true;  // readGeneral() says when a piece does not end its line
    line_ = std::string_view(text, length);
    return Result::line;
  }
  // Every other piece: refills the buffer when it runs low.
  Result readInBuffer();
  // The piece up to the line feed at `nl`: special bytes before it, or a
  // piece too long, send it to readGeneral().
  Result readToLineFeed(std::size_t nl);
  // Reads a piece byte by byte: carriage returns, Ctrl-Z, long lines, and
  // lines that reach past the buffer.
  Result readGeneral();

  // Marks a find that is still to be made.
  static constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

  FilePtr file_;
  ByteSource* source_ = nullptr;  // in place of file_
  std::unique_ptr<char[]> buf_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;   // end of file or Ctrl-Z seen: every later read ends
  bool failed_ = false;  // a read failed other than at the end
  int error_ = 0;
  long pieces_ = 0;
  long lines_ = 0;          // the input's lines ended before the last piece
  bool endedLine_ = false;  // the last piece ended its line
  std::size_t nextCr_ = 0;
  std::size_t nextCtrlZ_ = 0;
  std::size_t nextNul_ = 0;
  std::size_t special_ = 0;
  std::size_t hardStop_ = 0;  // the first Ctrl-Z or NUL at or after pos_ (end_ if none)
  bool wide_ = useAvx2();
  std::size_t nextSkipStop_ = 0;
  std::array<char, kMaxPiece + 1> piece_{};
  std::string_view line_;
};

}  // namespace bvafix
