// Where a run's three outputs go and how they are made. The classic form
// writes motion.h, mydat.c and frame.h in place; the module form writes
// NAME.h, NAME.c and NAME.check.txt under temporary names and moves them into
// place only when the whole run succeeded, so that a failed run leaves the
// previous module as it was.
#pragma once

#include <optional>
#include <string>

#include "cli/failure.h"
#include "cli/options.h"
#include "output/out_file.h"
#include "cli/run_state.h"

namespace bvafix {

class Outputs {
 public:
  // Names the outputs, in `options.outputDir` when it is given; sets
  // `state.form`. Touches nothing.
  Outputs(const Options& options, RunState& state);
  ~Outputs();
  Outputs(const Outputs&) = delete;
  Outputs& operator=(const Outputs&) = delete;

  // Checks that the outputs can be made without harm to the input, takes the
  // lock that keeps a second run in the same place waiting, and creates the
  // files: `state.fpout` (the table) and `state.fptest` (the check lines).
  std::optional<Failure> open();

  // Refuses `path` for a further output when it is the input or one of the
  // outputs. Looks, and touches nothing.
  std::optional<Failure> checkExtra(const std::string& path) const;

  // Closes the files. With `keep`, the module form's files are moved into
  // place (NAME.h written first, with the counts of `state`); without it,
  // they are removed and the previous ones stay. The classic form's files
  // stay in any case, with the text written so far.
  std::optional<Failure> close(bool keep);

  bool moduleForm() const { return !state_.form.name.empty(); }

 private:
  std::optional<Failure> checkDirectory() const;
  std::optional<Failure> checkIdentities() const;
  std::optional<Failure> lockDirectory();

  RunState& state_;
  std::optional<std::string> dir_;  // as given
  std::string table_, check_, header_;
  OutFile header_file_;  // frame.h, or NAME.h
  int lock_ = -1;        // the output directory, locked in the module form
};

}  // namespace bvafix
