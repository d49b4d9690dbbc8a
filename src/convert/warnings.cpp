/*
 * Collects the problems the conversion finds in the capture and turns them into warning text. Each
 * tallied kind keeps only its first occurrence and a running count, while the frame count and
 * segment count checks keep one finished sentence each. The checking methods only record; any(),
 * lines() and report() read what was recorded, with lines() giving the kinds in a fixed order and
 * report() printing them one per line.
 */
#include "convert/warnings.h"

#include <bit>

#include "bva/bva_format.h"
#include "bva/number_token.h"
#include "cli/console.h"

namespace bvafix {

namespace {

std::string place(std::int16_t segment, std::int16_t frame, long line) {
  return "segment " + std::to_string(segment) + ", frame " + std::to_string(frame) + " (line " +
         std::to_string(line) + ")";
}

void tally(Warning& warning, std::string first, long times) {
  // Only the first occurrence's text is kept, so each warning names where its problem begins.
  // Later calls only add `times` to the count, which lets one data line add several channels at
  // once.
  if (warning.count == 0) warning.first = std::move(first);
  warning.count += times;
}

}  // namespace

// One frame count message is kept: each case below overwrites frameCount_, and a count with digits
// in 1..32767 leaves it unchanged.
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
    // A count beyond 16 bits, or negative and not zero, is reported with the value it was taken
    // as, `frames`.
    frameCount_ = "frame count '" + std::string(token) + "' on line " + std::to_string(line) +
                  " is outside 0..32767 and is read as " + std::to_string(frames);
  } else if (count.low16 == 0) {
    frameCount_ = "frame count '" + std::string(token) + "' on line " + std::to_string(line) +
                  " is 0: the table has no frames, and an array of size 0 is not valid C";
  }
}

void Warnings::blockHeader(std::int16_t segment, int k, std::string_view line, long number,
                           bool inStep) {
  // Not being in step on the block's first header line means that line was no segment header; each
  // such block adds one.
  if (k == 0 && !inStep) {
    tally(outOfStep_,
          "segment " + std::to_string(segment) + " (line " + std::to_string(number) +
              ") does not begin with a segment header line: the blocks differ in length or a "
              "long line was split, and the values from there on come from the wrong lines",
          1);
  }
  // The block's own frame count is read only at its frame count line and only while in step; out
  // of step, that line holds something else.
  if (k != bva::kFrameCountLine || !inStep) return;
  // The block's own frame count, read as the counting pass reads the first.
  std::string_view count;
  getNextNum(line, count, bva::kFrameCountColumn);
  // A count without digits, or one equal to frames_ (the count every block is read with), gives no
  // warning.
  if (!leadingInteger(count).digits || frameCountOf(count) == frames_) return;
  std::string first = "segment ";
  first.append(std::to_string(segment))
      .append(" (line ")
      .append(std::to_string(number))
      .append(") says ")
      .append(count)
      .append(" frames; every block is read with ")
      .append(std::to_string(frames_))
      .append(", so the values from there on may come from the wrong lines");
  tally(blockFrames_, std::move(first), 1);
}

void Warnings::segmentCount(long headers, std::int16_t segments, std::string_view firstLine,
                            bool empty) {
  // More than 32767 headers overflows the 16-bit segment count, and `segments` is what it wrapped
  // to; from 1 to 32767 headers nothing is recorded.
  if (headers > 32767) {
    segmentCount_ = std::to_string(headers) +
                    " segment header lines, more than 32767: the count wrapped to " +
                    std::to_string(segments);
  } else if (headers == 0) {
    segmentCount_ =
        "no segment header line (one that begins with \"Segme\") in the input: nothing "
        "was converted; ";
    if (empty) {
      segmentCount_ += "the input is empty";
    } else {
      // The first line, cut short and without its line break.
      std::string_view shown = firstLine.substr(0, firstLine.find('\n'));
      // A 50-byte first line is shown as its first 40 bytes and "...'"; one of 40 bytes or fewer
      // is shown whole.
      const bool cut = shown.size() > 40;
      segmentCount_.append("its first line is '").append(shown.substr(0, 40));
      segmentCount_.append(cut ? "...'" : "'");
    }
  }
}

