#include "cli/run.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "convert/convert_pass.h"
#include "cli/failure.h"
#include "cli/options.h"
#include "output/outputs.h"
#include "view/preview.h"
#include "view/report.h"
#include "bva/stats_pass.h"

namespace bvafix {

namespace {

// Whether everything printed so far has reached standard output.
bool consoleWritten(RunState& state) {
  return std::fflush(state.console) == 0 && !std::ferror(state.console);
}

// Whatever was printed must have reached standard output.
int checkConsole(RunState& state, int status) {
  if (consoleWritten(state)) return status;
  std::fprintf(state.errors, "bvafix: standard output: %s\n",
               std::strerror(errno != 0 ? errno : EIO));
  return status == 0 || status == 4 ? 1 : status;
}

// A table of no segment or no frame is no valid C array: the module form
// refuses it.
std::optional<Failure> checkArray(const RunState& state) {
  if (state.form.name.empty()) return std::nullopt;
  if (state.totalSegments <= 0)
    return Failure{Failure::Kind::refused,
                   "no segment block was found in " + state.infile +
                       ": a C array needs at least one; nothing was written",
                   0, ""};
  if (state.totalFrames <= 0)
    return Failure{Failure::Kind::refused,
                   "the frame count of " + state.infile + " is " +
                       std::to_string(state.totalFrames) +
                       ": a C array needs at least one frame; nothing was written",
                   0, ""};
  return std::nullopt;
}

int convert(const Options& options, RunState& state) {
  state.infile = options.input;
  state.quiet = options.quiet;
  Outputs outputs(options, state);
  Report report;
  if (options.report) state.observers.push_back(&report);
  std::optional<Preview> preview;
  if (options.preview) {
    preview.emplace(*options.preview, captureLabel(options.input));
    state.observers.push_back(&*preview);
  }

  std::optional<Failure> failure;
  if (preview) failure = outputs.checkExtra(*options.preview);
  if (!failure) failure = outputs.open();
  if (!failure && preview) failure = preview->open();
  if (!failure) failure = getStats(state);
  if (!failure) failure = checkArray(state);
  if (!failure) failure = convertAll(state);
  state.fpin.close();
  // The module moves into place only after a run that succeeded in every way,
  // its console text included.
  const bool rejected = options.strict && state.warnings.any();
  if (auto closing = outputs.close(!failure && !rejected && consoleWritten(state));
      closing && !failure)
    failure = closing;
  // The page shows any run that converted, warnings and all.
  if (preview) {
    if (auto closing = preview->finish(!failure, state.warnings.lines()); closing && !failure)
      failure = closing;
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
  if (options.report) report.print(state.console, state.totalSegments, state.totalFrames);
  if (options.strict && state.warnings.any()) {
    std::fprintf(state.errors, "bvafix: --strict: the capture converted with warnings%s\n",
                 outputs.moduleForm() ? ": the module was not written" : "");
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
