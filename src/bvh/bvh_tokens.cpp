#include "bvh/bvh_tokens.h"

#include <array>
#include <cerrno>
#include <string_view>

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

}  // namespace

// One byte more than a block, for a space after the last byte read, so that
// the scan of a word needs no bound.
Tokens::Tokens(FilePtr file) : file_(std::move(file)), buf_(new char[kBlock + 1]) {
  buf_[0] = ' ';
}

bool Tokens::fill() {
  if (eof_ || failed_ || !file_) return false;
  end_ = std::fread(buf_.get(), 1, kBlock, file_.get());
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

// Performance-critical: every value of the MOTION section passes here, in
// both passes. A word inside the buffer is returned in place; only one that
// runs over the buffer's end is copied. Measure a change with
// bench/measure.sh (instructions per joint-frame).
std::string_view Tokens::next() {
  for (;;) {
    if (pos_ == end_ && !fill()) return {};
    const Class c = classOf(buf_[pos_]);
    if (c == kWord || c == kBrace) break;
    if (c == kNewline) ++line_;
    ++pos_;
  }
  if (classOf(buf_[pos_]) == kBrace) return std::string_view(buf_.get() + pos_++, 1);
  // The space after the last byte ends every word.
  const auto inWord = [this](std::size_t at) { return classOf(buf_[at]) == kWord; };
  std::size_t start = pos_;
  while (inWord(pos_)) ++pos_;
  if (pos_ < end_ || eof_) return std::string_view(buf_.get() + start, pos_ - start);
  // The word goes on in the next block.
  word_.assign(buf_.get() + start, pos_ - start);
  while (fill()) {
    start = pos_;
    while (inWord(pos_)) ++pos_;
    word_.append(buf_.get() + start, pos_ - start);
    if (pos_ < end_) break;
  }
  return word_;
}

}  // namespace bvafix::bvh
