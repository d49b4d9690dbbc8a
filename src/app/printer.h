// What a run says, as events: the run tells the printer what happened, and
// the printer alone decides how it reads. The console printer writes the
// text bvafix has always written (progress and results on standard output,
// reasons, warnings and usage on standard error, nothing but those lines
// when quiet); another printer (a machine-readable one) would take the same
// events.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/console.h"
#include "base/failure.h"
#include "table/counted.h"
#include "table/warnings.h"
#include "view/report.h"

namespace bvafix {

// One clip of a finished run.
struct ClipResult {
  std::string name;      // its name in a bank; empty for one capture
  std::string input;     // the capture as given
  Counts table;          // the table's counts
  const Report* report;  // what the fixed point did, when asked for (--report)
};

class Printer {
 public:
  virtual ~Printer() = default;
  // A command line that cannot be run, and why (empty: the usage line alone).
  virtual void usage(std::string_view why) = 0;
  // No argument at all.
  virtual void bareUsage() = 0;
  virtual void help() = 0;
  virtual void version() = 0;
  // Arguments after the first file that a run without -n ignores.
  virtual void ignoredArguments(std::size_t count) = 0;
  // A capture's header read: its frame count.
  virtual void counted(const Counted& counted) = 0;
  // The warnings of one capture, at the end.
  virtual void warnings(const Warnings& warnings, const std::string& input) = 0;
  virtual void failure(const Failure& failure) = 0;
  // The run converted every clip (of a bank when `bank`).
  virtual void converted(const std::vector<ClipResult>& clips, bool bank) = 0;
  // --strict refused a run with warnings; `note` says what was not written.
  virtual void strictRefused(std::string_view note) = 0;
  virtual void outOfMemory() = 0;
  // Whether everything printed reached its stream.
  virtual bool delivered() = 0;
  // Standard output lost text: said on standard error.
  virtual void outputLost(int error) = 0;
};

// The console printer of `console`.
class ConsolePrinter final : public Printer {
 public:
  explicit ConsolePrinter(Console& console) : console_(console) {}
  void usage(std::string_view why) override;
  void bareUsage() override;
  void help() override;
  void version() override;
  void ignoredArguments(std::size_t count) override;
  void counted(const Counted& counted) override;
  void warnings(const Warnings& warnings, const std::string& input) override;
  void failure(const Failure& failure) override;
  void converted(const std::vector<ClipResult>& clips, bool bank) override;
  void strictRefused(std::string_view note) override;
  void outOfMemory() override;
  bool delivered() override { return console_.flushOut(); }
  void outputLost(int error) override;

 private:
  Console& console_;
};

}  // namespace bvafix
