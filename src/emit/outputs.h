// The one owner of every file a run writes: the table, the check lines, the
// header (frame.h or NAME.h) and the preview page. It checks where they go
// before anything is touched, locks the output folder, makes the files (the
// classic ones in place, the module's and the page under temporary names),
// refuses files that are the input or one another, and at the end either
// moves them into place, stamped with the run, or removes them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "base/console.h"
#include "base/failure.h"
#include "emit/table_form.h"
#include "io/input.h"
#include "io/out_file.h"
#include "io/stream_hash.h"
#include "io/temp_files.h"
#include "table/layout.h"

namespace bvafix {

class Outputs {
 public:
  // Names the outputs: the form's files in `dir` (the current directory when
  // there is none), and the preview `page` when there is one. Touches
  // nothing; from here on, a signal that ends the run removes its temporary
  // files first.
  Outputs(const TableForm& form, const std::optional<std::string>& dir,
          const std::optional<std::string>& page, const Console& console);
  ~Outputs();
  Outputs(const Outputs&) = delete;
  Outputs& operator=(const Outputs&) = delete;

  // What can be seen before the input is opened: the output folder exists,
  // and the page can go where it is asked to without replacing another
  // output. Looks, and touches nothing.
  std::optional<Failure> checkPlaces() const;
  // Why the page may not be written where it is asked, as a usage error: it
  // names something that is not a file (a device, a pipe, a socket, or a
  // link to one). Looks, and touches nothing.
  std::optional<std::string> pageNotAFile() const;

  // Makes every output of a run on `inputs`, opened. The page comes first: a page that cannot be
  // made touches nothing else. Then the output folder is locked, so that two
  // runs there take turns (a run that waits says so after a second), and the
  // form's files are made; a file that is the input, or two outputs that are
  // one file, are refused before any text is lost.
  std::optional<Failure> open(std::span<const Input* const> inputs);
  std::optional<Failure> open(const Input& input) {
    const Input* const one[] = {&input};
    return open(one);
  }

  OutFile& table() { return table_; }
  OutFile& check() { return check_; }
  OutFile& page() { return page_; }

  // Prints the run's end on the console (see finish); false when standard
  // output lost any of it.
  using Announce = std::function<bool(const std::optional<Failure>&)>;

  // Ends the run's files. `failure` is what ended the run, if anything did;
  // `keepModule` is false when the module must not be written although the
  // run converted (--strict with warnings). First every file is completed
  // and, when it is to be kept, stamped and written to the disk; a file that
  // lost text becomes the run's failure. Then `announce` prints the run's
  // end; only when that reached standard output are the files moved into
  // place, the module's last. Returns a failure in moving them, which
  // happened after the announcement and is the caller's to report; the files
  // moved until then stay, since the console already said the run succeeded.
  std::optional<Failure> finish(std::optional<Failure> failure, bool keepModule,
                                const Announce& announce);

 private:
  std::optional<Failure> lockFolder();
  std::optional<Failure> openInPlace(const Input& input);
  std::optional<Failure> openTemporaries(std::span<const Input* const> inputs);
  std::optional<Failure> checkPageAgainst(const Input& input) const;
  void discardAll();

  const TableForm& form_;
  const Console& console_;
  TempFiles temps_;
  std::string folder_;  // the output folder, "." for the current one
  OutputNames names_;
  std::optional<std::string> pagePath_;
  OutFile table_, check_, header_, page_;
  StreamHash stamp_;  // the module's table text, which names the run
  int lock_ = -1;     // the output folder, locked
};

}  // namespace bvafix
