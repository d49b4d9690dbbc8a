#include "bvh/bvh_tokens.h"

#include <cerrno>

namespace bvafix::bvh {

namespace {

constexpr std::size_t kBlock = 64 * 1024;

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

Tokens::Tokens(FilePtr file) : file_(std::move(file)), buf_(new char[kBlock]) {}

bool Tokens::fill() {
  if (eof_ || failed_ || !file_) return false;
  end_ = std::fread(buf_.get(), 1, kBlock, file_.get());
  pos_ = 0;
  if (end_ > 0) return true;
  if (std::ferror(file_.get())) {
    failed_ = true;
    error_ = errno;
  }
  eof_ = true;
  return false;
}

// Performance-critical: every value of the MOTION section passes here.
// Measure a change with bench/measure.sh (instructions per joint-frame).
std::string_view Tokens::next() {
  word_.clear();
  for (;;) {
    if (pos_ == end_ && !fill()) return {};
    const char c = buf_[pos_];
    if (!isSpace(c)) break;
    if (c == '\n') ++line_;
    ++pos_;
  }
  if (buf_[pos_] == '{' || buf_[pos_] == '}') {
    word_.push_back(buf_[pos_++]);
    return word_;
  }
  for (;;) {
    std::size_t start = pos_;
    while (pos_ < end_ && !isSpace(buf_[pos_]) && buf_[pos_] != '{' && buf_[pos_] != '}') ++pos_;
    word_.append(buf_.get() + start, pos_ - start);
    if (pos_ < end_ || !fill()) return word_;
  }
}

}  // namespace bvafix::bvh
