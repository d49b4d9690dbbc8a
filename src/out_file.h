// A buffered output file that remembers whether any write to it failed.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "file_ptr.h"

namespace bvafix {

class OutFile {
 public:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  OutFile();

  // Creates or truncates `name`; false when that fails. With `lock`, waits
  // for an exclusive advisory lock on it first, kept until close(), and
  // truncates only once it holds it.
  bool create(const std::string& name, bool lock = false);
  // The name it was created with.
  const std::string& name() const { return name_; }

  void write(std::string_view text);

  // Room for `n` (at most kBufferSize) bytes; `commit` takes the end of what
  // was written there.
  char* reserve(std::size_t n) {
    if (kBufferSize - used_ < n) flush();
    return buf_.get() + used_;
  }
  void commit(const char* end) { used_ = static_cast<std::size_t>(end - buf_.get()); }

  // Hands the buffered text to the system; false once any write has failed.
  bool flush();
  // Flushes and closes; false when the file lost any text.
  bool close();
  bool failed() const { return failed_; }
  // The system's error number of the failed create or write.
  int error() const { return error_; }

 private:
  std::string name_;
  FilePtr file_;
  std::unique_ptr<char[]> buf_;
  std::size_t used_ = 0;
  bool failed_ = false;
  int error_ = 0;
};

}  // namespace bvafix
