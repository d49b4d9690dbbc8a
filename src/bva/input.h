// The input of a run, which both passes read: a file opened twice, or
// standard input or a pipe, read once into an unnamed temporary file.
#pragma once

#include <optional>
#include <string>

#include "cli/failure.h"
#include "output/file_ptr.h"
#include "bva/line_reader.h"

namespace bvafix {

class Input {
 public:
  // Opens the input `name` ("-" is standard input) for a pass, from its
  // start; `cantOpen` is the failure to report when it cannot be opened.
  std::optional<Failure> open(const std::string& name, LineReader& reader, Failure::Kind cantOpen);

 private:
  // Copies standard input or a pipe into the spool, once.
  std::optional<Failure> spool(const std::string& name, std::FILE* from);

  FilePtr spool_;
};

}  // namespace bvafix
