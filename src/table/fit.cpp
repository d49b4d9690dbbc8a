#include "table/fit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace bvafix {

namespace {

std::string shortNumber(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace

long Fit::sourceFrame(long i) const {
  if (!step) return first + i;
  const double frame = std::round(static_cast<double>(i) / *step);
  // A step so small that the frame is beyond what a long holds (a frame
  // time of 1e-60 s, say) puts it past every captured frame.
  if (!(frame < 0x1p62)) return std::numeric_limits<long>::max();
  return first + static_cast<long>(frame);
}

FitResult fitCapture(const Counted& counted, const FitOptions& options, const std::string& input) {
  FitResult result;
  Fit& fit = result.fit;
  fit.table = counted.counts;
  if (options.segments && counted.counts.segments > 0) {
    for (const std::string& wanted : *options.segments) {
      if (std::find(counted.names.begin(), counted.names.end(), wanted) != counted.names.end())
        continue;
      std::string names;
      for (const std::string& name : counted.names) names += (names.empty() ? "" : ", ") + name;
      result.usage = "no segment '" + wanted + "' in " + input + "; its segments are: " + names;
      return result;
    }
    const auto segments = static_cast<std::size_t>(counted.counts.segments);
    fit.keep.assign(segments, false);
    std::int16_t kept = 0;
    for (std::size_t s = 0; s < segments && s < counted.names.size(); ++s) {
      fit.keep[s] = std::find(options.segments->begin(), options.segments->end(),
                              counted.names[s]) != options.segments->end();
      kept = static_cast<std::int16_t>(kept + fit.keep[s]);
    }
    fit.table.segments = kept;
  } else if (options.segments) {
    result.usage = "no segment '" + options.segments->front() + "' in " + input +
                   "; it has no segment header line";
    return result;
  }
  // The captured frames kept: all, or FIRST to LAST.
  long end = counted.counts.frames;  // past the last kept
  if (options.frames) {
    const long first = options.frames->first;
    const long last = options.frames->second.value_or(counted.counts.frames - 1);
    if (last >= counted.counts.frames || first > last) {
      result.usage = "--frames " + std::to_string(first) + ":" +
                     (options.frames->second ? std::to_string(last) : "") + " is beyond " + input +
                     ", whose frames are 0 to " + std::to_string(counted.counts.frames - 1);
      return result;
    }
    fit.first = first;
    fit.trimmed = true;
    end = last + 1;
    fit.table.frames = static_cast<std::int16_t>(last - first + 1);
  }
  if (options.fps) {
    if (!counted.frameTime) {
      result.failure = Failure{Failure::Kind::refused,
                               input +
                                   " gives no frame time above 0 (the third line of its first "
                                   "block): --fps needs one; nothing was written",
                               0, ""};
      return result;
    }
    fit.step = *options.fps * *counted.frameTime;
    // A rate so small against the frame time that the step is lost makes
    // no table.
    if (!(*fit.step > 0) || !std::isfinite(*fit.step)) {
      result.usage = "--fps " + shortNumber(*options.fps) + " with the frame time " +
                     shortNumber(*counted.frameTime) + " s of " + input +
                     " makes no frame: the step from one frame to the next is lost";
      return result;
    }
    const long frames = counted.counts.frames;
    if (end > fit.first) {
      // The table's frames: every i whose captured frame is kept. The
      // captured frame grows with i, so they are 0 to the first that is not.
      long kept = 0;
      while (kept <= layout::kMaxFrames && fit.sourceFrame(kept) < end) ++kept;
      if (kept > layout::kMaxFrames) {
        result.failure = Failure{Failure::Kind::refused,
                                 "--fps " + shortNumber(*options.fps) +
                                     " makes more than 32767 "
                                     "frames of the " +
                                     std::to_string(frames) + " in " + input +
                                     ": the table's counts are 16-bit; nothing was written",
                                 0, ""};
        return result;
      }
      fit.table.frames = static_cast<std::int16_t>(kept);
      // Warned of only when a captured frame really is used twice: a rate
      // that is the capture's own, its frame time written rounded
      // (0.041667 s for 24 a second), repeats none.
      bool repeats = false;
      for (long i = 1; i < kept && !repeats; ++i)
        repeats = fit.sourceFrame(i) == fit.sourceFrame(i - 1);
      if (repeats)
        result.warning = "--fps " + shortNumber(*options.fps) + " is above the capture's rate (" +
                         shortNumber(1 / *counted.frameTime) +
                         " frames per second): captured frames repeat, " + std::to_string(kept) +
                         " table frames of " + std::to_string(end - fit.first);
    }
  }
  return result;
}

}  // namespace bvafix
