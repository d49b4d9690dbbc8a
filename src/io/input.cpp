#include "io/input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace bvafix {

namespace {

// An unnamed file in TMPDIR, or /tmp when that is not set: gone with the run
// whatever ends it.
int unnamedTemporary() {
  const char* dir = std::getenv("TMPDIR");
  const std::string folder = dir != nullptr && *dir != '\0' ? dir : "/tmp";
  int fd = ::open(folder.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  // A file system without unnamed files: a named one, unlinked at once.
  std::string path = folder + "/bvafix-spool-XXXXXX";
  fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd >= 0) unlink(path.c_str());
  return fd;
}

// A UTF-8 byte order mark, which some editors and exporters write first:
// no capture's text, so every pass starts after it.
constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";

FilePtr streamOf(int fd) {
  FilePtr file(fdopen(fd, "rb"));
  if (!file) close(fd);
  return file;
}

// The first bytes of the file `fd`, read without moving its position.
std::string headOf(int fd) {
  char head[256];
  const ssize_t n = pread(fd, head, sizeof head, 0);
  return n > 0 ? std::string(head, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

std::optional<Failure> Input::spool(int from) {
  const int fd = unnamedTemporary();
  if (fd < 0)
    return Failure{Failure::Kind::cantRead, name_, errno, "cannot keep a copy of the input"};
  again_.reset(fdopen(fd, "w+b"));
  if (!again_) {
    close(fd);
    return Failure{Failure::Kind::cantRead, name_, errno, "cannot keep a copy of the input"};
  }
  // The copy goes through a small buffer: memory stays flat whatever comes.
  constexpr std::size_t kBlock = 64 * 1024;
  auto buffer = std::make_unique<char[]>(kBlock);
  for (;;) {
    const ssize_t n = read(from, buffer.get(), kBlock);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return Failure{Failure::Kind::cantRead, name_, errno, ""};
    }
    const auto size = static_cast<std::size_t>(n);
    if (std::fwrite(buffer.get(), 1, size, again_.get()) != size)
      return Failure{Failure::Kind::cantRead, name_, errno, "cannot keep a copy of the input"};
  }
  if (std::fflush(again_.get()) != 0)
    return Failure{Failure::Kind::cantRead, name_, errno, "cannot keep a copy of the input"};
  return std::nullopt;
}

std::optional<Failure> Input::open() {
  int fd = STDIN_FILENO;
  if (name_ != "-") {
    fd = ::open(name_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Failure{Failure::Kind::cantOpen, name_, errno, ""};
    struct stat info {};
    // A regular file (or a directory, which fails at its first read, or a
    // block device) is read in place, twice.
    if (fstat(fd, &info) == 0 &&
        !(S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode) || S_ISSOCK(info.st_mode))) {
      identity_ = FileId{info.st_dev, info.st_ino};
      head_ = headOf(fd);
      start_ = head_.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
      if (lseek(fd, static_cast<off_t>(start_), SEEK_SET) < 0 && start_ != 0) {
        const int error = errno;
        ::close(fd);
        return Failure{Failure::Kind::cantOpen, name_, error, ""};
      }
      // Every later pass reads this same file again, from its start, even
      // when another file has taken its name meanwhile.
      const int again = dup(fd);
      if (again < 0 || !(again_ = streamOf(again))) {
        const int error = errno;
        ::close(fd);
        return Failure{Failure::Kind::cantOpen, name_, error, ""};
      }
      first_ = streamOf(fd);
      if (!first_) return Failure{Failure::Kind::cantOpen, name_, errno, ""};
      return std::nullopt;
    }
  }
  std::optional<Failure> failure = spool(fd);
  if (fd != STDIN_FILENO) close(fd);
  if (!failure) {
    head_ = headOf(fileno(again_.get()));
    start_ = head_.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
  }
  if (!failure) failure = fromStart(first_, Failure::Kind::cantOpen);
  return failure;
}

std::optional<Failure> Input::fromStart(FilePtr& file, Failure::Kind cantOpen) const {
  // Each pass reads through its own stream, from the start.
  const int fd = dup(fileno(again_.get()));
  if (fd < 0 || lseek(fd, static_cast<off_t>(start_), SEEK_SET) != static_cast<off_t>(start_)) {
    const int error = errno;
    if (fd >= 0) close(fd);
    return Failure{cantOpen, name_, error, ""};
  }
  file = streamOf(fd);
  if (!file) return Failure{cantOpen, name_, errno, ""};
  return std::nullopt;
}

void Input::readFirst(LineReader& reader) {
  reader.open(std::move(first_));
}

std::optional<Failure> Input::reopen(FilePtr& file) {
  return fromStart(file, Failure::Kind::cantReopen);
}

std::optional<Failure> Input::reopen(LineReader& reader) {
  FilePtr file;
  if (auto failure = fromStart(file, Failure::Kind::cantReopen)) return failure;
  reader.open(std::move(file));
  return std::nullopt;
}

}  // namespace bvafix
