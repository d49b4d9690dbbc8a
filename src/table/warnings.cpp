/*
 * Keeps one Warning per kind in kinds_. Counted kinds grow through tally(), which keeps the first
 * place seen, while once() sets a kind's whole text. lines() turns each kind with a count into a
 * sentence in kind order, and report() prints them with the file and line in that same order.
 */
#include "table/warnings.h"

#include <bit>
#include <utility>

#include "base/console.h"
#include "table/layout.h"

namespace bvafix {

std::string rowPlace(std::int16_t segment, std::int16_t frame, long line) {
  return "segment " + std::to_string(segment) + ", frame " + std::to_string(frame) + " (line " +
         std::to_string(line) + ")";
}

void Warnings::tally(WarningKind kind, std::string first, long line, long times) {
  Warning& warning = at(kind);
  // Only the first occurrence sets the place; later ones only add to the count.
  if (warning.count == 0) {
    warning.first = std::move(first);
    warning.line = line;
  }
  warning.count += times;
}

void Warnings::once(WarningKind kind, std::string text, long line) {
  // Replaces whatever was there, so a second call keeps the newer text with a count of 1.
  at(kind) = {1, std::move(text), line};
}

void Warnings::wrappedValues(std::int16_t segment, std::int16_t frame, long line,
                             unsigned wrapped) {
  if (wrapped == 0) return;
  // The lowest set bit names the channel shown, and every set bit is counted: wrapped = 0b101
  // names channel 0 and adds 2.
  const int k = std::countr_zero(wrapped);
  // Bits 0 to 2 are the ones taken as translations, for the hint that lines() adds.
  wrappedTranslation_ = wrappedTranslation_ || (wrapped & 7u) != 0;
  tally(WarningKind::wrapped, rowPlace(segment, frame, line) + ", " + layout::channelName(k), line,
        std::popcount(wrapped));
}

void Warnings::bigTable(long bytes) {
  once(WarningKind::bigTable,
       "the table is " + std::to_string(bytes) +
           " bytes: a 16-bit target makes no object above 32767 bytes (avr-gcc: \"size of "
           "array is too large\"); --progmem makes the table in parts it can, read through "
           "NAME_AT",
       0);
}

bool Warnings::any() const {
  for (const Warning& w : kinds_)
    if (w.count > 0) return true;
  return false;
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
  for (std::size_t k = 0; k < kinds_.size(); ++k) {
    const Warning& w = kinds_[k];
    if (w.count == 0) continue;
    // Kinds past the six counted ones have no words here and are told as their stored text.
    if (k >= std::size(words)) {
      lines.push_back(w.first);
      continue;
    }
    lines.push_back(std::string(words[k].first) + " " + w.first + "; " + std::to_string(w.count) +
                    " " + words[k].second + (w.count == 1 ? "" : "s") + " in all");
    if (k == static_cast<std::size_t>(WarningKind::wrapped) && wrappedTranslation_)
      lines.back() +=
          " (a translation beyond 32767 steps: a smaller --translation-scale keeps it, and "
          "--in-place a root that travels)";
  }
  return lines;
}

void Warnings::report(std::FILE* errors, const std::string& file) const {
  const std::vector<std::string> texts = lines();
  std::size_t n = 0;
  for (const Warning& w : kinds_) {
    if (w.count == 0) continue;
    std::string place = printable(file);
    // A line of 0 means the whole input, so no line number follows the file.
    if (w.line > 0) place.append(":").append(std::to_string(w.line));
    // texts holds one entry per kind with a count, in kinds_ order, so n stays in step with this
    // loop.
    std::fprintf(errors, "bvafix: %s: warning: %s\n", place.c_str(), printable(texts[n++]).c_str());
  }
}

}  // namespace bvafix
