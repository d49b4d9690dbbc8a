#include "app/run.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/capture_readers.h"
#include "app/options.h"
#include "base/console.h"
#include "base/exit_status.h"
#include "base/failure.h"
#include "emit/outputs.h"
#include "emit/table_form.h"
#include "io/input.h"
#include "table/capture_reader.h"
#include "table/fit.h"
#include "table/table_writer.h"
#include "table/warnings.h"
#include "view/preview.h"
#include "view/report.h"

namespace bvafix {

namespace {

// Whatever was printed must have reached standard output.
int checkConsole(const Console& console, int status) {
  if (console.flushOut()) return status;
  std::fprintf(console.err, "bvafix: standard output: %s\n",
               std::strerror(errno != 0 ? errno : EIO));
  return status == exit_status::kConverted || status == exit_status::kStrictWarnings
             ? exit_status::kFailed
             : status;
}

// The console lines of a capture's header: the frame count as written and
// the frame count, once the capture said how many frames it has.
void printCounted(const Console& console, const Counted& counted) {
  if (console.quiet || !counted.sawHeader) return;
  std::fprintf(console.out, "tmp1 %s\n", counted.token.c_str());
  std::fprintf(console.out, "totalFrames %d\n", counted.counts.frames);
}

// A failure that touches nothing: the capture is not what its format says,
// or cannot be read as the options ask.
bool touchesNothing(const Failure& failure) {
  return failure.kind == Failure::Kind::malformed || failure.kind == Failure::Kind::refused;
}

// One capture of the run, and what its conversion gathers.
struct Clip {
  explicit Clip(ClipSource from) : source(std::move(from)), input(source.input) {}
  ClipSource source;
  Input input;
  std::unique_ptr<CaptureReader> reader;
  Warnings warnings;
  Report report;
  Counted counted;
  Conversion conversion;
  std::vector<CaptureObserver*> observers;  // what looks at its rows besides the table
};

// Until any output is touched the run can still refuse: every input is
// opened, read as far as its format needs and fitted to the options. A
// failure that the classic form reports only after making its files comes
// back in `late`.
std::optional<Failure> prepare(const Options& options, const TableForm& form,
                               std::vector<std::unique_ptr<Clip>>& clips,
                               std::optional<Failure>& late, std::optional<std::string>& usage) {
  for (auto& clip : clips) {
    if (auto unopened = clip->input.open()) {
      if (!form.writesInPlace()) return unopened;
      late = std::move(unopened);
      return std::nullopt;
    }
  }
  const FitOptions fitting{options.fps, options.segments};
  const RowForm rows = options.local ? RowForm::local : RowForm::world;
  for (auto& clip : clips) {
    clip->reader = readerFor(clip->input, rows);
    clip->counted = clip->reader->readHeader(clip->warnings, options.segments.has_value());
    if (clip->counted.failure) {
      if (touchesNothing(*clip->counted.failure)) return clip->counted.failure;
      late = clip->counted.failure;
      return std::nullopt;
    }
    FitResult fitted = fitCapture(clip->counted, fitting, clip->input.name());
    if (fitted.usage) {
      usage = std::move(fitted.usage);
      return std::nullopt;
    }
    if (fitted.failure) return fitted.failure;
    clip->conversion = {clip->counted.counts, std::move(fitted.fit),
                        options.round ? Rounding::nearest : Rounding::truncate};
    if (auto failed = clip->reader->readAhead(clip->conversion, clip->observers, clip->warnings)) {
      if (touchesNothing(*failed)) return failed;
      late = std::move(failed);
      return std::nullopt;
    }
  }
  return std::nullopt;
}

int convert(const Options& options, Console& console) {
  console.quiet = options.quiet;
  if (!options.name && options.inputs.size() > 1)
    std::fprintf(console.err,
                 "bvafix: warning: without -n only the first capture is read; "
                 "%zu more argument%s ignored\n",
                 options.inputs.size() - 1, options.inputs.size() > 2 ? "s are" : " is");
  const std::unique_ptr<TableForm> form =
      TableForm::make(options.name, options.clips, options.progmem);
  Outputs outputs(*form, options.outputDir, options.preview, console);
  std::optional<Preview> preview;
  if (options.preview) preview.emplace(outputs.page(), captureLabel(options.input));
  std::vector<std::unique_ptr<Clip>> clips;
  std::vector<const Input*> inputs;
  for (std::size_t k = 0; k < options.clips.size(); ++k) {
    clips.push_back(std::make_unique<Clip>(options.clips[k]));
    Clip& clip = *clips.back();
    inputs.push_back(&clip.input);
    if (options.report) clip.observers.push_back(&clip.report);
    if (CaptureObserver* facts = form->observer(k)) clip.observers.push_back(facts);
    if (preview) clip.observers.push_back(&*preview);
  }
  const bool bank = clips.size() > 1;
  const std::optional<long> frameTimeUs =
      options.fps ? std::optional<long>(std::lround(1e6 / *options.fps)) : std::nullopt;
  if (options.fps) {
    for (auto& clip : clips) clip->report.useFrameTime(1 / *options.fps);
    if (preview) preview->useFrameTime(1 / *options.fps);
  }

  // The inputs are open (and pipes spooled) and read as far as they must be
  // before the output folder is locked. The classic form empties its files
  // even for an input that cannot be opened or read, and says so after.
  std::optional<Failure> late;
  std::optional<std::string> usage;
  std::optional<Failure> failure = outputs.checkPlaces();
  if (!failure) failure = prepare(options, *form, clips, late, usage);
  if (usage) {
    std::fprintf(console.err, "bvafix: %s\n", printable(*usage).c_str());
    std::fputs(kUsage, console.err);
    return exit_status::kUsage;
  }
  if (!failure) failure = outputs.open(inputs);
  if (!failure)
    for (const auto& clip : clips) printCounted(console, clip->counted);
  if (!failure) failure = late;
  for (std::size_t k = 0; k < clips.size() && !failure; ++k) {
    Clip& clip = *clips[k];
    const Counts table = clip.conversion.fit.table;
    if (k == 0) outputs.table().write(form->prologue(table));
    failure = form->checkCounts(table, clip.input.name());
    if (failure) break;
    if (options.progmem && tableBytes(table) > layout::kNearProgmemBytes)
      clip.warnings.farTable(tableBytes(table));
    form->clipCounts(k, table, frameTimeUs);
    outputs.check().write(form->checkStart(k));
    TableWriter writer(outputs.table(), outputs.check(), form->opening(k, table), table);
    if (preview) writer.alsoWrites(outputs.page());
    failure = clip.reader->convert(clip.conversion, writer, clip.observers, clip.warnings,
                                   options.threading);
    if (!failure) outputs.table().write(form->clipEnd(k));
  }
  bool warned = false;
  for (const auto& clip : clips) warned = warned || clip->warnings.any();
  const bool rejected = options.strict && warned;
  if (preview && !failure) preview->finish(clips.front()->warnings.lines());
  int status = exit_status::kConverted;
  const auto announce = [&](const std::optional<Failure>& ending) {
    // The warnings come first, after what the console already holds, so that
    // they stay in order when both streams go to one place.
    std::fflush(console.out);
    for (const auto& clip : clips) clip->warnings.report(console.err, clip->input.name());
    if (ending) {
      printFailure(*ending, console.out, console.err);
      status = exitStatus(*ending);
      return console.flushOut();
    }
    if (!console.quiet) {
      for (const auto& clip : clips) {
        const Counts table = clip->conversion.fit.table;
        if (bank) {
          std::fprintf(console.out, "clip %s: segs %d frames %d\n", clip->source.name.c_str(),
                       table.segments, table.frames);
        } else {
          std::fprintf(console.out, "segs %d frames %d", table.segments, table.frames);
        }
      }
      std::fputs("Done\n", console.out);
    }
    if (options.report) {
      for (const auto& clip : clips) {
        if (bank)
          std::fprintf(console.out, "clip %s (%s):\n", clip->source.name.c_str(),
                       printable(clip->input.name()).c_str());
        clip->report.print(console.out, clip->conversion.fit.table);
      }
    }
    if (rejected) {
      std::fprintf(console.err, "bvafix: --strict: the capture converted with warnings%s\n",
                   form->strictNote());
      status = exit_status::kStrictWarnings;
    }
    return console.flushOut();
  };
  if (auto failed = outputs.finish(failure, !rejected, announce)) {
    printFailure(*failed, console.out, console.err);
    status = exitStatus(*failed);
  }
  return status;
}

}  // namespace

int run(int argc, const char* const argv[], Console& console) {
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
  return checkConsole(console, status);
}

}  // namespace bvafix
