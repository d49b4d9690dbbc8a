/*
 * Turns the run's events into console text: results, progress and the reports go to
 * `console_.out`, while reasons, warnings and usage go to `console_.err`. The quiet flag silences
 * only the header and result lines. Several methods flush standard output before they write, so
 * that both streams stay in order when they share one place.
 */
#include "app/printer.h"

#include <cerrno>
#include <cstring>

#include "app/options.h"

namespace bvafix {

void ConsolePrinter::usage(std::string_view why) {
  // An empty `why` prints the usage line alone, with no "bvafix:" reason before it.
  if (!why.empty()) std::fprintf(console_.err, "bvafix: %s\n", printable(why).c_str());
  std::fputs(kUsage, console_.err);
}

void ConsolePrinter::bareUsage() {
  std::fputs("usage: bvafix FILE.bva\n", console_.err);
}

void ConsolePrinter::help() {
  std::fputs(kHelp, console_.out);
}

void ConsolePrinter::version() {
  std::fputs("bvafix " BVAFIX_VERSION "\n", console_.out);
}

void ConsolePrinter::ignoredArguments(std::size_t count) {
  std::fprintf(console_.err,
               "bvafix: warning: without -n only the first capture is read; "
               "%zu more argument%s ignored\n",
               count, count > 1 ? "s are" : " is");
}

void ConsolePrinter::counted(const Counted& counted) {
  // Nothing is printed for a capture whose header was not read.
  if (console_.quiet || !counted.sawHeader) return;
  std::fprintf(console_.out, "tmp1 %s\n", counted.token.c_str());
  std::fprintf(console_.out, "totalFrames %d\n", counted.counts.frames);
}

void ConsolePrinter::warnings(const Warnings& warnings, const std::string& input) {
  // After what standard output already holds, so that both stay in order
  // when they go to one place.
  std::fflush(console_.out);
  warnings.report(console_.err, input);
}

void ConsolePrinter::failure(const Failure& failure) {
  printFailure(failure, console_.out, console_.err);
  // A usage failure is followed by the usage line, after its reason.
  if (failure.kind == Failure::Kind::usage) std::fputs(kUsage, console_.err);
}

void ConsolePrinter::converted(const std::vector<ClipResult>& clips, bool bank) {
  if (!console_.quiet) {
    for (const ClipResult& clip : clips) {
      if (bank) {
        std::fprintf(console_.out, "clip %s: segs %d frames %d\n", clip.name.c_str(),
                     clip.table.segments, clip.table.frames);
      } else {
        std::fprintf(console_.out, "segs %d frames %d", clip.table.segments, clip.table.frames);
      }
    }
    std::fputs("Done\n", console_.out);
  }
  // The reports print even when quiet. The bank total appears only if at least one clip was
  // reported, and it sums the table bytes of the reported clips alone.
  bool reported = false;
  long bytes = 0;
  for (const ClipResult& clip : clips) {
    if (clip.report == nullptr) continue;
    reported = true;
    if (bank)
      std::fprintf(console_.out, "clip %s (%s):\n", clip.name.c_str(),
                   printable(clip.input).c_str());
    clip.report->print(console_.out, clip.table);
    bytes += tableBytes(clip.table);
  }
  if (reported && bank)
    std::fprintf(console_.out, "bank: %zu clips, %ld bytes of tables as int16_t\n", clips.size(),
                 bytes);
}

void ConsolePrinter::strictRefused(std::string_view note) {
  // `%.*s` bounds the note by its length, because a string_view need not end in a null.
  std::fprintf(console_.err, "bvafix: --strict: the capture converted with warnings%.*s\n",
               static_cast<int>(note.size()), note.data());
}

void ConsolePrinter::outOfMemory() {
  // Standard output is flushed before and after, so the ERROR line lands after earlier output and
  // ahead of the reason on standard error.
  std::fflush(console_.out);
  std::fputs("ERROR: out of memory\n", console_.out);
  std::fflush(console_.out);
  std::fprintf(console_.err, "bvafix: %s\n", std::strerror(ENOMEM));
}

void ConsolePrinter::outputLost(int error) {
  std::fprintf(console_.err, "bvafix: standard output: %s\n", std::strerror(error));
}

}  // namespace bvafix
