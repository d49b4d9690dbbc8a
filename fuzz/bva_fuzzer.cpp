// libFuzzer harness: any bytes, as an input file, through the whole run in
// process: both passes, every data line and both output files. Besides the
// sanitizers' findings it checks what every run must leave behind.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bvafix.h"
#include "reference_reader.h"

namespace {

std::string slurp(const char* name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

std::FILE* devNull() {
  static std::FILE* sink = std::fopen("/dev/null", "w");
  return sink;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Every run writes its three files into the current directory.
  static char dir[] = "/tmp/bvafix-fuzz-XXXXXX";
  if (mkdtemp(dir) == nullptr || chdir(dir) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream in("in.bva", std::ios::binary | std::ios::trunc);
    in.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  // The reader yields exactly the pieces of the byte-at-a-time model.
  {
    const std::vector<std::string> expected =
        bvafix::testing::referencePieces(std::string(reinterpret_cast<const char*>(data), size));
    bvafix::LineReader reader;
    check(reader.open("in.bva"), "the input opens");
    std::size_t n = 0;
    while (reader.read() == bvafix::LineReader::Result::line) {
      check(n < expected.size() && reader.line() == expected[n], "pieces match the model");
      ++n;
    }
    check(n == expected.size(), "as many pieces as the model");
  }

  bvafix::RunState state;
  state.console = devNull();
  state.errors = devNull();
  const char* argv[] = {"bvafix", "in.bva"};
  const int status = bvafix::run(2, argv, state);
  check(status == 0 || status == 1 || status == 3, "exit status is 0, 1 or 3");

  const std::string motion = slurp("motion.h");
  const std::string head = "#define TOTAL_SEGMENTS " + std::to_string(state.totalSegments) +
                           "\n#define TOTAL_FRAMES " + std::to_string(state.totalFrames) + "\n\n";
  check(motion.compare(0, head.size(), head) == 0, "motion.h starts with the count block");
  check(slurp("frame.h").empty(), "frame.h stays empty");
  if (status == 0) {
    const bool table = state.totalSegments > 0;
    check(table == (motion.size() > head.size()), "a table exactly when there are segments");
    check(!table || motion.compare(motion.size() - 4, 4, "}};\n") == 0, "the table is closed");
    const std::string checkLines = slurp("mydat.c");
    long lines = 0;
    for (char c : checkLines) lines += c == '\n';
    const long expected =
        table && state.totalFrames > 0 ? long{state.totalSegments} * state.totalFrames : 0;
    check(lines == expected, "one check line per frame");
  }
  return 0;
}
