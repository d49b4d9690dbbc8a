#include <fcntl.h>

#include <cerrno>

#include "app/run.h"

int main(int argc, char* argv[]) {
  // A descriptor of the three standard ones that is closed would be taken by
  // the first file opened, and console text would land in it: give each one
  // /dev/null first.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF && open("/dev/null", O_RDWR) != fd) return 1;
  }
  bvafix::Console console;
  return bvafix::run(argc, argv, console);
}
