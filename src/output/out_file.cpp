#include "output/out_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace bvafix {

OutFile::OutFile() : buf_(new char[kBufferSize]) {}

OutFile::~OutFile() {
  discard();
}

void OutFile::begin(const std::string& name) {
  discard();
  name_ = name;
  used_ = 0;
  failed_ = false;
  error_ = 0;
}

bool OutFile::create(const std::string& name, bool lock) {
  begin(name);
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (lock ? 0 : O_TRUNC), 0666);
  // Only a regular file is truncated once locked: a device or a pipe has
  // nothing to cut.
  struct stat info {};
  if (fd < 0 || (lock && (flock(fd, LOCK_EX) != 0 || fstat(fd, &info) != 0 ||
                          (S_ISREG(info.st_mode) && ftruncate(fd, 0) != 0)))) {
    error_ = errno;
    if (fd >= 0) ::close(fd);
    return false;
  }
  return adopt(fd);
}

bool OutFile::createTemporary(const std::string& name) {
  begin(name);
  // A hidden name beside the target, so that the rename stays within one file
  // system; O_EXCL and a new suffix until one is free. Made with the mode a
  // new file gets, not mkstemp's 0600.
  const std::size_t slash = name.find_last_of('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  for (unsigned attempt = 0;; ++attempt) {
    std::string path = name.substr(0, base) + "." + name.substr(base) + ".tmp" +
                       std::to_string(getpid()) + "-" + std::to_string(attempt);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      temporary_ = std::move(path);
      return adopt(fd);
    }
    if (errno != EEXIST || attempt == 1000) {
      error_ = errno;
      return false;
    }
  }
}

bool OutFile::adopt(int fd) {
  file_.reset(fdopen(fd, "wb"));
  if (!file_) {
    error_ = errno;
    ::close(fd);
    return false;
  }
  // This class buffers already; a second buffer in the stream would only copy.
  std::setvbuf(file_.get(), nullptr, _IONBF, 0);
  return true;
}

void OutFile::write(std::string_view text) {
  while (!text.empty()) {
    if (used_ == kBufferSize) flush();
    std::size_t n = std::min(text.size(), kBufferSize - used_);
    std::memcpy(buf_.get() + used_, text.data(), n);
    used_ += n;
    text.remove_prefix(n);
  }
}

bool OutFile::flush() {
  if (used_ > 0 && file_ && !failed_) {
    if (std::fwrite(buf_.get(), 1, used_, file_.get()) != used_) {
      failed_ = true;
      error_ = errno;
    }
  }
  used_ = 0;  // text that could not be written is dropped, and the failure kept
  return !failed_ && file_ != nullptr;
}

bool OutFile::close() {
  if (!file_) return !failed_;
  flush();
  if (std::fclose(file_.release()) != 0 && !failed_) {
    failed_ = true;
    error_ = errno;
  }
  return !failed_;
}

bool OutFile::publish() {
  if (!close()) return false;
  if (temporary_.empty()) return true;
  if (std::rename(temporary_.c_str(), name_.c_str()) != 0) {
    failed_ = true;
    error_ = errno;
    return false;
  }
  temporary_.clear();
  return true;
}

void OutFile::discard() {
  if (file_) std::fclose(file_.release());
  used_ = 0;
  if (temporary_.empty()) return;
  ::unlink(temporary_.c_str());
  temporary_.clear();
}

}  // namespace bvafix
