#include "bvh/bvh_tokens.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/exact_decimal.h"
#include "bvh/bvh_skeleton.h"
#include "bvh/wide_digits.h"

namespace bvafix::bvh {

namespace {

constexpr std::size_t kBlock = 64 * 1024;

// What each byte is to the tokenizer: part of a word, white space, a line
// feed, or a brace (a word of its own).
enum Class : unsigned char { kWord, kSpace, kNewline, kBrace };
constexpr auto kClasses = [] {
  std::array<Class, 256> table{};
  for (const char c : std::string_view(" \t\r\v\f")) table[static_cast<unsigned char>(c)] = kSpace;
  table['\n'] = kNewline;
  table['{'] = table['}'] = kBrace;
  return table;
}();

Class classOf(char c) {
  return kClasses[static_cast<unsigned char>(c)];
}

// The usual value at `p`: [-]digits[.digits], at most 19 digits, a whole of
// at most 2^53, ended by white space before `end`: exact_decimal::quotient
// gives it as numberOf does (tests/bvh_skeleton_test.cpp compares
// the two). The end of the number, or null for anything else. The byte at
// `end` must not be a digit or a point, so that it stops either loop.
//
// Performance-critical: every value of the MOTION section.
inline const char* shortDecimal(const char* p, const char* end, double& value) {
  const bool negative = *p == '-';
  p += negative;
  const char* const wholeStart = p;
  std::uint64_t whole = 0;
  unsigned d;
  while ((d = static_cast<unsigned>(static_cast<unsigned char>(*p)) - '0') <= 9) {
    whole = whole * 10 + d;
    ++p;
  }
  long digits = p - wholeStart;
  long fraction = 0;
  if (*p == '.') {
    const char* const fractionStart = ++p;
    while ((d = static_cast<unsigned>(static_cast<unsigned char>(*p)) - '0') <= 9) {
      whole = whole * 10 + d;
      ++p;
    }
    fraction = p - fractionStart;
    digits += fraction;
  }
  const Class after = classOf(*p);
  if (p >= end || (after != kSpace && after != kNewline) || digits == 0 || digits > 19 ||
      !exact_decimal::fits(whole, static_cast<unsigned long>(fraction)))
    return nullptr;
  value = exact_decimal::quotient(whole, static_cast<unsigned long>(fraction), negative);
  return p;
}

#if defined(BVAFIX_AVX2)
// shortDecimal's values of at most 15 digits read sixteen bytes at a time;
// nullptr for every other word, and for one less than 17 bytes from `end`,
// which shortDecimal then reads. The value is shortDecimal's quotient of
// the same digits.
__attribute__((target("avx2"))) inline const char* shortDecimalWide(const char* p, const char* end,
                                                                    double& value) {
  const bool negative = *p == '-';
  p += negative;
  WideDigits digits;
  if (end - p <= 16 || !readWideDigits(p, digits)) return nullptr;
  const Class after = classOf(p[digits.length]);
  if (after != kSpace && after != kNewline) return nullptr;
  value = exact_decimal::quotient(digits.mantissa, digits.fraction, negative);
  return p + digits.length;
}
#endif

}  // namespace

// One byte more than a block, for a space after the last byte read, so that
// the scan of a word needs no bound.
Tokens::Tokens(FilePtr file) : file_(std::move(file)), buf_(new char[kBlock + 1]) {
  buf_[0] = ' ';
  useWideNumbers(true);
}

std::optional<long long> Tokens::fileSize() const {
  struct stat info {};
  if (!file_ || fstat(fileno(file_.get()), &info) != 0 || !S_ISREG(info.st_mode))
    return std::nullopt;
  return static_cast<long long>(info.st_size);
}

bool Tokens::fill() {
  if (eof_ || failed_ || !file_) return false;
  end_ = std::fread(buf_.get(), 1, kBlock, file_.get());
  // A Ctrl-Z ends the input, as it does a DOS text file (and a BVA capture):
  // nothing after it is read.
  if (const void* z = std::memchr(buf_.get(), '\x1a', end_)) {
    end_ = static_cast<std::size_t>(static_cast<const char*>(z) - buf_.get());
    eof_ = true;
    buf_[end_] = ' ';
    pos_ = 0;
    return end_ > 0;
  }
  buf_[end_] = ' ';
  pos_ = 0;
  if (end_ > 0) return true;
  if (std::ferror(file_.get())) {
    failed_ = true;
    error_ = errno;
  }
  eof_ = true;
  return false;
}

// A word inside the buffer is returned in place; only one that runs over the
// buffer's end is copied.
std::string_view Tokens::next() {
  return word(true);
}

std::string_view Tokens::word(bool bracesApart) {
  for (;;) {
    if (pos_ == end_ && !fill()) return {};
    const Class c = classOf(buf_[pos_]);
    if (c == kWord || c == kBrace) break;
    if (c == kNewline) ++line_;
    ++pos_;
  }
  if (bracesApart && classOf(buf_[pos_]) == kBrace) return std::string_view(buf_.get() + pos_++, 1);
  // The space after the last byte ends every word.
  const auto inWord = [this, bracesApart](std::size_t at) {
    const Class c = classOf(buf_[at]);
    return c == kWord || (c == kBrace && !bracesApart);
  };
  std::size_t start = pos_;
  while (inWord(pos_)) ++pos_;
  if (pos_ < end_ || eof_) return std::string_view(buf_.get() + start, pos_ - start);
  // The word goes on in the next block. Only its first kMaxWord bytes are
  // kept: a longer one ends in "..." instead of the rest, so that it is no
  // number, no keyword and no name, whatever its size.
  word_.assign(buf_.get() + start, pos_ - start);
  while (fill()) {
    start = pos_;
    while (inWord(pos_)) ++pos_;
    if (word_.size() <= kMaxWord)
      word_.append(buf_.get() + start, std::min(pos_ - start, kMaxWord + 1 - word_.size()));
    if (pos_ < end_) break;
  }
  if (word_.size() > kMaxWord) word_.replace(kMaxWord, std::string::npos, "...");
  return word_;
}

std::string Tokens::restOfLine() {
  std::string text;
  bool cut = false;
  for (;;) {
    if (pos_ == end_ && !fill()) break;
    const char ch = buf_[pos_];
    const Class c = classOf(ch);
    if (c == kNewline || c == kBrace) break;
    if (text.size() < kMaxWord)
      text.push_back(ch);
    else
      cut = true;
    ++pos_;
  }
  while (!text.empty() && classOf(text.back()) != kWord) text.pop_back();
  if (cut) text += "...";
  return text;
}

std::optional<double> Tokens::nextNumber(std::string_view& word) {
  for (;;) {
    if (pos_ == end_ && !fill()) {
      word = {};
      return std::nullopt;
    }
    const Class c = classOf(buf_[pos_]);
    if (c == kWord || c == kBrace) break;
    if (c == kNewline) ++line_;
    ++pos_;
  }
  const char* const base = buf_.get();
  double value;
  if (const char* const p = shortDecimal(base + pos_, base + end_, value)) {
    word = std::string_view(base + pos_, static_cast<std::size_t>(p - (base + pos_)));
    pos_ = static_cast<std::size_t>(p - base);
    return value;
  }
  // A value is all the bytes between white space, braces too.
  word = this->word(false);
  return numberOf(word);
}

// Performance-critical: every value of the MOTION section. The block and the
// line count in locals, so that the loop keeps them in registers; a value
// that is not a short decimal, or one at the block's end, goes to
// nextNumber. Measure a change with bench/measure.sh (instructions per
// joint-frame).
template <bool wide>
std::size_t Tokens::readNumbersWith(double* out, std::size_t n, NumberLines& lines,
                                    std::string_view& stop) {
  const char* base = buf_.get();
  const char* p = base + pos_;
  const char* end = base + end_;
  long line = line_;
  const auto load = [&] {
    base = buf_.get();
    p = base + pos_;
    end = base + end_;
    line = line_;
  };
  for (std::size_t i = 0; i < n; ++i) {
    // White space, counting lines.
    for (;;) {
      Class c = kWord;
      while (p < end && (c = classOf(*p)) != kWord && c != kBrace) {
        line += c == kNewline;
        ++p;
      }
      if (p < end) break;
      pos_ = end_;
      line_ = line;
      if (!fill()) {
        stop = {};
        return i;
      }
      load();
    }
    double value;
    const char* after = nullptr;
#if defined(BVAFIX_AVX2)
    if constexpr (wide) after = shortDecimalWide(p, end, value);
#endif
    if (after == nullptr) after = shortDecimal(p, end, value);
    if (after != nullptr) {
      p = after;
    } else {
      pos_ = static_cast<std::size_t>(p - base);
      line_ = line;
      const std::optional<double> number = nextNumber(stop);
      if (!number) return i;
      value = *number;
      load();
    }
    out[i] = value;
    if (i == 0) lines.first = line;
    lines.last = line;
  }
  pos_ = static_cast<std::size_t>(p - base);
  line_ = line;
  return n;
}

#if defined(BVAFIX_AVX2)
// The same compiled for the processor's 32-byte vector kind, with
// shortDecimalWide inlined into it.
__attribute__((target("avx2"), flatten)) std::size_t Tokens::readNumbersWide(
    double* out, std::size_t n, NumberLines& lines, std::string_view& stop) {
  return readNumbersWith<true>(out, n, lines, stop);
}
#else
std::size_t Tokens::readNumbersWide(double* out, std::size_t n, NumberLines& lines,
                                    std::string_view& stop) {
  return readNumbersWith<false>(out, n, lines, stop);
}
#endif

std::size_t Tokens::readNumbers(double* out, std::size_t n, NumberLines& lines,
                                std::string_view& stop) {
  return wide_ ? readNumbersWide(out, n, lines, stop) : readNumbersWith<false>(out, n, lines, stop);
}

void Tokens::useWideNumbers(bool wide) {
#if defined(BVAFIX_AVX2)
  wide_ = wide && useAvx2();
#else
  (void)wide;
  wide_ = false;
#endif
}

// One table lookup and one transition a byte.
Tokens::NumberScan Tokens::scanNumbers(long extraFrom) {
  // The bytes of a number, and what ends a word.
  enum Kind : unsigned char { kDigit, kSign, kPoint, kExponent, kOther, kGap, kFeed };
  static constexpr auto kKinds = [] {
    std::array<Kind, 256> table{};
    table.fill(kOther);
    for (char c = '0'; c <= '9'; ++c) table[static_cast<unsigned char>(c)] = kDigit;
    table['+'] = table['-'] = kSign;
    table['.'] = kPoint;
    table['e'] = table['E'] = kExponent;
    for (const char c : std::string_view(" \t\r\v\f")) table[static_cast<unsigned char>(c)] = kGap;
    table['\n'] = kFeed;
    return table;
  }();
  // States: 0 start, 1 sign, 2 digits, 3 point first, 4 fraction digits,
  // 5 point after digits, 6 exponent, 7 exponent sign, 8 exponent digits,
  // 9 not a number. 2, 4, 5 and 8 end a number.
  static constexpr unsigned char kNext[10][5] = {
      {2, 1, 3, 9, 9}, {2, 9, 3, 9, 9}, {2, 9, 5, 6, 9}, {4, 9, 9, 9, 9}, {4, 9, 9, 6, 9},
      {4, 9, 9, 6, 9}, {8, 7, 9, 9, 9}, {8, 9, 9, 9, 9}, {8, 9, 9, 9, 9}, {9, 9, 9, 9, 9}};
  static constexpr bool kEnds[10] = {false, false, true,  false, true,
                                     true,  false, false, true,  false};
  NumberScan scan;
  std::string partial;  // a word that runs over the end of the buffer
  long line = line_;
  // The block in locals, so that the loops keep them in registers; the space
  // after the block's last byte ends a word there.
  const char* base = buf_.get();
  const char* p = base + pos_;
  const char* end = base + end_;
  const auto refill = [&] {
    pos_ = end_;
    const bool more = fill();
    base = buf_.get();
    p = base + pos_;
    end = base + end_;
    return more;
  };
  for (;;) {
    // White space, counting lines.
    Kind kind;
    while ((kind = kKinds[static_cast<unsigned char>(*p)]) >= kGap && p < end) {
      line += kind == kFeed;
      ++p;
    }
    if (p == end) {
      if (!refill()) break;
      continue;
    }
    // A word: its bytes through the number's states.
    scan.lastLine = line;
    if (scan.count == extraFrom) scan.lineOfExtra = line;
    partial.clear();
    const char* start = p;
    unsigned state = 0;
    for (;;) {
      while ((kind = kKinds[static_cast<unsigned char>(*p)]) < kGap)
        state = kNext[state][kind], ++p;
      if (p < end) break;
      partial.append(start, static_cast<std::size_t>(p - start));
      const bool more = refill();
      start = p;
      if (!more) break;
    }
    if (!kEnds[state]) {
      scan.bad = partial.append(start, static_cast<std::size_t>(p - start));
      scan.badLine = line;
      break;
    }
    ++scan.count;
  }
  pos_ = static_cast<std::size_t>(p - base);
  line_ = line;
  return scan;
}

}  // namespace bvafix::bvh
