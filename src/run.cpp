#include "run.h"

#include <optional>
#include <string_view>
#include <utility>

#include "convert_pass.h"
#include "failure.h"
#include "stats_pass.h"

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

// Creates (or truncates) the three outputs, before the input is looked at.
std::optional<Failure> createOutputs(RunState& state) {
  const std::pair<OutFile*, const char*> outputs[] = {{&state.fpout, "motion.h"},
                                                      {&state.fptest, "mydat.c"}};
  for (const auto& [file, name] : outputs) {
    if (!file->create(name)) return Failure{Failure::Kind::cantCreate, name};
  }
  // frame.h is part of the set that programs built on the table include; it
  // stays empty.
  OutFile frame;
  if (!frame.create("frame.h")) return Failure{Failure::Kind::cantCreate, "frame.h"};
  frame.close();
  return std::nullopt;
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
    std::fputs("bvafix " BVAFIX_VERSION "\n", state.console);
    return 0;
  }
  state.infile = arg;

  std::optional<Failure> failure = createOutputs(state);
  if (!failure) failure = getStats(state);
  if (!failure) failure = convertAll(state);
  state.fpin.close();
  // Whatever ended the run, the text written so far reaches the files.
  for (OutFile* file : {&state.fpout, &state.fptest}) {
    if (!file->close() && !failure) failure = Failure{Failure::Kind::cantWrite, file->name()};
  }

  // The warnings come first, after what the console already holds, so that
  // they stay in order when both streams go to one place.
  std::fflush(state.console);
  state.warnings.report(state.errors);
  if (failure) {
    printFailure(*failure, state.console, state.errors);
    return exitStatus(*failure);
  }
  std::fprintf(state.console, "segs %d frames %d", state.totalSegments, state.totalFrames);
  std::fputs("Done\n", state.console);
  return 0;
}

}  // namespace bvafix
