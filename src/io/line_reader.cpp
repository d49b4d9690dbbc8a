#include "io/line_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace bvafix {

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
constexpr char kCtrlZ = '\x1a';

}  // namespace

LineReader::LineReader() : buf_(new char[kBufferSize]) {}

bool LineReader::open(const std::string& path) {
  close();
  errno = 0;
  file_.reset(std::fopen(path.c_str(), "rb"));
  if (!file_) error_ = errno;
  if (file_) std::setvbuf(file_.get(), nullptr, _IONBF, 0);  // this class buffers
  return file_ != nullptr;
}

void LineReader::open(FilePtr file) {
  close();
  file_ = std::move(file);
  std::setvbuf(file_.get(), nullptr, _IONBF, 0);
}

void LineReader::open(ByteSource& source) {
  close();
  source_ = &source;
}

void LineReader::close() {
  file_.reset();
  source_ = nullptr;
  pos_ = end_ = 0;
  ended_ = failed_ = false;
  pieces_ = 0;
  lines_ = 0;
  endedLine_ = false;
  line_ = {};
  forgetFinds();
}

void LineReader::forgetFinds() {
  nextCr_ = nextCtrlZ_ = nextNul_ = special_ = hardStop_ = nextSkipStop_ = kNotFound;
}

bool LineReader::refill() {
  if (ended_ || failed_ || (!file_ && source_ == nullptr)) return false;
  // Keep the unread bytes, moved to the front, and fill the rest.
  const std::size_t kept = end_ - pos_;
  std::memmove(buf_.get(), buf_.get() + pos_, kept);
  pos_ = 0;
  end_ = kept;
  forgetFinds();
  int error = 0;
  std::size_t n = 0;
  if (source_ != nullptr) {
    n = source_->read(buf_.get() + kept, kBufferSize - kept, error);
  } else {
    n = std::fread(buf_.get() + kept, 1, kBufferSize - kept, file_.get());
    if (n == 0 && std::ferror(file_.get())) error = errno;
  }
  end_ += n;
  if (n > 0) return true;
  if (error != 0) {
    failed_ = true;
    error_ = error;
  } else {
    ended_ = true;
  }
  return false;
}

std::size_t LineReader::find(char c, std::size_t& cache) {
  if (cache == kNotFound || cache < pos_) {
    const void* at = std::memchr(buf_.get() + pos_, c, end_ - pos_);
    cache = at ? static_cast<std::size_t>(static_cast<const char*>(at) - buf_.get()) : end_;
  }
  return cache;
}

void LineReader::findHardStop() {
  if (hardStop_ == kNotFound || hardStop_ < pos_)
    hardStop_ = std::min(find(kCtrlZ, nextCtrlZ_), find('\0', nextNul_));
}

void LineReader::findSpecial() {
  special_ = std::min({find('\r', nextCr_), find(kCtrlZ, nextCtrlZ_), find('\0', nextNul_)});
}

LineReader::Result LineReader::readInBuffer() {
  if (end_ - pos_ <= kScanBytes && !ended_ && !failed_ && refill() && wide_ &&
      end_ - pos_ > kScanBytes)
    return read();  // in place again, with no search of the whole buffer
  if (failed_) return Result::error;
  const std::size_t avail = end_ - pos_;
  if (avail == 0) return Result::end;
  findHardStop();
  // One byte more than read() looks at: a carriage return dropped before the
  // line feed leaves room for one more character in the piece.
  const std::size_t window = avail < kMaxPiece + 1 ? avail : kMaxPiece + 1;
  const void* lf = std::memchr(buf_.get() + pos_, '\n', window);
  if (lf == nullptr) return readGeneral();
  return readToLineFeed(static_cast<std::size_t>(static_cast<const char*>(lf) - buf_.get()));
}

