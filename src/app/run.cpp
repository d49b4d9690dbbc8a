#include "app/run.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "io/input.h"
#include "bva/stats_pass.h"
#include "bvh/bvh_convert.h"
#include "base/console.h"
#include "base/exit_status.h"
#include "base/failure.h"
#include "app/options.h"
#include "bva/bva_reader.h"
#include "table/fit.h"
#include "table/warnings.h"
#include "emit/outputs.h"
#include "emit/table_form.h"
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

// One capture of the run, and what its conversion gathers.
struct Clip {
  explicit Clip(ClipSource from) : source(std::move(from)), input(source.input) {}
  ClipSource source;
  Input input;
  Warnings warnings;
  Report report;
  Counted counted;
  Conversion conversion;
  bool bvh = false;
  BvhCapture bvhCapture;
};

// Until any output is touched the run can still refuse: every input is
// opened and counted, and fitted to the options. A failure that the classic
// form reports only after making its files comes back in `late`.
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
  for (auto& clip : clips) {
    clip->bvh = clip->input.isBvh();
    if (clip->bvh) {
      clip->counted = clip->bvhCapture.readHeader(clip->input);
      // A BVH file that is not well formed touches nothing.
      if (clip->counted.failure && clip->counted.failure->kind == Failure::Kind::malformed)
        return clip->counted.failure;
    } else {
      if (options.local)
        return Failure{Failure::Kind::refused,
                       "--local is for BVH captures, and " + clip->input.name() +
                           " is none (its first word is not HIERARCHY); nothing was written",
                       0, ""};
      clip->counted = getStats(clip->input, clip->warnings, options.segments.has_value());
    }
    if (clip->counted.failure) {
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
    if (clip->bvh) {
      // The whole MOTION section is read and posed now: the warnings and the
      // report see it here, and the table waits in memory.
      std::vector<CaptureObserver*> observers = {&clip->warnings};
      if (options.report) observers.push_back(&clip->report);
      if (auto failed = clip->bvhCapture.readMotion(clip->conversion,
                                                    options.local ? BvhForm::local : BvhForm::world,
                                                    observers, clip->warnings)) {
        if (failed->kind == Failure::Kind::malformed) return failed;
        late = std::move(failed);
        return std::nullopt;
      }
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
  std::vector<std::unique_ptr<Clip>> clips;
  std::vector<const Input*> inputs;
  for (const ClipSource& source : options.clips) {
    clips.push_back(std::make_unique<Clip>(source));
    inputs.push_back(&clips.back()->input);
  }
  const bool bank = clips.size() > 1;
  std::optional<Preview> preview;
  if (options.preview) preview.emplace(outputs.page(), captureLabel(options.input));
  const std::optional<long> frameTimeUs =
      options.fps ? std::optional<long>(std::lround(1e6 / *options.fps)) : std::nullopt;
  if (options.fps) {
    for (auto& clip : clips) clip->report.useFrameTime(1 / *options.fps);
    if (preview) preview->useFrameTime(1 / *options.fps);
  }

  // The inputs are open (and pipes spooled) and counted before the output
  // folder is locked. The classic form empties its files even for an input
  // that cannot be opened or read, and says so after.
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
    for (const auto& clip : clips) printStats(console, clip->counted);
  if (!failure) failure = late;
  for (std::size_t k = 0; k < clips.size() && !failure; ++k) {
    Clip& clip = *clips[k];
    const Counts table = clip.conversion.fit.table;
    if (k == 0) outputs.table().write(form->prologue(table));
    failure = form->checkCounts(table, clip.input.name());
    if (failure) break;
    if (options.progmem && tableBytes(table) > kNearProgmemBytes)
      clip.warnings.farTable(tableBytes(table));
    form->clipCounts(k, table, frameTimeUs);
    outputs.check().write(form->checkStart(k));
    const TableOutput out{*form, outputs.table(), outputs.check(), k,
                          preview ? &outputs.page() : nullptr};
    if (clip.bvh) {
      const bvh::Skeleton& skeleton = clip.bvhCapture.skeleton();
      // The skeleton says what the module needs; the page draws its bones.
      const std::vector<int> parents = keptParents(skeleton, clip.conversion.fit);
      std::vector<std::string> names;
      std::vector<std::string> orders;
      for (std::size_t j = 0; j < skeleton.joints.size(); ++j) {
        if (!clip.conversion.fit.keeps(static_cast<std::int16_t>(j))) continue;
        names.push_back(skeleton.joints[j].name);
        orders.push_back(skeleton.joints[j].rotationOrder());
      }
      form->clipSkeleton(k, names, parents, skeleton.frameTime,
                         options.local ? std::optional(orders) : std::nullopt);
      if (!options.fps && skeleton.frameTime) {
        clip.report.useFrameTime(*skeleton.frameTime);
        if (preview) preview->useFrameTime(*skeleton.frameTime);
      }
      std::vector<CaptureObserver*> bySegment;
      if (preview) {
        preview->useParents(parents);
        bySegment.push_back(&*preview);
      }
      failure = clip.bvhCapture.write(clip.conversion, out, bySegment);
    } else {
      std::vector<CaptureObserver*> observers = {&clip.warnings};
      if (options.report) observers.push_back(&clip.report);
      if (CaptureObserver* facts = form->observer(k)) observers.push_back(facts);
      if (preview) observers.push_back(&*preview);
      failure = convertAll(clip.input, clip.conversion, out, observers, options.threading);
    }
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
