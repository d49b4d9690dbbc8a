// The form of a run's outputs, decided once from the options: the classic
// motion.h, mydat.c and frame.h, written in place, or a C module of three
// files named after its table, written all or nothing. The form owns the
// names of its files, the text around the table lines and its own checks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "emit/c_names.h"
#include "emit/text_sink.h"
#include "table/capture.h"
#include "table/clip_source.h"
#include "table/layout.h"
#include "table/packing.h"
#include "table/servo.h"
#include "table/table_writer.h"

namespace bvafix {

// The three files of a form, with the output folder in front.
struct OutputNames {
  std::string table;   // motion.h, or NAME.c
  std::string check;   // mydat.c, or NAME.check.txt
  std::string header;  // frame.h, or NAME.h
};

class TableForm {
 public:
  // The module form when `name` is given, else the classic form (which
  // takes the first clip's capture only); `progmem` puts a module's tables
  // in AVR flash; `maxError` packs them within that many steps; `servo`
  // makes servo tables of the profile instead of the poses.
  static std::unique_ptr<TableForm> make(const std::optional<std::string>& name,
                                         const std::vector<ClipSource>& clips, bool progmem = false,
                                         std::optional<long> maxError = std::nullopt,
                                         const servo::Profile* servo = nullptr);
  // One capture.
  static std::unique_ptr<TableForm> make(const std::optional<std::string>& name,
                                         std::string_view input, bool progmem = false) {
    return make(name, {ClipSource{"", std::string(input)}}, progmem);
  }
  virtual ~TableForm() = default;

  // Translations are stored as value x `scale` (--translation-scale).
  virtual void useTranslationScale(float /*scale*/) {}

  // The files, in `dir` (the current directory when there is none).
  virtual OutputNames names(const std::optional<std::string>& dir) const = 0;
  // True for the classic form: its files are created (and emptied) at the
  // start, also for an input that cannot be opened, and written in place. The
  // module form's are written under temporary names, moved into place only
  // after a run that succeeded in every way, and stamped with the run.
  virtual bool writesInPlace() const = 0;
  // What the form needs to see of the conversion of clip `clip`, or none:
  // the module's segment names, frame time, parents and rotation orders.
  virtual CaptureObserver* observer(std::size_t /*clip*/) { return nullptr; }
  // Refuses counts that make no valid table.
  virtual std::optional<Failure> checkCounts(Counts counts, const std::string& input) const = 0;
  // The counts of clip `clip`'s table, and its frame time in microseconds
  // when the run sets it (--fps); otherwise the capture's is taken.
  virtual void clipCounts(std::size_t /*clip*/, Counts /*counts*/,
                          std::optional<long> /*frameTimeUs*/) {}
  // What comes before the first table: the count block of motion.h, or the
  // comment and include of NAME.c.
  virtual std::string prologue(Counts counts) const = 0;
  // The first line of clip `clip`'s table definition, with its braces.
  virtual std::string opening(std::size_t clip, Counts counts) const = 0;
  // The text around clip `clip`'s table rows: by default one object that
  // begins with opening().
  virtual TableText tableText(std::size_t clip, Counts counts) const {
    return {opening(clip, counts), 0, {}};
  }
  // False when the table's rows are not the text of the table file (a
  // packed table is written whole after its last row): they go nowhere.
  virtual bool writesTableRows() const { return true; }
  // After clip `clip`'s last row: packs a packed table; a failure when it
  // cannot be.
  virtual std::optional<Failure> finishClip(std::size_t /*clip*/) { return std::nullopt; }
  // Clip `clip`'s packed table, once finishClip made it.
  virtual const packing::Packed* packed(std::size_t /*clip*/) const { return nullptr; }
  // After clip `clip`'s rows: what its playback leaves out, and why, to be
  // warned of; nothing when it is whole.
  virtual std::optional<std::string> leftOut(std::size_t /*clip*/) const { return std::nullopt; }
  // With a servo profile: clip `clip`'s servos' segments in its table and
  // the table's frame time in seconds; its servo table once finishClip made
  // it.
  virtual void useServos(std::size_t /*clip*/, std::vector<int> /*segments*/,
                         double /*frameTime*/) {}
  virtual const servo::Table* servoTable(std::size_t /*clip*/) const { return nullptr; }
  // What follows clip `clip`'s table, written to `out` as it is made (a
  // packed table's data is large); and the check lines before its own.
  virtual void writeClipEnd(std::size_t /*clip*/, const TextSink& /*out*/) const {}
  std::string clipEnd(std::size_t clip) const {
    std::string text;
    writeClipEnd(clip, appendTo(text));
    return text;
  }
  virtual std::string checkStart(std::size_t /*clip*/) const { return {}; }
  // What ends the table file and the check file of a run stamped `stamp`.
  virtual std::string tableEnd(std::uint64_t /*stamp*/) const { return {}; }
  virtual std::string checkEnd(std::uint64_t /*stamp*/) const { return {}; }
  // The whole header file of a run stamped `stamp` (frame.h stays empty).
  virtual std::string header(std::uint64_t /*stamp*/) const { return {}; }
  // Two of the module's C names that are one, or a name that a header the
  // module includes defines, in words that name both; nothing when every
  // name is its own. Known once every clip was converted.
  virtual std::optional<std::string> nameClash() const { return std::nullopt; }
  // What --strict says it did with the outputs of a run with warnings.
  virtual const char* strictNote() const { return ""; }
};

}  // namespace bvafix
