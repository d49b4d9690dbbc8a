// The words of a BVH file: runs of bytes between white space, with the
// braces words of their own, each with the line it is on.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "io/file_ptr.h"

namespace bvafix::bvh {

class Tokens {
 public:
  explicit Tokens(FilePtr file);

  // The next word, or an empty view at the end of the input; valid until the
  // next call. Sets failed() when reading fails.
  std::string_view next();
  // What follows the word last returned on its line, up to a brace or the
  // line's end (which stay for next()), white space at its end dropped: the
  // rest of a joint name that holds spaces. At most kMaxWord bytes are kept,
  // "..." standing for the rest.
  std::string restOfLine();
  // The next word read as a number (numberOf's rule): its value, or none
  // with the word in `word` when it is not one (an empty word at the end).
  // A value's word runs from white space to white space, braces included.
  std::optional<double> nextNumber(std::string_view& word);

  // Reads up to `n` numbers by numberOf's rule into `out`, and the lines of
  // the first and the last. Fewer when the input ends (`stop` empty) or a
  // word is not a number (in `stop`, valid until the next call; line() is
  // its line).
  //
  // Performance-critical: every value of the MOTION section.
  struct NumberLines {
    long first = 0;
    long last = 0;
  };
  std::size_t readNumbers(double* out, std::size_t n, NumberLines& lines, std::string_view& stop);
  // Whether readNumbers may use the processor's vectors (true, where it has
  // them) or not (false: for the tests of both ways).
  void useWideNumbers(bool wide);

  // Reads the rest of the input as numbers, [+-]digits[.digits][e[+-]digits]
  // with a digit before the exponent, and stops after the first word that is
  // not one: what follows the last frame.
  struct NumberScan {
    long count = 0;                  // the numbers read
    long lastLine = 0;               // the line of the last one
    long lineOfExtra = 0;            // the line of number `extraFrom` (from 0), if any
    std::optional<std::string> bad;  // the first word that is not a number
    long badLine = 0;
  };
  NumberScan scanNumbers(long extraFrom);

  // The line of the word last returned (of the end, once there).
  long line() const { return line_; }
  // The size of the file read, when it is a regular file (a spool is one).
  std::optional<long long> fileSize() const;
  bool failed() const { return failed_; }
  int error() const { return error_; }

 public:
  // The longest word kept whole (a word within one block of the input, at
  // most 64 KiB, is returned whole).
  static constexpr std::size_t kMaxWord = 4096;

 private:
  bool fill();
  // The next word; a brace is one of its own when `bracesApart`.
  std::string_view word(bool bracesApart);
  template <bool wide>
  std::size_t readNumbersWith(double* out, std::size_t n, NumberLines& lines,
                              std::string_view& stop);
  std::size_t readNumbersWide(double* out, std::size_t n, NumberLines& lines,
                              std::string_view& stop);

  FilePtr file_;
  std::unique_ptr<char[]> buf_;
  std::size_t pos_ = 0, end_ = 0;
  long line_ = 1;
  bool eof_ = false, failed_ = false;
  int error_ = 0;
  std::string word_;   // a word that ran over the end of the buffer
  bool wide_ = false;  // readNumbers uses readNumbersWide
};

}  // namespace bvafix::bvh
