// The two-thread conversion's hand-over in process: every byte read, in
// order, whatever the block size; the outputs written in order; a failure
// on either side seen by the other.
#include "io/pipeline.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include "run_util.h"

namespace bvafix::testing {
namespace {

FilePtr fileOf(const std::string& text) {
  FilePtr file(std::tmpfile());
  std::fwrite(text.data(), 1, text.size(), file.get());
  std::rewind(file.get());
  return file;
}

TEST(Pipeline, ReadsEveryByteInOrder) {
  std::mt19937 rng(3);
  std::string text(300'000, '\0');
  for (char& c : text) c = static_cast<char>(rng());
  for (const std::size_t block :
       {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{128 * 1024}}) {
    const FilePtr file = fileOf(block == 1 ? text.substr(0, 20'000) : text);
    Pipeline pipeline(file.get(), block);
    std::string got;
    int error = -1;
    const auto failure = pipeline.run([&]() -> std::optional<Failure> {
      char chunk[1000];
      for (;;) {
        const std::size_t n = pipeline.read(chunk, 1 + rng() % sizeof chunk, error);
        if (n == 0) return std::nullopt;
        got.append(chunk, n);
      }
    });
    EXPECT_FALSE(failure.has_value());
    EXPECT_EQ(error, 0);
    EXPECT_EQ(got, block == 1 ? text.substr(0, 20'000) : text) << block;
  }
}

TEST(Pipeline, ReadFailureReachesTheReader) {
  FilePtr directory(std::fopen(".", "rb"));  // opens, but cannot be read
  ASSERT_TRUE(directory);
  Pipeline pipeline(directory.get(), 64);
  int error = 0;
  std::size_t n = 1;
  pipeline.run([&]() -> std::optional<Failure> {
    char chunk[16];
    n = pipeline.read(chunk, sizeof chunk, error);
    return std::nullopt;
  });
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(error, EISDIR);
}

// Three files written at once through the sink by the converting side, which
// runs on a thread of its own: each file gets its text in its own order.
TEST(Pipeline, WritesEachFileInOrder) {
  ScratchDir dir;
  const FilePtr input = fileOf("");
  Pipeline pipeline(input.get(), 16);
  OutFile files[3];
  std::string expected[3];
  for (int k = 0; k < 3; ++k) {
    const std::string name = (dir / ("out" + std::to_string(k))).string();
    ASSERT_TRUE(files[k].adopt(::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), name));
    files[k].sendTo(pipeline);
  }
  const std::thread::id caller = std::this_thread::get_id();
  bool converterIsOther = false;
  pipeline.run([&]() -> std::optional<Failure> {
    converterIsOther = std::this_thread::get_id() != caller;
    for (int line = 0; line < 40'000; ++line) {
      const int k = line % 3;
      const std::string text =
          "line " + std::to_string(line) + " of file " + std::to_string(k) + "\n";
      files[k].write(text);
      expected[k] += text;
    }
    return std::nullopt;
  });
  EXPECT_TRUE(converterIsOther);
  for (int k = 0; k < 3; ++k) {
    files[k].sendToSelf();
    ASSERT_TRUE(files[k].close());
    EXPECT_EQ(dir.read("out" + std::to_string(k)), expected[k]) << k;
  }
}

// A full disk under one output: the converting side sees the failure, and
// the file keeps it once the pipeline is done.
TEST(Pipeline, WriteFailureReachesTheConverter) {
  const FilePtr input = fileOf("");
  Pipeline pipeline(input.get(), 16);
  OutFile full;
  ASSERT_TRUE(full.adopt(::open("/dev/full", O_WRONLY), "/dev/full"));
  full.sendTo(pipeline);
  bool seen = false;
  pipeline.run([&]() -> std::optional<Failure> {
    const std::string text(1000, 'x');
    for (int k = 0; k < 10'000 && !seen; ++k) {
      full.write(text);
      seen = full.failed();
    }
    return std::nullopt;
  });
  EXPECT_TRUE(seen);
  full.sendToSelf();
  EXPECT_TRUE(full.failed());
  EXPECT_EQ(full.error(), ENOSPC);
}

// Two threads only for a large capture when two CPUs are free to the run.
TEST(Pipeline, TwoThreadsOnlyWhereTheyCanHelp) {
  FilePtr large(std::tmpfile());
  ASSERT_EQ(ftruncate(fileno(large.get()), 4L * 1024 * 1024), 0);
  const FilePtr small = fileOf("Segment: A\n");
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_FALSE(worthTwoThreads(small.get(), 4L * 1024 * 1024));
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_FALSE(worthTwoThreads(large.get(), 4L * 1024 * 1024));
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "this machine lets the test run on one CPU only";
  EXPECT_TRUE(worthTwoThreads(large.get(), 4L * 1024 * 1024));
}

}  // namespace
}  // namespace bvafix::testing
