/*
 * Runs the conversion on two threads that meet over one mutex and one condition variable. The
 * calling thread, in run(), reads input blocks into filled_ and writes each buffer queued in
 * pending_. The converting thread drains filled_ through read() and hands full output buffers to
 * take(). Blocks and buffers move between free lists and queues, so their count stays fixed and
 * whichever side runs out waits for the other.
 */
#include "io/pipeline.h"

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace bvafix {

Pipeline::Pipeline(std::FILE* input, std::size_t blockBytes)
    : input_(input), blockBytes_(std::max<std::size_t>(blockBytes, 1)) {
  for (std::size_t k = 0; k < kBlocks; ++k) freeBlocks_.emplace_back(new char[blockBytes_]);
}

std::optional<Failure> Pipeline::run(const std::function<std::optional<Failure>()>& convert) {
  std::optional<Failure> result;
  std::thread converter([&] {
    result = convert();
    const std::lock_guard lock(mutex_);
    converted_ = true;
    changed_.notify_all();
  });
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] {
      return !pending_.empty() || converted_ || (!ended_ && !freeBlocks_.empty());
    });
    // Writing first: the converting thread may be waiting for a buffer.
    if (!pending_.empty()) {
      Written w = std::move(pending_.front());
      pending_.pop_front();
      lock.unlock();
      w.file->writeOut(w.buffer.get(), w.used);
      lock.lock();
      freeBuffers_.push_back(std::move(w.buffer));
      changed_.notify_all();
      continue;
    }
    // This is reached only when pending_ is empty, so every buffer handed over has been written
    // before run returns.
    if (converted_) break;
    std::unique_ptr<char[]> block = std::move(freeBlocks_.back());
    freeBlocks_.pop_back();
    lock.unlock();
    const std::size_t n = std::fread(block.get(), 1, blockBytes_, input_);
    // A short read that got some bytes keeps them as a block; the end or error then shows on a
    // later fread that gets none.
    const int error = n == 0 && std::ferror(input_) ? (errno != 0 ? errno : EIO) : 0;
    lock.lock();
    if (n > 0) {
      filled_.push_back({std::move(block), n});
    } else {
      freeBlocks_.push_back(std::move(block));
      ended_ = true;
      readError_ = error;
    }
    changed_.notify_all();
  }
  lock.unlock();
  converter.join();
  return result;
}

std::size_t Pipeline::read(char* to, std::size_t n, int& error) {
  if (currentAt_ == current_.size) {
    std::unique_lock lock(mutex_);
    if (current_.bytes) {
      // The used-up block goes back to the reading thread before this thread waits, so the reader
      // can fill it ahead.
      freeBlocks_.push_back(std::move(current_.bytes));
      changed_.notify_all();
    }
    current_ = {};
    currentAt_ = 0;
    changed_.wait(lock, [this] { return !filled_.empty() || ended_; });
    if (filled_.empty()) {
      error = readError_;
      return 0;
    }
    current_ = std::move(filled_.front());
    filled_.pop_front();
  }
  // The copy returns at most what is left of the current block, for example 10 bytes when n is 100
  // and 10 remain, so callers loop for more.
  const std::size_t k = std::min(n, current_.size - currentAt_);
  std::memcpy(to, current_.bytes.get() + currentAt_, k);
  currentAt_ += k;
  return k;
}

std::unique_ptr<char[]> Pipeline::take(OutFile& file, std::unique_ptr<char[]> buffer,
                                       std::size_t used) {
  std::unique_lock lock(mutex_);
  pending_.push_back({&file, std::move(buffer), used});
  changed_.notify_all();
  // The first kBuffers hand-overs allocate new buffers; after that the converting thread waits
  // until the writing thread frees one.
  if (freeBuffers_.empty() && buffersMade_ < kBuffers) {
    ++buffersMade_;
    lock.unlock();
    return std::unique_ptr<char[]>(new char[OutFile::kBufferSize]);
  }
  changed_.wait(lock, [this] { return !freeBuffers_.empty(); });
  std::unique_ptr<char[]> fresh = std::move(freeBuffers_.back());
  freeBuffers_.pop_back();
  return fresh;
}

bool worthTwoThreads(std::FILE* input, long threshold) {
  cpu_set_t cpus;
  if (sched_getaffinity(0, sizeof cpus, &cpus) != 0 || CPU_COUNT(&cpus) < 2) return false;
  struct stat st {};
  return fstat(fileno(input), &st) == 0 && st.st_size >= threshold;
}

}  // namespace bvafix
