/*
 * Collects the conversion's warnings as lines are read. Each kind keeps a count and the text of
 * its first occurrence, so memory does not grow with the number of bad lines. report() writes one
 * line for each kind that occurred, then the frame count message if there is one. frameCount,
 * outOfStep and noteDataLine can come in any order; only report reads what they leave.
 */
#include "warnings.h"

#include <bit>

#include "number_token.h"

namespace bvafix {

namespace {

constexpr const char* kChannels[] = {"XTRAN", "YTRAN", "ZTRAN", "XROT", "YROT", "ZROT"};

std::string place(std::int16_t segment, std::int16_t frame, long line) {
  return "segment " + std::to_string(segment) + ", frame " + std::to_string(frame) + " (line " +
         std::to_string(line) + ")";
}

// The token of channel `k` in a data line.
std::string_view tokenOf(std::string_view text, int k) {
  std::string_view token;
  std::size_t c = 0;
  // Calls getNextNum k+1 times, each call resuming from the offset the one before returned, and
  // keeps the last token. For example, k = 2 makes three calls and yields the third number.
  for (int i = 0; i <= k; ++i) c = getNextNum(text, token, c);
  return token;
}

void count(Warning& warning, std::string first, long times) {
  // Only the first occurrence's text is kept; later calls just add to the count, so report names
  // the first place and the total.
  if (warning.count == 0) warning.first = std::move(first);
  warning.count += times;
}

}  // namespace

void Warnings::frameCount(std::string_view token, std::int16_t frames, long line, bool missing) {
  if (missing) {
    frameCount_ =
        "no frame count line after line " + std::to_string(line) + ": no frame is converted";
    return;
  }
  const LeadingInteger count = leadingInteger(token);
  if (!count.digits) {
    frameCount_ = "no frame count on line " + std::to_string(line) + ": no frame is converted";
  } else if (count.beyond16Bits || (count.negative && count.low16 != 0)) {
    frameCount_ = "frame count '" + std::string(token) + "' on line " + std::to_string(line) +
                  " is outside 0..32767 and is read as " + std::to_string(frames);
  }
}

void Warnings::outOfStep(std::int16_t segment, long line) {
  count(outOfStep_,
        "segment " + std::to_string(segment) + " (line " + std::to_string(line) +
            ") does not begin with a segment header line: the blocks differ in length or a long "
            "line was split, and the values from there on come from the wrong lines",
        1);
}

void Warnings::noteDataLine(std::int16_t segment, std::int16_t frame, long line,
                            std::string_view text, const LineNotes& notes) {
  if (notes.wrapped != 0) {
    // The message names the lowest wrapped channel, but the count rises once per wrapped bit. For
    // example, 0b0101 names XTRAN and adds 2.
    const int k = std::countr_zero(notes.wrapped);
    count(wrapped_, place(segment, frame, line) + ", " + kChannels[k],
          std::popcount(notes.wrapped));
  }
  if (notes.fused != 0) {
    const int k = std::countr_zero(notes.fused);
    std::string first = "'";
    first.append(tokenOf(text, k))
        .append("' at ")
        .append(place(segment, frame, line))
        .append(", ")
        .append(kChannels[k])
        .append(
            ": only its first number is read and the later values of the line move up one "
            "channel");
    count(fused_, std::move(first), std::popcount(notes.fused));
  }
  // A short line counts once, however many values it lacks.
  if (notes.tokens < 6) {
    count(shortLine_,
          place(segment, frame, line) + " has " + std::to_string(notes.tokens) +
              " numbers: the missing values are 0",
          1);
  }
}

void Warnings::report(std::FILE* errors) const {
  const auto say = [errors](const char* what, const Warning& w, const char* unit) {
    if (w.count == 0) return;
    std::fprintf(errors, "bvafix: warning: %s %s; %ld %s%s in all\n", what, w.first.c_str(),
                 w.count, unit, w.count == 1 ? "" : "s");
  };
  say("value out of the 16-bit range, stored wrapped, at", wrapped_, "value");
  say("blocks out of step:", outOfStep_, "block");
  say("fused numbers", fused_, "token");
  say("short data line at", shortLine_, "line");
  // frameCount_ holds only the latest message, since each call to frameCount replaces it.
  if (!frameCount_.empty()) std::fprintf(errors, "bvafix: warning: %s\n", frameCount_.c_str());
}

}  // namespace bvafix
