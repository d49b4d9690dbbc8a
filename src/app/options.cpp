#include "app/options.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "emit/c_names.h"
#include "table/packing.h"

namespace bvafix {

const char* const kUsage = "usage: bvafix [OPTION]... FILE.bva\n";

const char* const kHelp =
    "usage: bvafix [OPTION]... FILE.bva\n"
    "\n"
    "Reads the motion-capture file FILE.bva (BVA, or BVH when its first word is\n"
    "HIERARCHY; - for standard input) and writes, in the current directory or\n"
    "the one given by -o:\n"
    "  motion.h  the segment and frame counts and the table motionData, every\n"
    "            frame of every segment in 16-bit fixed point (translations\n"
    "            times 60, rotations in 1/4096 of a turn)\n"
    "  mydat.c   one check line per frame: the stored values in source units\n"
    "  frame.h   an empty file\n"
    "With -n NAME it writes a C module instead, all or nothing:\n"
    "  NAME.h          declares const int16_t NAME[NAME_SEGMENTS][NAME_FRAMES][6]\n"
    "  NAME.c          defines it\n"
    "  NAME.check.txt  the check lines\n"
    "With -n and several captures (each FILE or CLIP=FILE) it writes one module\n"
    "holding every clip, and the table NAME_clips of them.\n"
    "Warnings about input that converts, but not as meant, go to standard error.\n"
    "Without -n, arguments after FILE.bva that are not options are ignored.\n"
    "\n"
    "Options:\n"
    "  -o, --output-dir DIR  write the outputs in DIR (made when missing)\n"
    "  -n, --name NAME       write the C module NAME.h, NAME.c, NAME.check.txt;\n"
    "                        NAME is a C identifier, no keyword, no <stdint.h>\n"
    "                        name, not main (NAME_SEGMENTS and NAME_FRAMES are\n"
    "                        its upper-case macros)\n"
    "      --report          after the result, what the fixed point did to each\n"
    "                        channel: range, largest error, wrapped values\n"
    "      --preview FILE    also write FILE, an HTML page that shows the stored\n"
    "                        motion in 3D and as curves\n"
    "      --progmem         with -n: on AVR, the table and the names lie in flash\n"
    "                        (PROGMEM; a table above 32767 bytes in parts, read\n"
    "                        with far addresses above 64 KB);\n"
    "                        NAME_AT(segment, frame, channel) reads it anywhere\n"
    "      --round           store the nearest whole number, not the truncated one\n"
    "      --compress        with -n: pack the tables, every value kept exactly;\n"
    "                        NAME_AT, NAME_frame and NAME_sample read them\n"
    "      --max-error E     with -n: pack the tables, every value within E steps\n"
    "      --servo PROFILE   with -n: a table of servo pulses instead of the poses,\n"
    "                        as the TOML profile maps channels to servos\n"
    "      --local           BVH: each joint's own channels, not its world pose\n"
    "      --frames FIRST:LAST  keep the captured frames FIRST to LAST (from 0); FIRST:\n"
    "                          to the last\n"
    "      --translation-scale N  store translations as value x N (default 60)\n"
    "      --in-place        hold the root's ground-plane travel at its first frame\n"
    "      --up y|z          the capture's up axis (default y)\n"
    "      --fps RATE        RATE frames per second: each frame is the captured one\n"
    "                        nearest to its time\n"
    "      --segments A,B    keep only the segments named A, B, ... (in the\n"
    "                        capture's order)\n"
    "      --threads N       convert on N threads, 1 or 2 (default: 2 for a BVA\n"
    "                        capture of 4 MiB or more when two CPUs are free)\n"
    "      --read-block BYTES  with two threads, read the input in blocks of BYTES\n"
    "                        (default 65536; tiny blocks are for testing)\n"
    "  -q, --quiet           no progress or result lines on standard output\n"
    "      --strict          exit with status 4 when any warning was given (and\n"
    "                        with -n, leave the previous module in place)\n"
    "  -h, --help            show this help and exit\n"
    "      --version         show the version and exit\n"
    "  --                    end of options: what follows is the file\n"
    "\n"
    "Environment: TMPDIR, where standard input and pipes are copied (default /tmp);\n"
    "BVAFIX_CPU=portable, the portable code instead of the processor's vectors.\n"
    "\n"
    "Exit status: 0 on success; 1 on an ERROR line (a file or the output\n"
    "directory cannot be opened, read or written, the input ends early or is a\n"
    "malformed BVH file, a file would replace the input or another output, a\n"
    "module would have no segment or no frame, the run ran out of memory) or\n"
    "when standard output cannot be written; 2 on a usage error (also C names\n"
    "of a module that clash, a mistake in a servo profile);\n"
    "3 when a value is beyond the arithmetic of the conversion; 4 when --strict\n"
    "was given and a warning was.\n";

namespace {

// The options as they are being read: the record, and the values that are
// checked only once every argument is in.
struct Parsing : Options {
  std::optional<std::string> fpsText;
  std::optional<std::string> scaleText;
  std::optional<std::string> framesText;
  std::optional<std::string> upText;
  std::optional<std::string> threadsText;
  std::optional<std::string> readBlockText;
  std::optional<std::string> maxErrorText;
  bool compress = false;
};

struct KnownOption {
  char shortName;  // '\0' when there is none
  std::string_view longName;
  bool takesValue;
  void (*apply)(Parsing&, std::string_view value);
};

// Every option, once. An option with a value takes it from "--name=value",
// from the rest of a short option ("-oDIR") or from the next argument.
constexpr KnownOption kOptions[] = {
    {'h', "help", false, [](Parsing& o, std::string_view) { o.action = Options::Action::help; }},
    {'\0', "version", false,
     [](Parsing& o, std::string_view) {
       if (o.action == Options::Action::convert) o.action = Options::Action::version;
     }},
    {'q', "quiet", false, [](Parsing& o, std::string_view) { o.quiet = true; }},
    {'\0', "strict", false, [](Parsing& o, std::string_view) { o.strict = true; }},
    {'o', "output-dir", true, [](Parsing& o, std::string_view v) { o.outputDir = std::string(v); }},
    {'n', "name", true, [](Parsing& o, std::string_view v) { o.name = std::string(v); }},
    {'\0', "report", false, [](Parsing& o, std::string_view) { o.report = true; }},
    {'\0', "preview", true, [](Parsing& o, std::string_view v) { o.preview = std::string(v); }},
    {'\0', "progmem", false, [](Parsing& o, std::string_view) { o.progmem = true; }},
    {'\0', "round", false, [](Parsing& o, std::string_view) { o.round = true; }},
    {'\0', "compress", false, [](Parsing& o, std::string_view) { o.compress = true; }},
    {'\0', "servo", true, [](Parsing& o, std::string_view v) { o.servo = std::string(v); }},
    {'\0', "max-error", true,
     [](Parsing& o, std::string_view v) { o.maxErrorText = std::string(v); }},
    {'\0', "local", false, [](Parsing& o, std::string_view) { o.local = true; }},
    {'\0', "in-place", false, [](Parsing& o, std::string_view) { o.inPlace = true; }},
    {'\0', "up", true, [](Parsing& o, std::string_view v) { o.upText = std::string(v); }},
    {'\0', "fps", true, [](Parsing& o, std::string_view v) { o.fpsText = std::string(v); }},
    {'\0', "frames", true, [](Parsing& o, std::string_view v) { o.framesText = std::string(v); }},
    {'\0', "translation-scale", true,
     [](Parsing& o, std::string_view v) { o.scaleText = std::string(v); }},
    {'\0', "threads", true, [](Parsing& o, std::string_view v) { o.threadsText = std::string(v); }},
    {'\0', "read-block", true,
     [](Parsing& o, std::string_view v) { o.readBlockText = std::string(v); }},
    {'\0', "segments", true,
     [](Parsing& o, std::string_view v) {
       o.segments.emplace();
       for (std::size_t from = 0;;) {
         const std::size_t comma = v.find(',', from);
         o.segments->emplace_back(v.substr(from, comma - from));
         if (comma == std::string_view::npos) break;
         from = comma + 1;
       }
     }},
};

const KnownOption* findLong(std::string_view name) {
  for (const KnownOption& known : kOptions)
    if (known.longName == name) return &known;
  return nullptr;
}

const KnownOption* findShort(char name) {
  for (const KnownOption& known : kOptions)
    if (known.shortName != '\0' && known.shortName == name) return &known;
  return nullptr;
}

// Built by appending: GCC 12 warns falsely (-Wrestrict) on "'" + string.
std::string quoted(std::string_view text) {
  std::string out(1, '\'');
  out.append(text).push_back('\'');
  return out;
}

// The clips of the run: the first input alone, or with -n and several
// inputs each [CLIP=]FILE, named after the file unless CLIP is given. Why
// they cannot be, or nothing.
std::optional<std::string> clipsOf(Options& options) {
  if (!options.name || options.inputs.size() < 2) {
    options.clips = {ClipSource{"", options.input}};
    return std::nullopt;
  }
  for (const std::string& arg : options.inputs) {
    ClipSource clip{clipNameOf(arg), arg};
    // CLIP=FILE when what stands before '=' is an identifier.
    if (const std::size_t eq = arg.find('='); eq != std::string::npos && eq > 0) {
      const std::string_view before = std::string_view(arg).substr(0, eq);
      const bool identifier = !std::isdigit(static_cast<unsigned char>(before.front())) &&
                              std::all_of(before.begin(), before.end(), [](char c) {
                                return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
                              });
      if (identifier) clip = {std::string(before), arg.substr(eq + 1)};
    }
    if (auto why = whyNotClipName(*options.name, clip.name))
      return *why + " (name the clip of " + quoted(arg) + " with CLIP=FILE)";
    for (const ClipSource& other : options.clips) {
      std::string a = clip.name, b = other.name;
      for (std::string* text : {&a, &b})
        for (char& c : *text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (a == b)
        return "the clips of " + quoted(other.input) + " and " + quoted(clip.input) +
               " have one name, " + quoted(clip.name) + ": name one with CLIP=FILE";
    }
    options.clips.push_back(std::move(clip));
  }
  return std::nullopt;
}

// Reads every argument into `options`: the options as given, the files.
std::optional<UsageError> readArguments(int argc, const char* const argv[], Parsing& options) {
  bool optionsEnded = false;
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    const std::string_view arg = argv[i];
    if (optionsEnded || arg == "-" || !arg.starts_with("-")) {
      if (options.inputs.empty()) options.input = arg;
      options.inputs.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const KnownOption* known = nullptr;
    std::string_view value;
    bool valueGiven = false;
    if (arg.starts_with("--")) {
      std::string_view name = arg.substr(2);
      if (const std::size_t eq = name.find('='); eq != std::string_view::npos) {
        value = name.substr(eq + 1);
        valueGiven = true;
        name = name.substr(0, eq);
      }
      known = findLong(name);
      if (known == nullptr) return UsageError{"unknown option " + quoted(arg)};
      if (!known->takesValue && valueGiven)
        return UsageError{"option '--" + std::string(name) + "' takes no value"};
    } else {
      // A cluster of short options, "-qh"; one with a value ends it.
      for (std::size_t k = 1; k < arg.size(); ++k) {
        known = findShort(arg[k]);
        if (known == nullptr) {
          const char option[] = {'-', arg[k]};
          return UsageError{"unknown option " + quoted(std::string_view(option, 2))};
        }
        if (known->takesValue) {
          if (k + 1 < arg.size()) {
            value = arg.substr(k + 1);
            valueGiven = true;
          }
          break;
        }
        if (k + 1 < arg.size()) known->apply(options, {});
      }
    }
    if (known->takesValue && !valueGiven) {
      if (i + 1 >= argc || argv[i + 1] == nullptr)
        return UsageError{"option " + quoted(arg) + " needs a value"};
      value = argv[++i];
    }
    known->apply(options, value);
  }
  return std::nullopt;
}

// A number written in decimals, [digits][.digits][e[+-]digits] with a digit
// in its mantissa, all of the text: no sign, no space, no hexadecimal, no
// "inf" or "nan", which strtod would also take.
std::optional<double> decimalNumber(const std::string& text) {
  std::size_t k = 0, digits = 0;
  const auto run = [&] {
    std::size_t n = 0;
    while (k < text.size() && text[k] >= '0' && text[k] <= '9') ++k, ++n;
    return n;
  };
  digits += run();
  if (k < text.size() && text[k] == '.') {
    ++k;
    digits += run();
  }
  if (digits == 0) return std::nullopt;
  if (k < text.size() && (text[k] == 'e' || text[k] == 'E')) {
    ++k;
    if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
    if (run() == 0) return std::nullopt;
  }
  if (k != text.size()) return std::nullopt;
  return std::strtod(text.c_str(), nullptr);
}

// Checks the values given and fills the record's settings from them.
std::optional<UsageError> checkValues(Parsing& options) {
  if (options.name) {
    if (auto why = whyNotTableName(*options.name)) return UsageError{std::move(*why)};
  }
  if (options.fpsText) {
    // A positive, finite number, all of the text.
    const double rate = decimalNumber(*options.fpsText).value_or(0);
    // Its frame time, 1 / RATE, must be a number too.
    if (!(rate > 0) || !std::isfinite(rate) || !std::isfinite(1 / rate))
      return UsageError{"--fps takes a rate above 0, in frames per second, not " +
                        quoted(*options.fpsText)};
    options.fps = rate;
  }
  if (options.framesText) {
    // FIRST:LAST, two whole numbers of frames, FIRST not after LAST, or
    // FIRST: to the last frame.
    const std::string& text = *options.framesText;
    const std::size_t colon = text.find(':');
    const auto number = [](std::string_view digits) -> std::optional<long> {
      if (digits.empty() || digits.size() > 9 ||
          !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
      return std::stol(std::string(digits));
    };
    const std::string_view after =
        colon == std::string::npos ? std::string_view() : std::string_view(text).substr(colon + 1);
    const auto first = colon == std::string::npos ? std::nullopt : number(text.substr(0, colon));
    const auto last = after.empty() ? std::nullopt : number(after);
    const bool open = colon != std::string::npos && after.empty();
    if (!first || (!last && !open) || (last && *first > *last) || *first >= layout::kMaxFrames ||
        (last && *last >= layout::kMaxFrames))
      return UsageError{"--frames takes FIRST:LAST, the first and last frame kept (from 0 to " +
                        std::to_string(layout::kMaxFrames - 1) +
                        ", FIRST not after LAST), or FIRST: to the last, not " + quoted(text)};
    options.frames = std::pair{*first, last};
  }
  if (options.upText) {
    if (*options.upText != "y" && *options.upText != "z")
      return UsageError{"--up takes y or z, the capture's up axis, not " + quoted(*options.upText)};
    options.up = options.upText->front();
  }
  if (options.scaleText) {
    // A positive number whose single-precision value, the one the rule
    // multiplies by, lies from 0.001 to 1e6.
    const double scale = decimalNumber(*options.scaleText).value_or(0);
    // Compared before the conversion: a double past a float's range has no
    // float value.
    const auto single = scale <= 1e7 ? static_cast<float>(scale) : 0.0f;
    if (!(single >= 0.001f && single <= 1e6f))
      return UsageError{"--translation-scale takes a number from 0.001 to 1000000, not " +
                        quoted(*options.scaleText)};
    options.translationScale = single;
  }
  if (options.segments) {
    for (const std::string& name : *options.segments)
      if (name.empty())
        return UsageError{"--segments takes segment names separated by commas, none empty"};
  }
  if (options.threadsText) {
    if (*options.threadsText != "1" && *options.threadsText != "2")
      return UsageError{"--threads takes 1 or 2, not " + quoted(*options.threadsText)};
    options.threading.mode =
        *options.threadsText == "1" ? Threading::Mode::serial : Threading::Mode::twoThreads;
  }
  if (options.readBlockText) {
    char* end = nullptr;
    const unsigned long long bytes = std::strtoull(options.readBlockText->c_str(), &end, 10);
    if (options.readBlockText->empty() || *end != '\0' ||
        !std::isdigit(static_cast<unsigned char>(options.readBlockText->front())) || bytes < 1 ||
        bytes > 64ULL * 1024 * 1024)
      return UsageError{"--read-block takes a size from 1 to 67108864 bytes, not " +
                        quoted(*options.readBlockText)};
    options.threading.blockBytes = static_cast<std::size_t>(bytes);
  }
  if (options.inputs.size() > 1 && options.name && options.preview)
    return UsageError{"--preview shows one capture: give one input with it"};
  if (options.progmem && !options.name)
    return UsageError{"option '--progmem' is for a module: give -n NAME"};
  if (options.maxErrorText) {
    // A whole number of steps, 0 to the largest a 16-bit step holds.
    const std::string& text = *options.maxErrorText;
    const bool digits =
        !text.empty() && text.size() <= 5 &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits || std::stol(text) > packing::kMaxError)
      return UsageError{"--max-error takes a whole number of steps from 0 to " +
                        std::to_string(packing::kMaxError) + ", not " + quoted(text)};
    options.maxError = std::stol(text);
    if (options.compress && options.maxError != 0)
      return UsageError{"--compress keeps every value exactly and --max-error " + text +
                        " lets each move " + text + " steps: give one of them"};
  } else if (options.compress) {
    options.maxError = 0;
  }
  if (options.servo && !options.name)
    return UsageError{"option '--servo' is for a module: give -n NAME"};
  if (options.servo && options.servo->empty())
    return UsageError{"option '--servo' needs a profile"};
  if (options.maxError && !options.name)
    return UsageError{std::string("option '") +
                      (options.maxErrorText ? "--max-error" : "--compress") +
                      "' is for a module: give -n NAME"};
  if (options.outputDir && options.outputDir->empty())
    return UsageError{"option '--output-dir' needs a folder name"};
  if (options.preview && options.preview->empty())
    return UsageError{"option '--preview' needs a file name"};
  if (options.action == Options::Action::convert && options.inputs.empty()) return UsageError{};
  if (auto why = clipsOf(options)) return UsageError{std::move(*why)};
  return std::nullopt;
}

}  // namespace

std::variant<Options, UsageError> parseOptions(int argc, const char* const argv[]) {
  Parsing options;
  if (auto error = readArguments(argc, argv, options)) return std::move(*error);
  if (auto error = checkValues(options)) return std::move(*error);
  return static_cast<Options&&>(std::move(options));
}

}  // namespace bvafix
