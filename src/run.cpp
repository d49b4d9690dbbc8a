#include "run.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "convert_pass.h"
#include "failure.h"
#include "options.h"
#include "stats_pass.h"

namespace bvafix {

namespace {

// The outputs, in the order they are created.
constexpr const char* kOutputNames[] = {"motion.h", "mydat.c", "frame.h"};

// Refuses a run that would destroy its own input: the input is one of the
// existing outputs (or a link to one), or two outputs are one file, so that
// truncating one would empty the other. Looks, and touches nothing.
std::optional<Failure> checkIdentities(const std::string& input) {
  struct stat in {};
  const bool haveInput = input != "-" && stat(input.c_str(), &in) == 0;
  struct stat seen[std::size(kOutputNames)]{};
  bool exists[std::size(kOutputNames)] = {};
  for (std::size_t k = 0; k < std::size(kOutputNames); ++k) {
    exists[k] = stat(kOutputNames[k], &seen[k]) == 0;
    if (!exists[k]) continue;
    const auto same = [&](const struct stat& other) {
      return seen[k].st_dev == other.st_dev && seen[k].st_ino == other.st_ino;
    };
    if (haveInput && same(in))
      return Failure{
          Failure::Kind::inputIsOutput,
          "the input " + input + " is the output " + kOutputNames[k] + ": nothing was written", 0,
          ""};
    for (std::size_t j = 0; j < k; ++j) {
      if (exists[j] && same(seen[j]))
        return Failure{Failure::Kind::inputIsOutput,
                       std::string("the outputs ") + kOutputNames[j] + " and " + kOutputNames[k] +
                           " are one file: nothing was written",
                       0, ""};
    }
  }
  return std::nullopt;
}

// Creates (or truncates) the three outputs, before the input is looked at.
// motion.h is locked first, so that a second run in the same directory waits
// for this one to end.
std::optional<Failure> createOutputs(RunState& state) {
  OutFile frame;
  OutFile* const files[] = {&state.fpout, &state.fptest, &frame};
  for (std::size_t k = 0; k < std::size(files); ++k) {
    if (!files[k]->create(kOutputNames[k], files[k] == &state.fpout))
      return Failure{Failure::Kind::cantCreate, kOutputNames[k], files[k]->error(), ""};
  }
  // frame.h stays empty.
  frame.close();
  return std::nullopt;
}

// Whatever was printed must have reached standard output.
int checkConsole(RunState& state, int status) {
  if (std::fflush(state.console) == 0 && !std::ferror(state.console)) return status;
  std::fprintf(state.errors, "bvafix: standard output: %s\n",
               std::strerror(errno != 0 ? errno : EIO));
  return status == 0 || status == 4 ? 1 : status;
}

int convert(const Options& options, RunState& state) {
  state.infile = options.input;
  state.quiet = options.quiet;

  std::optional<Failure> failure = checkIdentities(state.infile);
  if (!failure) failure = createOutputs(state);
  if (!failure) failure = getStats(state);
  if (!failure) failure = convertAll(state);
  state.fpin.close();
  // Whatever ended the run, the text written so far reaches the files.
  // motion.h is closed last: its lock keeps a second run waiting until all
  // of this one's text is written.
  state.fptest.close();
  state.fpout.close();
  for (const OutFile* file : {&state.fpout, &state.fptest}) {
    if (file->failed() && !failure)
      failure = Failure{Failure::Kind::cantWrite, file->name(), file->error(), ""};
  }

  // The warnings come first, after what the console already holds, so that
  // they stay in order when both streams go to one place.
  std::fflush(state.console);
  state.warnings.report(state.errors);
  if (failure) {
    printFailure(*failure, state.console, state.errors);
    return exitStatus(*failure);
  }
  if (!state.quiet) {
    std::fprintf(state.console, "segs %d frames %d", state.totalSegments, state.totalFrames);
    std::fputs("Done\n", state.console);
  }
  if (options.strict && state.warnings.any()) {
    std::fputs("bvafix: --strict: the capture converted with warnings\n", state.errors);
    return 4;
  }
  return 0;
}

}  // namespace

int run(int argc, const char* const argv[], RunState& state) {
  if (argc < 2 || argv[1] == nullptr) {
    std::fputs("usage: bvafix FILE.bva\n", state.errors);
    return 2;
  }
  const auto parsed = parseOptions(argc, argv);
  if (const auto* error = std::get_if<UsageError>(&parsed)) {
    if (!error->message.empty()) std::fprintf(state.errors, "bvafix: %s\n", error->message.c_str());
    std::fputs(kUsage, state.errors);
    return 2;
  }
  const Options& options = std::get<Options>(parsed);
  int status = 0;
  switch (options.action) {
    case Options::Action::help:
      std::fputs(kHelp, state.console);
      break;
    case Options::Action::version:
      std::fputs("bvafix " BVAFIX_VERSION "\n", state.console);
      break;
    case Options::Action::convert:
      status = convert(options, state);
      break;
  }
  return checkConsole(state, status);
}

}  // namespace bvafix
