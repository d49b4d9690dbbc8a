// The one writer of a table: every form's table is the same rows between the
// same brackets, after the form's own opening, and every row is one table
// line and one check line. Readers hand it rows; observers see each row with
// the table line it became.
#pragma once

#include <array>
#include <cstdint>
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

class TableWriter {
 public:
  // Writes into `table` and `check` a table of `counts` that begins with
  // `opening` (the first line of its definition, with its braces).
  TableWriter(OutFile& table, OutFile& check, std::string opening, Counts counts)
      : table_(table), check_(check), opening_(std::move(opening)), counts_(counts) {}

  Counts counts() const { return counts_; }

  // Segment `segment` of the table begins.
  void beginSegment(std::int16_t segment) { table_.write(segment == 0 ? opening_ : "},\n{\n"); }
  // Segment `segment` has had all its rows: a table without frames is
  // closed after its last segment all the same, so that the table file never
  // ends inside the definition.
  void endSegment(std::int16_t segment) {
    if (segment == counts_.segments - 1 && counts_.frames <= 0) close();
  }

  // A row's table line and check line, made and not yet written.
  struct Lines {
    char* table;  // the table line, in a buffer that holds kMaxTableLine bytes from here
    LineEnds ends;
    std::string_view tableLine() const {
      return {table, static_cast<std::size_t>(ends.table - table)};
    }
  };

  // Makes a row's two lines; commit() writes them.
  //
  // Performance-critical: once per row.
  Lines format(const std::array<std::int16_t, layout::kChannels>& values) {
    char* const line = table_.reserve(kMaxTableLine);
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
  void close() { table_.write("}};\n"); }

  // Writes `row` as table frames row.frame, row.frame + 1, ... (`times` of
  // them, as --fps takes a captured frame) and shows each to `observers`.
  void writeRow(Row& row, long times, const LineObservers& observers) {
    for (long t = 0; t < times; ++t) {
      if (t > 0) row.frame = static_cast<std::int16_t>(row.frame + 1);
      const Lines lines = format(row.values);
      row.notes.table = lines.tableLine();
      observers.row(row);
      commit(lines);
      if (isLast(row.segment, row.frame)) close();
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
  std::vector<OutFile*> files() {
    std::vector<OutFile*> all = {&table_, &check_};
    all.insert(all.end(), also_.begin(), also_.end());
    return all;
  }

 private:
  OutFile& table_;
  OutFile& check_;
  std::string opening_;
  Counts counts_;
  std::vector<OutFile*> also_;
};

}  // namespace bvafix
