// The I/O floor of a conversion: reads INPUT once in 64 KiB blocks and, as
// it goes, writes TABLE_BYTES and CHECK_BYTES bytes (the sizes of a run's
// two outputs) to motion.h and mydat.c in the current directory, in 64 KiB
// blocks, in step with the reading. No conversion at all: the wall time of
// a run against this program's is what the converting costs beyond moving
// the bytes.
//
//   io_floor INPUT TABLE_BYTES CHECK_BYTES
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

bool writeAll(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t k = ::write(fd, data, n);
    if (k <= 0) return false;
    data += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: io_floor INPUT TABLE_BYTES CHECK_BYTES\n", stderr);
    return 2;
  }
  const int in = ::open(argv[1], O_RDONLY);
  const int table = ::open("motion.h", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int check = ::open("mydat.c", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || table < 0 || check < 0) {
    std::perror("io_floor");
    return 1;
  }
  // Each output is owed bytes in proportion to the input read so far, and
  // written in whole blocks as they fall due; the rest at the end.
  struct Out {
    int fd;
    long long total;
    long long written = 0;
  };
  Out outs[] = {{table, std::atoll(argv[2])}, {check, std::atoll(argv[3])}};
  const off_t size = ::lseek(in, 0, SEEK_END);
  ::lseek(in, 0, SEEK_SET);
  constexpr std::size_t kBlock = 64 * 1024;
  std::vector<char> block(kBlock);
  long long readSoFar = 0;
  for (;;) {
    const ssize_t n = ::read(in, block.data(), kBlock);
    if (n < 0) return 1;
    if (n == 0) break;
    readSoFar += n;
    for (Out& out : outs) {
      const auto due =
          static_cast<long long>(static_cast<double>(out.total) * static_cast<double>(readSoFar) /
                                 static_cast<double>(size > 0 ? size : 1));
      while (due - out.written >= static_cast<long long>(kBlock)) {
        if (!writeAll(out.fd, block.data(), kBlock)) return 1;
        out.written += static_cast<long long>(kBlock);
      }
    }
  }
  for (Out& out : outs) {
    while (out.written < out.total) {
      const long long m = std::min(out.total - out.written, static_cast<long long>(kBlock));
      if (!writeAll(out.fd, block.data(), static_cast<std::size_t>(m))) return 1;
      out.written += m;
    }
    ::close(out.fd);
  }
  ::close(in);
  return 0;
}
