// The one writer of a table: every form's table is the same rows between the
// same brackets, after the form's own opening, and every row is one table
// line and one check line. Readers hand it rows; observers see each row with
// the table line it became.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "io/out_file.h"
#include "table/capture.h"
#include "table/layout.h"
#include "table/line_text.h"

namespace bvafix {

// The text of a table around its rows, as its form writes it: one C object,
// or (for a target whose objects are small) parts of at most `partFrames`
// frames of one segment each.
struct TableText {
  std::string opening;  // before the first row: the definition's first line
  long partFrames = 0;  // 0: one object; else a new part at every segment, and
                        // every partFrames frames within one
  // Ends the part before and opens part `part` (segment s, frames from
  // b * partFrames: part s * partsPerSegment + b).
  std::function<std::string(long part)> nextPart;
};

class TableWriter {
 public:
  // Writes into `table` and `check` a table of `counts`, in `text`.
  TableWriter(OutFile& table, OutFile& check, TableText text, Counts counts,
              float translationScale = layout::kTranslationScale)
      : table_(table),
        check_(check),
        text_(std::move(text)),
        counts_(counts),
        translationScale_(translationScale) {
    if (text_.partFrames > 0)
      partsPerSegment_ =
          counts.frames > 0 ? (counts.frames + text_.partFrames - 1) / text_.partFrames : 1;
  }
  // A table of one object that begins with `opening`.
  TableWriter(OutFile& table, OutFile& check, std::string opening, Counts counts)
      : TableWriter(table, check, TableText{std::move(opening), 0, {}}, counts) {}

  Counts counts() const { return counts_; }
  // The frames of a part, or 0 for a table of one object.
  long partFrames() const { return text_.partFrames; }

  // Segment `segment` of the table begins.
  void beginSegment(std::int16_t segment) {
    if (segment == 0) {
      table_.write(text_.opening);
    } else if (text_.partFrames > 0) {
      table_.write(text_.nextPart(segment * partsPerSegment_));
    } else {
      table_.write("},\n{\n");
    }
  }
  // Segment `segment` has had all its rows: a table without frames is
  // closed after its last segment all the same, so that the table file never
  // ends inside the definition.
  void endSegment(std::int16_t segment) {
    if (segment == counts_.segments - 1 && counts_.frames <= 0) close();
  }
  // After the row of frame `frame` of segment `segment`, in a table of
  // parts: the part that follows, where one begins within the segment.
  void breakAfter(std::int16_t segment, long frame) {
    table_.write(text_.nextPart(segment * partsPerSegment_ + (frame + 1) / text_.partFrames));
  }

  // A row's table line and check line, made and not yet written.
  struct Lines {
    char* table;  // the table line, in a buffer that holds kMaxTableLine bytes from here
    LineEnds ends;
    std::string_view tableLine() const {
      return {table, static_cast<std::size_t>(ends.table - table)};
    }
  };

  // Whether translations are stored at another scale than 60.
  bool scaled() const { return translationScale_ != layout::kTranslationScale; }
  // The two files, for a loop that keeps them at hand: formatDefault() and
  // commitTo() on them are format() and commit() of a table of the default
  // scale.
  //
  // Performance-critical: once per row of a run without options.
  struct Files {
    OutFile& table;
    OutFile& check;
  };
  Files rowFiles() { return {table_, check_}; }
  static Lines formatDefault(const Files& files,
                             const std::array<std::int16_t, layout::kChannels>& values) {
    char* const line = files.table.reserve(kMaxTableLine);
    return {line, formatLines(values, line, files.check.reserve(kMaxCheckLine))};
  }
  static void commitTo(const Files& files, const Lines& lines) {
    files.table.commit(lines.ends.table);
    files.check.commit(lines.ends.check);
  }

  // Makes a row's two lines; commit() writes them.
  //
  // Performance-critical: once per row.
  Lines format(const std::array<std::int16_t, layout::kChannels>& values) {
    char* const line = table_.reserve(kMaxTableLine);
    if (translationScale_ != layout::kTranslationScale) [[unlikely]]
      return {line, formatLinesScaled(values, line, check_.reserve(kMaxCheckLineScaled),
                                      translationScale_)};
    return {line, formatLines(values, line, check_.reserve(kMaxCheckLine))};
  }
  void commit(const Lines& lines) {
    table_.commit(lines.ends.table);
    check_.commit(lines.ends.check);
  }
  // Whether a row of table segment `segment` and frame `frame` is the last of
  // the table, after which it is closed.
  bool isLast(std::int16_t segment, long frame) const {
    return segment == counts_.segments - 1 && frame == counts_.frames - 1;
  }
  void close() { table_.write(text_.partFrames > 0 ? "};\n" : "}};\n"); }

  // Writes `row` as table frames row.frame, row.frame + 1, ... (`times` of
  // them, as --fps takes a captured frame) and shows each to `observers`.
  void writeRow(Row& row, long times, const LineObservers& observers) {
    for (long t = 0; t < times; ++t) {
      if (t > 0) row.frame = static_cast<std::int16_t>(row.frame + 1);
      const Lines lines = format(row.values);
      row.notes.table = lines.tableLine();
      observers.row(row);
      commit(lines);
      if (isLast(row.segment, row.frame)) {
        close();
      } else if (text_.partFrames > 0 && (row.frame + 1) % text_.partFrames == 0 &&
                 row.frame + 1 < counts_.frames) {
        breakAfter(row.segment, row.frame);
      }
    }
  }

  // The first file that lost text, as the run's failure.
  std::optional<Failure> writeFailure() const {
    for (const OutFile* file : {&table_, &check_})
      if (file->failed()) return Failure{Failure::Kind::cantWrite, file->name(), file->error(), ""};
    return std::nullopt;
  }

  // Every file written as the table is: its own two, and those of the
  // observers (`also`), for a conversion that writes them from another
  // thread.
  void alsoWrites(OutFile& file) { also_.push_back(&file); }
  std::vector<OutFile*> allFiles() {
    std::vector<OutFile*> all = {&table_, &check_};
    all.insert(all.end(), also_.begin(), also_.end());
    return all;
  }

 private:
  OutFile& table_;
  OutFile& check_;
  TableText text_;
  Counts counts_;
  float translationScale_;
  long partsPerSegment_ = 1;
  std::vector<OutFile*> also_;
};

}  // namespace bvafix
