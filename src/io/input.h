// The input of a run, which both passes read: a file opened twice, or
// standard input, a pipe, a terminal or another device that can be read only
// once, copied first into an unnamed temporary file.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "io/file_ptr.h"
#include "io/line_reader.h"

namespace bvafix {

// A file as the system knows it, whatever its name.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileId&) const = default;
};

class Input {
 public:
  // The input `name`; "-" is standard input.
  explicit Input(std::string name) : name_(std::move(name)) {}

  const std::string& name() const { return name_; }

  // Opens the input for the first pass. One that cannot be read twice is
  // copied to a spool in TMPDIR (or /tmp) first.
  std::optional<Failure> open();
  // The file that the passes read, when they read it in place: no output may
  // replace it. None for a spooled input.
  std::optional<FileId> identity() const { return identity_; }
  // The first pass: hands the opening made by open() to `reader`.
  void readFirst(LineReader& reader);
  FilePtr takeFirst() { return std::move(first_); }
  // The input's first bytes (up to 256), once it is open: what tells its
  // format. Every pass starts after a UTF-8 byte order mark there.
  std::string_view head() const { return head_; }
  // The second pass: the input again from its start, through the file
  // opened first (never by its name again), or the spool.
  std::optional<Failure> reopen(LineReader& reader);
  std::optional<Failure> reopen(FilePtr& file);

 private:
  // Copies `from` into a new spool.
  std::optional<Failure> spool(int from);
  // A new stream on what every pass reads (the file opened, or the spool),
  // from its start.
  std::optional<Failure> fromStart(FilePtr& file, Failure::Kind cantOpen) const;

  std::string name_;
  FilePtr first_;  // the opening for the first pass
  FilePtr again_;  // what every later pass reads again: the file opened, or its spool
  std::optional<FileId> identity_;
  std::string head_;
  std::size_t start_ = 0;  // where every pass starts: after a UTF-8 byte order mark
};

}  // namespace bvafix