// Each LineNotes mask has one bit per channel: countr_zero picks the lowest flagged channel for
// the example, popcount adds every flagged channel. With wrapped = 0b001010 the text names channel
// 1 and the count grows by 2.
void Warnings::noteDataLine(std::int16_t segment, std::int16_t frame, long line,
                            std::string_view text, const LineNotes& notes) {
  if (notes.wrapped != 0) {
    const int k = std::countr_zero(notes.wrapped);
    tally(wrapped_, place(segment, frame, line) + ", " + bva::channelName(k),
          std::popcount(notes.wrapped));
  }
  if (notes.fused != 0) {
    const int k = std::countr_zero(notes.fused);
    std::string first = "'";
    first.append(nthToken(text, k))
        .append("' at ")
        .append(place(segment, frame, line))
        .append(", ")
        .append(bva::channelName(k))
        .append(
            ": only its first number is read and the later values of the line move up one "
            "channel");
    tally(fused_, std::move(first), std::popcount(notes.fused));
  }
  if (notes.split != 0) {
    // The number runs from the token before the split one to its end.
    const int k = std::countr_zero(notes.split);
    // A split number's second half is token k, so its text runs from the start of token k-1 to the
    // end of token k, found by pointer differences within `text`, and the channel named is k-1.
    const std::string_view before = nthToken(text, k - 1);
    const std::string_view after = nthToken(text, k);
    const auto from = static_cast<std::size_t>(before.data() - text.data());
    const std::string_view number =
        text.substr(from, static_cast<std::size_t>(after.data() + after.size() - before.data()));
    std::string first = "'";
    first.append(number)
        .append("' at ")
        .append(place(segment, frame, line))
        .append(", ")
        .append(bva::channelName(k - 1))
        .append(
            ": it is read as two numbers, and the later values of the line move up one "
            "channel");
    tally(split_, std::move(first), std::popcount(notes.split));
  }
  // Six numbers make a full data line; a shorter line counts once, however many are missing.
  if (notes.tokens < 6) {
    tally(shortLine_,
          place(segment, frame, line) + " has " + std::to_string(notes.tokens) +
              " numbers: the missing values are 0",
          1);
  }
}

bool Warnings::any() const {
  return wrapped_.count > 0 || outOfStep_.count > 0 || fused_.count > 0 || shortLine_.count > 0 ||
         split_.count > 0 || blockFrames_.count > 0 || !frameCount_.empty() ||
         !segmentCount_.empty();
}

std::vector<std::string> Warnings::lines() const {
  std::vector<std::string> lines;
  // `say` skips a kind never seen and writes the label, the first occurrence, then the total with
  // the unit plural unless it is 1, e.g. "...; 3 tokens in all".
  const auto say = [&lines](const char* what, const Warning& w, const char* unit) {
    if (w.count == 0) return;
    lines.push_back(std::string(what) + " " + w.first + "; " + std::to_string(w.count) + " " +
                    unit + (w.count == 1 ? "" : "s") + " in all");
  };
  say("value out of the 16-bit range, stored wrapped, at", wrapped_, "value");
  say("blocks out of step:", outOfStep_, "block");
  say("fused numbers", fused_, "token");
  say("short data line at", shortLine_, "line");
  say("number written with an exponent or a decimal comma", split_, "number");
  say("block frame count:", blockFrames_, "block");
  // The two count messages are already whole sentences and come last, after the tallied kinds.
  if (!frameCount_.empty()) lines.push_back(frameCount_);
  if (!segmentCount_.empty()) lines.push_back(segmentCount_);
  return lines;
}

void Warnings::report(std::FILE* errors) const {
  // Each line passes through printable() before it is written, since lines can quote text from the
  // capture.
  for (const std::string& line : lines())
    std::fprintf(errors, "bvafix: warning: %s\n", printable(line).c_str());
}

}  // namespace bvafix
