/*
 * Runs one invocation: run checks the arguments, parses the options and dispatches to help,
 * version or convert, and ends by making sure standard output received everything. convert builds
 * the table form, the outputs, the input and the observers that watch the conversion. It then
 * takes each step only while no failure is held: check the output places, open the input, open the
 * outputs, run the statistics pass, write the prologue and check the counts, run the conversion
 * pass. outputs.finish closes the run through announce, which prints the warnings and then either
 * the failure or the summary and report. The exit status comes from a failure, from --strict, or
 * is kConverted.
 */
#include "cli/run.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bva/input.h"
#include "bva/stats_pass.h"
#include "cli/exit_status.h"
#include "cli/failure.h"
#include "cli/options.h"
#include "convert/convert_pass.h"
#include "convert/warnings.h"
#include "output/outputs.h"
#include "output/table_form.h"
#include "view/preview.h"
#include "view/report.h"

namespace bvafix {

namespace {

// Whatever was printed must have reached standard output.
int checkConsole(const Console& console, int status) {
  if (console.flushOut()) return status;
  // A failed flush that left errno at 0 is still reported, as EIO.
  std::fprintf(console.err, "bvafix: standard output: %s\n",
               std::strerror(errno != 0 ? errno : EIO));
  // Only a success status becomes kFailed; a run that had already failed keeps its own status.
  return status == exit_status::kConverted || status == exit_status::kStrictWarnings
             ? exit_status::kFailed
             : status;
}

int convert(const Options& options, Console& console) {
  console.quiet = options.quiet;
  const std::unique_ptr<TableForm> form =
      TableForm::make(options.name, options.input, options.progmem);
  Outputs outputs(*form, options.outputDir, options.preview, console);
  Input input(options.input);
  Warnings warnings;
  Report report;
  std::optional<Preview> preview;
  std::vector<CaptureObserver*> observers = {&warnings};
  // The form's own observer, when it has one, sees each line after the warnings do.
  if (CaptureObserver* facts = form->observer()) observers.push_back(facts);
  if (options.report) observers.push_back(&report);
  if (options.preview)
    observers.push_back(&preview.emplace(outputs.page(), captureLabel(options.input)));

  // The input is open (and a pipe spooled) before the output folder is
  // locked. The classic form empties its files even for an input that cannot
  // be opened, and says so after.
  std::optional<Failure> failure = outputs.checkPlaces();
  std::optional<Failure> unopened;
  if (!failure) {
    // If the input cannot be opened, a form that writes in place still goes on to open, and so
    // empty, its outputs; the failure is only taken up after outputs.open.
    unopened = input.open();
    if (unopened && !form->writesInPlace()) failure = unopened;
  }
  if (!failure) failure = outputs.open(input);
  if (!failure) failure = unopened;
  Counts counts;
  if (!failure) {
    Counted counted = getStats(input, console, warnings);
    counts = counted.counts;
    failure = counted.failure;
  }
  if (!failure) {
    outputs.table().write(form->prologue(counts));
    failure = form->checkCounts(counts, input.name());
    // A table larger than kNearProgmemBytes is only a warning, never a failure.
    if (options.progmem && tableBytes(counts) > kNearProgmemBytes)
      warnings.farTable(tableBytes(counts));
  }
  if (!failure)
    failure = convertAll(input, counts, {*form, outputs.table(), outputs.check()}, observers);
  // Computed here because both announce and outputs.finish use it.
  const bool rejected = options.strict && warnings.any();
  if (preview && !failure) preview->finish(warnings.lines());

  int status = exit_status::kConverted;
  // outputs.finish calls this with the failure the run ends on; it returns whether standard output
  // flushed.
  const auto announce = [&](const std::optional<Failure>& ending) {
    // The warnings come first, after what the console already holds, so that
    // they stay in order when both streams go to one place.
    std::fflush(console.out);
    warnings.report(console.err, input.name());
    if (ending) {
      printFailure(*ending, console.out, console.err);
      status = exitStatus(*ending);
      return console.flushOut();
    }
    if (!console.quiet) {
      // Printed without a line feed, so "Done" ends the same line.
      std::fprintf(console.out, "segs %d frames %d", counts.segments, counts.frames);
      std::fputs("Done\n", console.out);
    }
    if (options.report) report.print(console.out, counts);
    if (rejected) {
      std::fprintf(console.err, "bvafix: --strict: the capture converted with warnings%s\n",
                   form->strictNote());
      status = exit_status::kStrictWarnings;
    }
    return console.flushOut();
  };
  // A failure that outputs.finish reports itself replaces whatever status announce set.
  if (auto late = outputs.finish(failure, counts, !rejected, announce)) {
    printFailure(*late, console.out, console.err);
    status = exitStatus(*late);
  }
  return status;
}

}  // namespace

int run(int argc, const char* const argv[], Console& console) {
  // Checked before parseOptions, so a run with no arguments gets only the short usage line.
  if (argc < 2 || argv[1] == nullptr) {
    std::fputs("usage: bvafix FILE.bva\n", console.err);
    return exit_status::kUsage;
  }
  const auto parsed = parseOptions(argc, argv);
  if (const auto* error = std::get_if<UsageError>(&parsed)) {
    if (!error->message.empty()) std::fprintf(console.err, "bvafix: %s\n", error->message.c_str());
    std::fputs(kUsage, console.err);
    return exit_status::kUsage;
  }
  const Options& options = std::get<Options>(parsed);
  int status = exit_status::kConverted;
  switch (options.action) {
    case Options::Action::help:
      std::fputs(kHelp, console.out);
      break;
    case Options::Action::version:
      std::fputs("bvafix " BVAFIX_VERSION "\n", console.out);
      break;
    case Options::Action::convert:
      status = convert(options, console);
      break;
  }
  // Every action, help and version included, ends by checking standard output.
  return checkConsole(console, status);
}

}  // namespace bvafix
