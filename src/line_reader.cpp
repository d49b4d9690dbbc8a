#include "line_reader.h"

#include <cstring>

namespace bvafix {

namespace {
constexpr std::size_t kBufferSize = 64 * 1024;
constexpr char kCtrlZ = '\x1a';
}  // namespace

LineReader::LineReader() : buf_(new char[kBufferSize]) {}

bool LineReader::open(const std::string& path) {
  close();
  file_.reset(std::fopen(path.c_str(), "rb"));
  return file_ != nullptr;
}

void LineReader::close() {
  file_.reset();
  pos_ = end_ = 0;
  ended_ = failed_ = false;
  pieces_ = 0;
  line_ = {};
}

bool LineReader::refill() {
  if (ended_ || failed_ || !file_) return false;
  end_ = std::fread(buf_.get(), 1, kBufferSize, file_.get());
  pos_ = 0;
  if (end_ > 0) return true;
  if (std::ferror(file_.get()))
    failed_ = true;
  else
    ended_ = true;
  return false;
}

LineReader::Result LineReader::read() {
  std::size_t len = 0;
  for (;;) {
    if (pos_ == end_ && !refill()) break;
    // Take the longest run of ordinary bytes in one copy; only CR, Ctrl-Z, the
    // line feed and the piece limit stop it.
    const char* start = buf_.get() + pos_;
    std::size_t avail = end_ - pos_;
    std::size_t room = kMaxPiece - len;
    std::size_t n = 0;
    std::size_t limit = avail < room ? avail : room;
    while (n < limit) {
      char c = start[n];
      if (c == '\r' || c == kCtrlZ || c == '\n') break;
      ++n;
    }
    std::memcpy(piece_.data() + len, start, n);
    len += n;
    pos_ += n;
    if (len == kMaxPiece) break;
    if (n == limit) continue;  // buffer used up: refill and go on
    char c = buf_[pos_++];
    if (c == '\r') continue;
    if (c == kCtrlZ) {
      ended_ = true;
      pos_ = end_;
      break;
    }
    piece_[len++] = c;  // the line feed ends the piece
    break;
  }
  if (failed_) return Result::error;
  if (len == 0) return Result::end;
  ++pieces_;
  const void* nul = std::memchr(piece_.data(), '\0', len);
  line_ = std::string_view(piece_.data(),
                           nul ? static_cast<std::size_t>(static_cast<const char*>(nul) -
                                                          piece_.data())
                               : len);
  return Result::line;
}

}  // namespace bvafix
