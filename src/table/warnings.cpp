#include "table/warnings.h"

#include <bit>

#include "bva/bva_format.h"
#include "bva/number_token.h"
#include "base/console.h"

namespace bvafix {

namespace {

std::string place(std::int16_t segment, std::int16_t frame, long line) {
  return "segment " + std::to_string(segment) + ", frame " + std::to_string(frame) + " (line " +
         std::to_string(line) + ")";
}

void tally(Warning& warning, std::string first, long line, long times) {
  if (warning.count == 0) {
    warning.first = std::move(first);
    warning.line = line;
  }
  warning.count += times;
}

// A kind told once, in words of its own.
void once(Warning& warning, std::string text, long line) {
  warning = {1, std::move(text), line};
}

}  // namespace

void Warnings::frameCount(std::string_view token, std::int16_t frames, long line, bool missing) {
  frames_ = frames;
  if (missing) {
    once(frameCount_,
         "no frame count line after line " + std::to_string(line) + ": no frame is converted",
         line);
    return;
  }
  const LeadingInteger count = leadingInteger(token);
  if (!count.digits) {
    once(frameCount_, "no frame count on line " + std::to_string(line) + ": no frame is converted",
         line);
  } else if (count.beyond16Bits || (count.negative && count.low16 != 0)) {
    once(frameCount_,
         "frame count '" + std::string(token) + "' on line " + std::to_string(line) +
             " is outside 0..32767 and is read as " + std::to_string(frames),
         line);
  } else if (count.low16 == 0) {
    once(frameCount_,
         "frame count '" + std::string(token) + "' on line " + std::to_string(line) +
             " is 0: the table has no frames, and an array of size 0 is not valid C",
         line);
  }
}

void Warnings::blockHeader(std::int16_t segment, int k, std::string_view line, long number,
                           bool inStep) {
  if (k == 0 && !inStep) {
    tally(outOfStep_,
          "segment " + std::to_string(segment) + " (line " + std::to_string(number) +
              ") does not begin with a segment header line: the blocks differ in length or a "
              "long line was split, and the values from there on come from the wrong lines",
          number, 1);
  }
  if (k != bva::kFrameCountLine || !inStep) return;
  // The block's own frame count, read as the counting pass reads the first.
  std::string_view count;
  getNextNum(line, count, bva::kFrameCountColumn);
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
  tally(blockFrames_, std::move(first), number, 1);
}

void Warnings::segmentCount(long headers, std::int16_t segments, std::string_view firstLine,
                            bool empty) {
  std::string text;
  if (headers > 32767) {
    text = std::to_string(headers) +
           " segment header lines, more than 32767: the count wrapped to " +
           std::to_string(segments);
  } else if (headers == 0) {
    text =
        "no segment header line (one that begins with \"Segme\") in the input: nothing "
        "was converted; ";
    if (empty) {
      text += "the input is empty";
    } else {
      // The first line, cut short and without its line break.
      std::string_view shown = firstLine.substr(0, firstLine.find('\n'));
      const bool cut = shown.size() > 40;
      text.append("its first line is '").append(shown.substr(0, 40));
      text.append(cut ? "...'" : "'");
    }
  }
  if (!text.empty()) once(segmentCount_, std::move(text), 0);
}

void Warnings::extraValues(long count, long line) {
  once(extraValues_,
       std::to_string(count) + " value" + (count == 1 ? "" : "s") +
           " after the last frame, from line " + std::to_string(line) +
           " on: they are not converted",
       line);
}

void Warnings::farTable(long bytes) {
  once(farTable_,
       "the table is " + std::to_string(bytes) +
           " bytes: on AVR, a PROGMEM object above 32767 bytes needs far reads "
           "(pgm_read_word_far) on parts with more than 64 KB of flash, which NAME_AT does not "
           "make",
       0);
}

void Warnings::noteDataLine(std::int16_t segment, std::int16_t frame, long line,
                            std::string_view text, const LineNotes& notes) {
  if (notes.wrapped != 0) {
    const int k = std::countr_zero(notes.wrapped);
    tally(wrapped_, place(segment, frame, line) + ", " + bva::channelName(k), line,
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
    tally(fused_, std::move(first), line, std::popcount(notes.fused));
  }
  if (notes.split != 0) {
    // The number runs from the token before the split one to its end.
    const int k = std::countr_zero(notes.split);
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
    tally(split_, std::move(first), line, std::popcount(notes.split));
  }
  if (notes.tokens < 6) {
    tally(shortLine_,
          place(segment, frame, line) + " has " + std::to_string(notes.tokens) +
              " numbers: the missing values are 0",
          line, 1);
  }
}

bool Warnings::any() const {
  for (const Warning* w : kinds())
    if (w->count > 0) return true;
  return false;
}

std::vector<const Warning*> Warnings::kinds() const {
  return {&wrapped_,     &outOfStep_,  &fused_,        &shortLine_, &split_,
          &blockFrames_, &frameCount_, &segmentCount_, &farTable_,  &extraValues_};
}

std::vector<std::string> Warnings::lines() const {
  // What is counted says so; a kind told once is its own text.
  const std::pair<const char*, const char*> words[] = {
      {"value out of the 16-bit range, stored wrapped, at", "value"},
      {"blocks out of step:", "block"},
      {"fused numbers", "token"},
      {"short data line at", "line"},
      {"number written with an exponent or a decimal comma", "number"},
      {"block frame count:", "block"},
  };
  std::vector<std::string> lines;
  const std::vector<const Warning*> all = kinds();
  for (std::size_t k = 0; k < all.size(); ++k) {
    const Warning& w = *all[k];
    if (w.count == 0) continue;
    if (k >= std::size(words)) {
      lines.push_back(w.first);
      continue;
    }
    lines.push_back(std::string(words[k].first) + " " + w.first + "; " + std::to_string(w.count) +
                    " " + words[k].second + (w.count == 1 ? "" : "s") + " in all");
  }
  return lines;
}

void Warnings::report(std::FILE* errors, const std::string& file) const {
  const std::vector<std::string> texts = lines();
  std::size_t n = 0;
  for (const Warning* w : kinds()) {
    if (w->count == 0) continue;
    std::string place = printable(file);
    if (w->line > 0) place.append(":").append(std::to_string(w->line));
    std::fprintf(errors, "bvafix: %s: warning: %s\n", place.c_str(), printable(texts[n++]).c_str());
  }
}

}  // namespace bvafix
