// A buffered output file that remembers whether any write to it failed.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "output/file_ptr.h"

namespace bvafix {

class OutFile {
 public:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  OutFile();
  ~OutFile();
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;

  // Creates or truncates `name`; false when that fails. With `lock`, waits
  // for an exclusive advisory lock on it first, kept until close(), and
  // truncates only once it holds it.
  bool create(const std::string& name, bool lock = false);
  // Creates a new file beside `name`, under a temporary name in the same
  // directory; publish() moves it to `name`. A file never published is
  // removed by discard() or at destruction. False when it cannot be created.
  bool createTemporary(const std::string& name);
  // The name it was created with (for a temporary file, the name it is meant
  // to get).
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
  // Moves a closed temporary file to its name; false when that fails.
  bool publish();
  // Closes and removes a temporary file that was not published.
  void discard();
  bool failed() const { return failed_; }
  // The system's error number of the failed create or write.
  int error() const { return error_; }

 private:
  // Drops any file it had and starts afresh on `name`.
  void begin(const std::string& name);
  // Adopts the open descriptor `fd`; false (with the reason kept) on failure.
  bool adopt(int fd);

  std::string name_;
  std::string temporary_;  // the temporary file's path, until it is published
  FilePtr file_;
  std::unique_ptr<char[]> buf_;
  std::size_t used_ = 0;
  bool failed_ = false;
  int error_ = 0;
};

}  // namespace bvafix