LineReader::Result LineReader::readToLineFeed(std::size_t nl) {
  char* const base = buf_.get();
  const std::size_t start = pos_;
  // "text\r\n", the line end of DOS files: only this line is searched for
  // another carriage return, not the rest of the buffer. It reads as
  // "text\n": the piece ends at the CR, rewritten as the line feed.
  if (nl > start && base[nl - 1] == '\r' && nl - start <= kMaxPiece &&
      find(kCtrlZ, nextCtrlZ_) > nl && find('\0', nextNul_) > nl &&
      std::memchr(base + start, '\r', nl - 1 - start) == nullptr) {
    base[nl - 1] = '\n';
    pos_ = nl + 1;
    return setLine(base + start, nl - start);
  }
  if (special_ == kNotFound || special_ < pos_) findSpecial();
  // The limits differ by one on purpose: a piece holds at most kMaxPiece
  // characters with its line feed, so a plain line may end at start +
  // kMaxPiece - 1, but one whose carriage return is dropped at start + kMaxPiece.
  if (special_ > nl && nl - start < kMaxPiece) {
    pos_ = nl + 1;
    return setLine(base + start, nl + 1 - start);
  }
  if (nextCtrlZ_ <= nl) return readGeneral();
  std::size_t pieceEnd = nl + 1;
  if (nextCr_ < nl) {
    // Only "text\r\n" stays in place: it reads as "text\n", so the piece
    // ends at the CR, rewritten as the line feed.
    if (nextCr_ != nl - 1 || nl - start > kMaxPiece) return readGeneral();
    base[nextCr_] = '\n';
    pieceEnd = nl;
  } else if (nl - start >= kMaxPiece) {
    return readGeneral();
  }
  pos_ = nl + 1;
  return setLine(base + start, std::min(nextNul_, pieceEnd) - start);
}

namespace {

// The last line feed in [from, from + n), or nullptr.
const char* lastLineFeed(const char* from, std::size_t n) {
#if defined(__GLIBC__)
  return static_cast<const char*>(memrchr(from, '\n', n));
#else
  for (std::size_t i = n; i > 0; --i)
    if (from[i - 1] == '\n') return from + i - 1;
  return nullptr;
#endif
}

}  // namespace

void LineReader::skipLinesWithout(char c) {
  if (end_ - pos_ <= kMaxPiece + 1 && !ended_ && !failed_) refill();
  if (failed_) return;
  // Nothing after a Ctrl-Z is ever read, and the line holding `c` is read.
  // A line feed always ends a piece, whatever came before it, so the reading
  // can go on from just after any of them: the last one before `stop`.
  const std::size_t stop = std::min(find(kCtrlZ, nextCtrlZ_), find(c, nextSkipStop_));
  if (stop <= pos_) return;
  const char* const base = buf_.get();
  if (const char* lf = lastLineFeed(base + pos_, stop - pos_))
    pos_ = static_cast<std::size_t>(lf - base) + 1;
}

LineReader::Result LineReader::readGeneral() {
  std::size_t len = 0;
  for (;;) {
    if (pos_ == end_ && !refill()) break;
    // Copy the longest run of ordinary bytes at once; only a carriage return,
    // Ctrl-Z, the line feed and the piece limit stop it.
    const char* start = buf_.get() + pos_;
    const std::size_t avail = end_ - pos_;
    const std::size_t room = kMaxPiece - len;
    const std::size_t limit = avail < room ? avail : room;
    std::size_t n = 0;
    while (n < limit) {
      const char c = start[n];
      if (c == '\r' || c == kCtrlZ || c == '\n') break;
      ++n;
    }
    std::memcpy(piece_.data() + len, start, n);
    len += n;
    pos_ += n;
    if (len == kMaxPiece) break;
    if (n == limit) continue;  // the buffer is used up: refill and go on
    const char c = buf_[pos_++];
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
  piece_[len] = '\0';  // closes a piece that does not end with its line feed
  const bool ended = piece_[len - 1] == '\n';
  const void* nul = std::memchr(piece_.data(), '\0', len);
  const Result result =
      setLine(piece_.data(),
              nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - piece_.data()) : len);
  endedLine_ = ended;
  return result;
}

}  // namespace bvafix
