#include "app/run.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/capture_readers.h"
#include "app/options.h"
#include "app/printer.h"
#include "app/servo_profile.h"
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
int checkConsole(Printer& printer, int status) {
  if (printer.delivered()) return status;
  printer.outputLost(errno != 0 ? errno : EIO);
  return status == exit_status::kConverted || status == exit_status::kStrictWarnings
             ? exit_status::kFailed
             : status;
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

// One conversion run: its form, its outputs, its clips, and the steps of the
// sequence, each a member.
class ConversionRun {
 public:
  ConversionRun(const Options& options, Console& console, Printer& printer,
                const servo::Profile* servo);

  // The sequence: every input read as far as it must be before any output is
  // touched, then the outputs made, every clip converted, and the end.
  int run() {
    // The classic form empties its files even for an input that cannot be
    // opened or read, and says so after.
    std::optional<Failure> late;
    std::optional<std::string> usage = outputs_.pageNotAFile();
    std::optional<Failure> failure = usage ? std::nullopt : outputs_.checkPlaces();
    if (!failure && !usage) failure = prepare(late, usage);
    if (usage) {
      printer_.usage(*usage);
      return exit_status::kUsage;
    }
    if (!failure) failure = outputs_.open(inputs_);
    if (!failure)
      for (const auto& clip : clips_) printer_.counted(clip->counted);
    if (!failure) failure = late;
    for (std::size_t k = 0; k < clips_.size() && !failure; ++k) failure = write(k);
    if (!failure)
      if (auto clash = form_->nameClash()) failure = Failure{Failure::Kind::usage, *clash, 0, ""};
    return finish(failure);
  }

 private:
  std::optional<Failure> prepare(std::optional<Failure>& late, std::optional<std::string>& usage);
  std::optional<Failure> write(std::size_t k);
  std::optional<std::string> useServos(std::size_t k, const Clip& clip, const Fit& fit);
  int finish(const std::optional<Failure>& failure);
  bool announce(const std::optional<Failure>& ending, bool rejected, int& status);

  const Options& options_;
  Printer& printer_;
  const servo::Profile* servo_;  // --servo: the profile
  const std::unique_ptr<TableForm> form_;
  Outputs outputs_;
  std::optional<Preview> preview_;
  std::vector<std::unique_ptr<Clip>> clips_;
  std::vector<const Input*> inputs_;
  bool bank_;
  // Where the rows' table text goes when the form writes its table whole
  // (a packed one): nowhere, as a file never opened.
  OutFile noTable_;
};

ConversionRun::ConversionRun(const Options& options, Console& console, Printer& printer,
                             const servo::Profile* servo)
    : options_(options),
      printer_(printer),
      servo_(servo),
      form_(TableForm::make(options.name, options.clips, options.progmem, options.maxError, servo)),
      outputs_(*form_, options.outputDir, options.preview, console),
      bank_(options.clips.size() > 1) {
  form_->useTranslationScale(options.translationScale);
  if (options.preview) preview_.emplace(outputs_.page(), captureLabel(options.input));
  for (std::size_t k = 0; k < options.clips.size(); ++k) {
    clips_.push_back(std::make_unique<Clip>(options.clips[k]));
    Clip& clip = *clips_.back();
    inputs_.push_back(&clip.input);
    if (options.report) clip.observers.push_back(&clip.report);
    if (options.report && options.maxError) clip.report.keepForPacking();
    if (CaptureObserver* facts = form_->observer(k)) clip.observers.push_back(facts);
    if (preview_) clip.observers.push_back(&*preview_);
    if (options.fps) clip.report.useFrameTime(1 / *options.fps);
    clip.report.useTranslationScale(options.translationScale);
  }
  if (preview_ && options.fps) preview_->useFrameTime(1 / *options.fps);
  if (preview_) preview_->useTranslationScale(options.translationScale);
  if (preview_) preview_->useUp(options.up);
}

// Until any output is touched the run can still refuse: every input is
// opened, read as far as its format needs and fitted to the options. A
// failure that the classic form reports only after making its files comes
// back in `late`.
std::optional<Failure> ConversionRun::prepare(std::optional<Failure>& late,
                                              std::optional<std::string>& usage) {
  for (auto& clip : clips_) {
    if (auto unopened = clip->input.open()) {
      if (!form_->writesInPlace()) return unopened;
      late = std::move(unopened);
      return std::nullopt;
    }
  }
  const FitOptions fitting{options_.frames, options_.fps, options_.segments};
  const RowForm rows = options_.local ? RowForm::local : RowForm::world;
  for (std::size_t k = 0; k < clips_.size(); ++k) {
    auto& clip = clips_[k];
    clip->reader = readerFor(clip->input, rows);
    clip->counted = clip->reader->readHeader(clip->warnings,
                                             options_.segments.has_value() || servo_ != nullptr);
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
    // A packed table, or the poses of a servo table, is held whole until
    // its last row.
    if (const long values = tableBytes(fitted.fit.table) / layout::kValueBytes;
        (options_.maxError || servo_ != nullptr) && values > packing::kMaxValues)
      return Failure{Failure::Kind::refused,
                     "the table of " + clip->input.name() + " holds " + std::to_string(values) +
                         " values: a packed or servo table is made from at most " +
                         std::to_string(packing::kMaxValues) + "; nothing was written",
                     0, ""};
    if (options_.maxError && !servo_ && fitted.fit.table.segments > packing::kMaxSegments)
      return Failure{Failure::Kind::refused,
                     "the table of " + clip->input.name() + " has " +
                         std::to_string(fitted.fit.table.segments) +
                         " segments: a packed table holds at most " +
                         std::to_string(packing::kMaxSegments) + "; nothing was written",
                     0, ""};
    if (fitted.warning) clip->warnings.once(WarningKind::repeated, *fitted.warning, 0);
    if (servo_) {
      if (auto why = useServos(k, *clip, fitted.fit)) {
        usage = std::move(why);
        return std::nullopt;
      }
    }
    clip->conversion = {clip->counted.counts, std::move(fitted.fit),
                        options_.round ? Rounding::nearest : Rounding::truncate,
                        options_.translationScale, std::nullopt};
    // The ground plane: X and Z under a Y-up capture, X and Y under a Z-up one.
    if (options_.inPlace)
      clip->conversion.inPlace = options_.up == 'z' ? std::array{0, 1} : std::array{0, 2};
    if (auto failed = clip->reader->readAhead(clip->conversion, clip->observers, clip->warnings)) {
      if (touchesNothing(*failed)) return failed;
      late = std::move(failed);
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// The servos of clip `k`: each one's segment among those the table keeps,
// and the table's frame time; why not, as a usage error.
std::optional<std::string> ConversionRun::useServos(std::size_t k, const Clip& clip,
                                                    const Fit& fit) {
  const std::optional<double> frameTime =
      options_.fps ? std::optional<double>(1 / *options_.fps) : clip.counted.frameTime;
  if (!frameTime || !(*frameTime > 0))
    return "--servo needs the frame time, and " + clip.input.name() + " gives none: give --fps";
  std::vector<std::string> names;
  for (std::size_t s = 0; s < clip.counted.names.size(); ++s)
    if (fit.keeps(static_cast<std::int16_t>(s))) names.push_back(clip.counted.names[s]);
  auto segments = servoSegments(*servo_, *options_.servo, clip.input.name(), names, *frameTime,
                                fit.table.frames);
  if (auto* why = std::get_if<std::string>(&segments)) return std::move(*why);
  form_->useServos(k, std::get<std::vector<int>>(std::move(segments)), *frameTime);
  return std::nullopt;
}

// Converts clip `k` into the table, the check lines and its observers.
std::optional<Failure> ConversionRun::write(std::size_t k) {
  Clip& clip = *clips_[k];
  const Counts table = clip.conversion.fit.table;
  if (k == 0) outputs_.table().write(form_->prologue(table));
  if (auto refused = form_->checkCounts(table, clip.input.name())) return refused;
  if (options_.name && !options_.progmem && !options_.maxError && !options_.servo &&
      tableBytes(table) > layout::kNearProgmemBytes)
    clip.warnings.bigTable(tableBytes(table));
  // The frame time in microseconds, when a long holds it.
  std::optional<long> frameTimeUs;
  if (options_.fps && 1e6 / *options_.fps < 0x1p62) frameTimeUs = std::lround(1e6 / *options_.fps);
  form_->clipCounts(k, table, frameTimeUs);
  outputs_.check().write(form_->checkStart(k));
  TableWriter writer(form_->writesTableRows() ? outputs_.table() : noTable_, outputs_.check(),
                     form_->tableText(k, table), table, clip.conversion.translationScale);
  if (preview_) writer.alsoWrites(outputs_.page());
  if (auto failure = clip.reader->convert(clip.conversion, writer, clip.observers, clip.warnings,
                                          options_.threading))
    return failure;
  if (auto failure = form_->finishClip(k)) return failure;
  if (auto what = form_->leftOut(k)) clip.warnings.once(WarningKind::leftOut, std::move(*what), 0);
  if (const packing::Packed* packed = form_->packed(k); packed && options_.report)
    clip.report.usePacked(*packed);
  if (const servo::Table* servos = form_->servoTable(k); servos && options_.report)
    clip.report.useServos(*servo_, *servos);
  form_->writeClipEnd(k, [this](std::string_view text) { outputs_.table().write(text); });
  return std::nullopt;
}

// Ends the outputs and the console; the exit status.
int ConversionRun::finish(const std::optional<Failure>& failure) {
  bool warned = false;
  for (const auto& clip : clips_) warned = warned || clip->warnings.any();
  const bool rejected = options_.strict && warned;
  if (preview_ && !failure) preview_->finish(clips_.front()->warnings.lines());
  int status = exit_status::kConverted;
  const auto announced = [&](const std::optional<Failure>& ending) {
    return announce(ending, rejected, status);
  };
  if (auto failed = outputs_.finish(failure, !rejected, announced)) {
    printer_.failure(*failed);
    status = exitStatus(*failed);
  }
  return status;
}

// Prints the run's end: the warnings, then the failure or the result lines
// and the reports. False when standard output lost any of it.
bool ConversionRun::announce(const std::optional<Failure>& ending, bool rejected, int& status) {
  for (const auto& clip : clips_) printer_.warnings(clip->warnings, clip->input.name());
  if (ending) {
    printer_.failure(*ending);
    status = exitStatus(*ending);
    return printer_.delivered();
  }
  std::vector<ClipResult> results;
  for (const auto& clip : clips_)
    results.push_back({clip->source.name, clip->input.name(), clip->conversion.fit.table,
                       options_.report ? &clip->report : nullptr});
  printer_.converted(results, bank_);
  if (rejected) {
    printer_.strictRefused(form_->strictNote());
    status = exit_status::kStrictWarnings;
  }
  return printer_.delivered();
}

int convert(const Options& options, Console& console, Printer& printer) {
  console.quiet = options.quiet;
  if (!options.name && options.inputs.size() > 1)
    printer.ignoredArguments(options.inputs.size() - 1);
  // A servo profile is read, and refused, before anything is touched.
  std::optional<servo::Profile> profile;
  if (options.servo) {
    auto read = readServoProfile(*options.servo);
    if (auto* why = std::get_if<std::string>(&read)) {
      printer.usage(*why);
      return exit_status::kUsage;
    }
    profile = std::get<servo::Profile>(std::move(read));
  }
  try {
    ConversionRun run(options, console, printer, profile ? &*profile : nullptr);
    return run.run();
  } catch (const std::bad_alloc&) {
    // The run is unwound: its temporary files are gone, as after any failure.
    printer.outOfMemory();
    return exit_status::kFailed;
  }
}

}  // namespace

int run(int argc, const char* const argv[], Console& console) {
  ConsolePrinter printer(console);
  if (argc < 2 || argv[1] == nullptr) {
    printer.bareUsage();
    return exit_status::kUsage;
  }
  const auto parsed = parseOptions(argc, argv);
  if (const auto* error = std::get_if<UsageError>(&parsed)) {
    printer.usage(error->message);
    return exit_status::kUsage;
  }
  const Options& options = std::get<Options>(parsed);
  int status = exit_status::kConverted;
  switch (options.action) {
    case Options::Action::help:
      printer.help();
      break;
    case Options::Action::version:
      printer.version();
      break;
    case Options::Action::convert:
      status = convert(options, console, printer);
      break;
  }
  return checkConsole(printer, status);
}

}  // namespace bvafix
