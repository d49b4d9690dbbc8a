// A buffered output file that remembers whether any write to it failed.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "io/file_ptr.h"

namespace bvafix {

class StreamHash;
class TempFiles;

class OutFile {
 public:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  // Takes full buffers to write on another thread, in the order given.
  class Sink {
   public:
    virtual ~Sink() = default;
    // `used` bytes of `buffer`, for `file`; returns an empty buffer of
    // kBufferSize bytes to go on with.
    virtual std::unique_ptr<char[]> take(OutFile& file, std::unique_ptr<char[]> buffer,
                                         std::size_t used) = 0;
  };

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
  // The temporary file's path, until it is published.
  const std::string& temporaryPath() const { return temporary_; }
  // The temporary file was moved to its name by its TempFiles.
  void published() { temporary_.clear(); }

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

  // Hands the buffered text to the system (or to the sink); false once any
  // write has failed.
  bool flush();

  // From now on full buffers go to `sink`, which writes them with
  // writeOut() on its own thread; failed() sees its failures at once.
  void sendTo(Sink& sink) { sink_ = &sink; }
  // Writes as the sink's thread: `n` bytes of `text` to the file.
  void writeOut(const char* text, std::size_t n);
  // Back to writing itself, once the sink has written everything it took.
  void sendToSelf();
  // Flushes and closes; with `sync`, first waits until the text is on the
  // disk. False when the file lost any text.
  bool close(bool sync = false);
  // Moves a closed temporary file to its name; false when that fails.
  bool publish();
  // Closes, and removes a temporary file that was not published.
  void discard();
  bool failed() const { return failed_ || sinkError_.load(std::memory_order_relaxed) != 0; }
  // The system's error number of the failed create or write.
  int error() const { return failed_ ? error_ : sinkError_.load(std::memory_order_relaxed); }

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
  Sink* sink_ = nullptr;
  std::atomic<int> sinkError_{0};  // the first failure of writeOut, set on the sink's thread
};

}  // namespace bvafix
