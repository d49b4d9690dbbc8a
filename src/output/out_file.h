// A buffered output file that remembers whether any write to it failed.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "output/file_ptr.h"

namespace bvafix {

class StreamHash;
class TempFiles;

class OutFile {
 public:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  OutFile();
  ~OutFile();
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;

  // Writes to `fd`, an open descriptor that it takes over, as the file
  // `name`; false when that fails (the descriptor is closed then).
  bool adopt(int fd, const std::string& name);
  // Creates a new file under a temporary name beside `name`; publish() moves
  // it to `name`. A file never published is removed by discard() or at
  // destruction. False when it cannot be created.
  bool createTemporary(const std::string& name, TempFiles& temps);
  // The name it was opened as (for a temporary file, the name it is meant to
  // get).
  const std::string& name() const { return name_; }
  // True for a temporary file not yet published nor discarded.
  bool isTemporary() const { return !temporary_.empty(); }

  // Every byte written from now on also goes into `hash`.
  void hashInto(StreamHash* hash) { hash_ = hash; }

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
  // Flushes and closes; with `sync`, first waits until the text is on the
  // disk. False when the file lost any text.
  bool close(bool sync = false);
  // Moves a closed temporary file to its name; false when that fails.
  bool publish();
  // Closes, and removes a temporary file that was not published.
  void discard();
  bool failed() const { return failed_; }
  // The system's error number of the failed create or write.
  int error() const { return error_; }

 private:
  // Drops any file it had and starts afresh on `name`.
  void begin(const std::string& name);
  // Writes to the open descriptor `fd` from now on; false when it cannot.
  bool attach(int fd);
  void fail(int error);

  std::string name_;
  std::string temporary_;       // the temporary file's path, until it is published
  TempFiles* temps_ = nullptr;  // who keeps the list of temporary files
  FilePtr file_;
  std::unique_ptr<char[]> buf_;
  std::size_t used_ = 0;
  StreamHash* hash_ = nullptr;
  bool failed_ = false;
  int error_ = 0;
};

}  // namespace bvafix
