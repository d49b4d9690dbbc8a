#include "bva/input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace bvafix {

namespace {

// True for a FIFO or a pipe, which can be read only once.
bool readOnce(const std::string& name) {
  struct stat info {};
  return stat(name.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

}  // namespace

std::optional<Failure> Input::spool(const std::string& name, std::FILE* from) {
  spool_.reset(std::tmpfile());
  if (!spool_) return Failure{Failure::Kind::cantRead, name, errno, ""};
  // The copy goes through a small buffer: memory stays flat whatever comes.
  auto buffer = std::make_unique<char[]>(64 * 1024);
  for (;;) {
    const std::size_t n = std::fread(buffer.get(), 1, 64 * 1024, from);
    if (n > 0 && std::fwrite(buffer.get(), 1, n, spool_.get()) != n)
      return Failure{Failure::Kind::cantRead, name, errno, "cannot keep a copy of the input"};
    if (n < 64 * 1024) break;
  }
  if (std::ferror(from)) return Failure{Failure::Kind::cantRead, name, errno, ""};
  if (std::fflush(spool_.get()) != 0)
    return Failure{Failure::Kind::cantRead, name, errno, "cannot keep a copy of the input"};
  return std::nullopt;
}

std::optional<Failure> Input::open(const std::string& name, LineReader& reader,
                                   Failure::Kind cantOpen) {
  if (!spool_) {
    if (name == "-") {
      if (auto failure = spool(name, stdin)) return failure;
    } else if (readOnce(name)) {
      FilePtr pipe(std::fopen(name.c_str(), "rb"));
      if (!pipe) return Failure{cantOpen, name, errno, ""};
      if (auto failure = spool(name, pipe.get())) return failure;
    } else {
      if (!reader.open(name)) return Failure{cantOpen, name, reader.error(), ""};
      return std::nullopt;
    }
  }
  // Each pass reads the spool through its own stream, from the start.
  const int fd = dup(fileno(spool_.get()));
  if (fd < 0 || lseek(fd, 0, SEEK_SET) != 0) {
    const int error = errno;
    if (fd >= 0) close(fd);
    return Failure{cantOpen, name, error, ""};
  }
  FilePtr file(fdopen(fd, "rb"));
  if (!file) {
    close(fd);
    return Failure{cantOpen, name, errno, ""};
  }
  reader.open(std::move(file));
  return std::nullopt;
}

}  // namespace bvafix
