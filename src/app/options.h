// The command line: one table of options, one parser.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "io/threading.h"
#include "table/clip_source.h"
#include "table/layout.h"

namespace bvafix {

struct Options {
  enum class Action { convert, help, version };
  Action action = Action::convert;
  std::string input;                     // the capture; "-" is standard input
  std::vector<std::string> inputs;       // every file argument, `input` first
  std::vector<ClipSource> clips;         // what is converted: the first input, or with -n
                                         // and several, each [CLIP=]FILE of a bank
  bool quiet = false;                    // no progress or result lines on standard output
  bool strict = false;                   // any warning makes the run fail with status 4
  std::optional<std::string> outputDir;  // where the outputs go; none: the current directory
  std::optional<std::string> name;       // the module form's table name; none: the classic form
  bool report = false;                   // the quantisation report after the result line
  std::optional<std::string> preview;    // the preview page to write
  bool progmem = false;                  // the module's table in AVR flash
  bool round = false;                    // the nearest whole number, not the truncated one
  std::optional<long> maxError;          // packed tables, every value within this many steps
  std::optional<std::string> servo;      // the servo profile: a servo table instead of the poses
  bool local = false;                    // BVH: each joint's own channels, not its world pose
  char up = 'y';                         // the capture's up axis, y or z
  bool inPlace = false;                  // the root's travel on the ground plane removed
  std::optional<double> fps;             // frames per second of the table; none: the capture's
  std::optional<std::pair<long, std::optional<long>>>
      frames;  // the captured frames kept, FIRST to LAST (none: the last)
  float translationScale = layout::kTranslationScale;  // a translation is stored as value x this
  std::optional<std::vector<std::string>> segments;    // the segments to keep; none: all
  Threading threading;                                 // one thread or two for the conversion
};

// Why the command line cannot be run: an unknown option, an option without
// its value, a name that is not a C identifier, or no input. `message` is empty when the input is
// all that is missing (the usage line alone is shown then).
struct UsageError {
  std::string message;
};

// Parses the arguments after the program name, GNU style: short and long
// forms, "--name=value" and "--name value", options before or after the
// file, "--" ends the options. The first file is the input; further ones are
// ignored. Touches nothing.
std::variant<Options, UsageError> parseOptions(int argc, const char* const argv[]);

// The usage line and the help text.
extern const char* const kUsage;
extern const char* const kHelp;

}  // namespace bvafix
