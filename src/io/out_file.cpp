/*
 * Buffers an output file's text and writes it through a C stream, hashing each flushed block or
 * handing it to a sink. begin() resets everything for a new name. adopt() wraps a given
 * descriptor, while createTemporary() writes to a temporary that publish() renames onto the name
 * and discard() removes. The first failure is kept: later flushes write nothing, and close() and
 * publish() report it.
 */
#include "io/out_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "io/stream_hash.h"
#include "io/temp_files.h"

namespace bvafix {

OutFile::OutFile() : buf_(new char[kBufferSize]) {}

OutFile::~OutFile() {
  discard();
}

void OutFile::begin(const std::string& name) {
  discard();
  name_ = name;
  used_ = 0;
  hash_ = nullptr;
  failed_ = false;
  error_ = 0;
  sink_ = nullptr;
  sinkError_ = 0;
}

void OutFile::fail(int error) {
  // Only the first error is kept, so the report names what went wrong first.
  if (failed_) return;
  failed_ = true;
  error_ = error;
}

bool OutFile::adopt(int fd, const std::string& name) {
  begin(name);
  return attach(fd);
}

bool OutFile::attach(int fd) {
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

bool OutFile::createTemporary(const std::string& name, TempFiles& temps) {
  begin(name);
  const int fd = temps.create(name, temporary_);
  if (fd < 0) {
    error_ = errno;
    return false;
  }
  temps_ = &temps;
  return attach(fd);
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
  if (used_ > 0 && file_ && !failed()) {
    if (hash_ != nullptr) hash_->update(buf_.get(), used_);
    if (sink_ != nullptr) {
      // The sink takes the filled buffer and gives back the one to fill next.
      buf_ = sink_->take(*this, std::move(buf_), used_);
    } else if (std::fwrite(buf_.get(), 1, used_, file_.get()) != used_) {
      fail(errno);
    }
  }
  used_ = 0;  // text that could not be written is dropped, and the failure kept
  return !failed() && file_ != nullptr;
}

void OutFile::writeOut(const char* text, std::size_t n) {
  // Once a write has failed, later blocks are dropped, and the first error stays for sendToSelf()
  // to report.
  if (sinkError_.load(std::memory_order_relaxed) != 0) return;
  if (std::fwrite(text, 1, n, file_.get()) != n)
    sinkError_.store(errno != 0 ? errno : EIO, std::memory_order_relaxed);
}

void OutFile::sendToSelf() {
  sink_ = nullptr;
  if (const int error = sinkError_.exchange(0)) fail(error);
}

bool OutFile::close(bool sync) {
  if (!file_) return !failed_;
  flush();
  // With sync, fsync runs before fclose, so a failure to reach the disk is still reported.
  if (sync && !failed_ && fsync(fileno(file_.get())) != 0) fail(errno);
  // release() comes before fclose so the closer does not close the stream a second time.
  if (std::fclose(file_.release()) != 0) fail(errno);
  return !failed_;
}

bool OutFile::publish() {
  if (!close()) return false;
  if (temporary_.empty()) return true;
  if (!temps_->rename(temporary_, name_)) {
    fail(errno);
    return false;
  }
  temporary_.clear();
  return true;
}

void OutFile::discard() {
  if (file_) std::fclose(file_.release());
  used_ = 0;
  if (temporary_.empty()) return;
  temps_->remove(temporary_);
  temporary_.clear();
}

}  // namespace bvafix
