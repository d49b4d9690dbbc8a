#include <string_view>

#include "bvafix.h"
#include "messages.h"

namespace bvafix {

namespace {

constexpr const char* kHelp =
    "usage: bvafix FILE.bva\n"
    "\n"
    "Reads the BVA motion-capture file FILE.bva and writes, in the current\n"
    "directory:\n"
    "  motion.h  the segment and frame counts and the table motionData, every\n"
    "            frame of every segment in 16-bit fixed point (translations\n"
    "            times 60, rotations in 1/4096 of a turn)\n"
    "  mydat.c   one check line per frame: the stored values in source units\n"
    "  frame.h   an empty file\n"
    "Warnings about input that converts, but not as meant, go to standard error.\n"
    "\n"
    "Exit status: 0 on success; 1 when a file cannot be opened, read or written,\n"
    "or the input ends early; 2 when no file is given; 3 when a value is beyond\n"
    "the arithmetic of the conversion.\n";

int exitStatus(Status status) {
  switch (status) {
    case Status::ok:
      return 0;
    case Status::failed:
      return 1;
    case Status::overflow:
      return 3;
  }
  return 1;
}

}  // namespace

int run(int argc, const char* const argv[], RunState& state) {
  if (argc < 2 || argv[1] == nullptr) {
    std::fputs("usage: bvafix FILE.bva\n", state.errors);
    return 2;
  }
  const std::string_view arg = argv[1];
  if (arg == "-h" || arg == "--help") {
    std::fputs(kHelp, state.console);
    return 0;
  }
  if (arg == "--version") {
    std::fprintf(state.console, "bvafix %.*s\n", static_cast<int>(kVersion.size()),
                 kVersion.data());
    return 0;
  }
  state.infile = arg;

  // All three outputs are created, truncated, before the input is looked at.
  const std::pair<OutFile*, const char*> outputs[] = {
      {&state.fpout, "motion.h"}, {&state.fptest, "mydat.c"}, {&state.fpinclude, "frame.h"}};
  for (const auto& [file, name] : outputs) {
    if (!file->create(name)) {
      std::fprintf(state.console, "ERROR: can't open %s\n", name);
      return 1;
    }
  }

  Status status = getStats(state);
  if (status == Status::ok) status = convertAll(state);
  state.fpin.close();
  // Whatever ended the run, the text written so far reaches the files.
  state.fpout.close();
  state.fptest.close();
  state.fpinclude.close();
  if (status == Status::ok) status = checkWrites(state);
  if (status != Status::ok) return exitStatus(status);

  reportWarnings(state);
  std::fprintf(state.console, "segs %d frames %d", state.totalSegments, state.totalFrames);
  std::fputs("Done\n", state.console);
  return 0;
}

}  // namespace bvafix
