// The conversion on two cores: this thread reads the input in blocks and
// writes the outputs' full buffers while a second thread converts. Every
// system call of the conversion stays on this thread, so signals and errors
// are what they are in a serial run; the converting thread only copies bytes
// from and to memory. Memory stays bounded: a few input blocks and output
// buffers are in flight, then each side waits for the other.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/failure.h"
#include "io/line_reader.h"
#include "io/out_file.h"

namespace bvafix {

class Pipeline final : public ByteSource, public OutFile::Sink {
 public:
  static constexpr std::size_t kBlocks = 3;   // input blocks, read ahead or being converted
  static constexpr std::size_t kBuffers = 3;  // output buffers handed over, besides each file's own

  // Reads `input` in blocks of `blockBytes`.
  Pipeline(std::FILE* input, std::size_t blockBytes);

  // Runs `convert` on a second thread, reading through this source and
  // writing to files sent here (OutFile::sendTo), while this thread does
  // the reading and the writing. Returns what `convert` returns once every
  // buffer it handed over has been written.
  std::optional<Failure> run(const std::function<std::optional<Failure>()>& convert);

  // The converting thread's side.
  std::size_t read(char* to, std::size_t n, int& error) override;
  std::unique_ptr<char[]> take(OutFile& file, std::unique_ptr<char[]> buffer,
                               std::size_t used) override;

 private:
  struct Block {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
  };
  struct Written {
    OutFile* file;
    std::unique_ptr<char[]> buffer;
    std::size_t used;
  };

  std::FILE* input_;
  const std::size_t blockBytes_;

  std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_:
  std::deque<Block> filled_;                         // read, waiting to be converted
  std::vector<std::unique_ptr<char[]>> freeBlocks_;  // to read into
  bool ended_ = false;                               // the input is read to its end
  int readError_ = 0;                                // and why, if it failed
  std::deque<Written> pending_;                      // handed over, waiting to be written
  std::vector<std::unique_ptr<char[]>> freeBuffers_;
  std::size_t buffersMade_ = 0;
  bool converted_ = false;  // the converting thread is done

  // The converting thread's own: the block it reads from.
  Block current_;
  std::size_t currentAt_ = 0;
};

// Whether a conversion of `input` is worth a second thread: the process may
// run on two CPUs and the input holds at least `threshold` bytes.
bool worthTwoThreads(std::FILE* input, long threshold);

}  // namespace bvafix
