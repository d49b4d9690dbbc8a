/*
 * Parses the command line into an Options record in two passes. readArguments walks argv once,
 * finds each option in the kOptions table by long or short name and lets its apply store the raw
 * value text in a Parsing record, an Options with the texts kept aside. checkValues then runs
 * every option's rule in table order, checks how the options combine and builds the clip list.
 * parseOptions returns the first UsageError either pass gives, or the record sliced down to
 * Options.
 */
#include "app/options.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "emit/c_names.h"
#include "table/packing.h"

namespace bvafix {

// The one-line usage, which is also the first line of kHelp.
const char* const kUsage = "usage: bvafix [OPTION]... FILE.bva\n";

// The option list here is written by hand: adding or changing a row of kOptions does not change
// this text.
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
    "                        name, not main, no '_' first or last, no '__'\n"
    "                        (NAME_SEGMENTS and NAME_FRAMES are its upper-case\n"
    "                        macros)\n"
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
    "                        (with --compress, E must be 0)\n"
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
  // Raw texts of the value options, overwritten by each repeat so that only the last is checked;
  // each rule turns its own text into the matching Options field.
  std::optional<std::string> fpsText;
  std::optional<std::string> scaleText;
  std::optional<std::string> framesText;
  std::optional<std::string> upText;
  std::optional<std::string> threadsText;
  std::optional<std::string> readBlockText;
  std::optional<std::string> maxErrorText;
  // Kept out of Options: checkValues turns --compress on its own into maxError = 0.
  bool compress = false;
};

// An option's own rule, checked once every argument is in (the last of a
// repeated option counts): it fills the record from the text given, or says
// why it cannot. Nothing to check when the option was not given.
using Rule = std::optional<std::string> (*)(Parsing&);

// One row of the option table: apply runs for each occurrence while arguments are read, rule runs
// once afterwards and is null for options whose apply already sets the final value.
struct KnownOption {
  char shortName;  // '\0' when there is none
  std::string_view longName;
  bool takesValue;
  void (*apply)(Parsing&, std::string_view value);
  Rule rule = nullptr;
};

// Built by appending: GCC 12 warns falsely (-Wrestrict) on "'" + string.
std::string quoted(std::string_view text) {
  std::string out(1, '\'');
  out.append(text).push_back('\'');
  return out;
}

// A number written in decimals, [digits][.digits][e[+-]digits] with a digit
// in its mantissa, all of the text: no sign, no space, no hexadecimal, no
// "inf" or "nan", which strtod would also take.
std::optional<double> decimalNumber(const std::string& text) {
  // k is the scan position; digits counts the mantissa digits on both sides of the point.
  std::size_t k = 0, digits = 0;
  // Advances k over a run of ASCII digits and returns how many it passed.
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
  // Texts with no mantissa digit, such as ".", "", "e5", "-1" or " 1", are refused here; "5." and
  // ".5" pass.
  if (digits == 0) return std::nullopt;
  if (k < text.size() && (text[k] == 'e' || text[k] == 'E')) {
    ++k;
    if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
    // The exponent needs a digit: "1e" and "1e+" are refused.
    if (run() == 0) return std::nullopt;
  }
  // Any byte left over, as in "12x" or "1.5.2", refuses the text.
  if (k != text.size()) return std::nullopt;
  // strtod now sees only the checked form, so it reads the whole text; an overflow such as "1e999"
  // gives infinity, which both callers refuse.
  return std::strtod(text.c_str(), nullptr);
}

// Every option, once, with its rule. An option with a value takes it from
// "--name=value", from the rest of a short option ("-oDIR") or from the
// next argument. The rules run in this order.
constexpr KnownOption kOptions[] = {
    {'h', "help", false, [](Parsing& o, std::string_view) { o.action = Options::Action::help; }},
    {'\0', "version", false,
     [](Parsing& o, std::string_view) {
       // --help wins over --version in either order: version only replaces the default convert
       // action.
       if (o.action == Options::Action::convert) o.action = Options::Action::version;
     }},
    {'q', "quiet", false, [](Parsing& o, std::string_view) { o.quiet = true; }},
    {'\0', "strict", false, [](Parsing& o, std::string_view) { o.strict = true; }},
    {'n', "name", true, [](Parsing& o, std::string_view v) { o.name = std::string(v); },
     [](Parsing& o) -> std::optional<std::string> {
       // The name is checked only when -n was given; whyNotTableName gives the reason, or nothing
       // when the name is fine.
       if (!o.name) return std::nullopt;
       return whyNotTableName(*o.name);
     }},
    {'\0', "fps", true, [](Parsing& o, std::string_view v) { o.fpsText = std::string(v); },
     [](Parsing& o) -> std::optional<std::string> {
       if (!o.fpsText) return std::nullopt;
       // A positive, finite number, whose frame time, 1 / RATE, is one too.
       const double rate = decimalNumber(*o.fpsText).value_or(0);
       // A rate near the bottom of the double range is finite and above 0, yet its reciprocal
       // overflows to infinity; the third test refuses it.
       if (!(rate > 0) || !std::isfinite(rate) || !std::isfinite(1 / rate))
         return "--fps takes a rate above 0, in frames per second, not " + quoted(*o.fpsText);
       o.fps = rate;
       return std::nullopt;
     }},
    {'\0', "frames", true, [](Parsing& o, std::string_view v) { o.framesText = std::string(v); },
     [](Parsing& o) -> std::optional<std::string> {
       if (!o.framesText) return std::nullopt;
       // FIRST:LAST, two whole numbers of frames, FIRST not after LAST, or
       // FIRST: to the last frame.
       const std::string& text = *o.framesText;
       const std::size_t colon = text.find(':');
       // One to nine ASCII digits only, so stol cannot overflow a long and signs or spaces are
       // refused.
       const auto number = [](std::string_view digits) -> std::optional<long> {
         if (digits.empty() || digits.size() > 9 ||
             !std::all_of(digits.begin(), digits.end(),
                          [](char c) { return c >= '0' && c <= '9'; }))
           return std::nullopt;
         return std::stol(std::string(digits));
       };
       // The text after the colon, empty when there is no colon or nothing follows it.
       const std::string_view after = colon == std::string::npos
                                          ? std::string_view()
                                          : std::string_view(text).substr(colon + 1);
       // Without a colon first stays empty and the whole text is refused below.
       const auto first = colon == std::string::npos ? std::nullopt : number(text.substr(0, colon));
       const auto last = after.empty() ? std::nullopt : number(after);
       // The "FIRST:" form: last stays empty and stands for the last frame.
       const bool open = colon != std::string::npos && after.empty();
       // "10:20" gives {10, 20} and "7:" gives {7, none}; "20:10", "5", ":5" and "5:x" are
       // refused, as is any frame at or past layout::kMaxFrames.
       if (!first || (!last && !open) || (last && *first > *last) || *first >= layout::kMaxFrames ||
           (last && *last >= layout::kMaxFrames))
         return "--frames takes FIRST:LAST, the first and last frame kept (from 0 to " +
                std::to_string(layout::kMaxFrames - 1) +
                ", FIRST not after LAST), or FIRST: to the last, not " + quoted(text);
       // An empty second member means the range runs to the last frame.
       o.frames = std::pair{*first, last};
       return std::nullopt;
     }},
    {'\0', "up", true, [](Parsing& o, std::string_view v) { o.upText = std::string(v); },
     [](Parsing& o) -> std::optional<std::string> {
       if (!o.upText) return std::nullopt;
       // Only the exact one-letter texts pass: "Y" or "yaxis" is refused.
       if (*o.upText != "y" && *o.upText != "z")
         return "--up takes y or z, the capture's up axis, not " + quoted(*o.upText);
       o.up = o.upText->front();
       return std::nullopt;
     }},
    {'\0', "translation-scale", true,
     [](Parsing& o, std::string_view v) { o.scaleText = std::string(v); },
     [](Parsing& o) -> std::optional<std::string> {
       if (!o.scaleText) return std::nullopt;
       // A positive number whose single-precision value, the one the rule
       // multiplies by, lies from 0.001 to 1e6; compared before the
       // conversion, as a double past a float's range has no float value.
       const double scale = decimalNumber(*o.scaleText).value_or(0);
       // Doubles above 1e7 become 0 before the cast, so the float conversion never sees a value
       // outside float range; 0 then fails the test below.
       const auto single = scale <= 1e7 ? static_cast<float>(scale) : 0.0f;
       // Compared in float: "0.001" rounds to the same float as 0.001f and passes, while anything
       // whose float is below that is refused.
       if (!(single >= 0.001f && single <= 1e6f))
         return "--translation-scale takes a number from 0.001 to 1000000, not " +
                quoted(*o.scaleText);
       o.translationScale = single;
       return std::nullopt;
     }},
    {'\0', "segments", true,
     [](Parsing& o, std::string_view v) {
       // emplace resets the list, so a later --segments replaces an earlier one rather than adding
       // to it.
       o.segments.emplace();
       for (std::size_t from = 0;;) {
         const std::size_t comma = v.find(',', from);
         // On the last piece comma is npos and substr runs to the end: "a,,b" gives a, an empty
         // name, b, and an empty text gives one empty name.
         o.segments->emplace_back(v.substr(from, comma - from));
         if (comma == std::string_view::npos) break;
         from = comma + 1;
       }
     },
     [](Parsing& o) -> std::optional<std::string> {
       // Empty names come from an empty value, a doubled comma or a comma at either end.
       if (o.segments && std::any_of(o.segments->begin(), o.segments->end(),
                                     [](const std::string& name) { return name.empty(); }))
         return "--segments takes segment names separated by commas, none empty";
       return std::nullopt;
     }},
    {'\0', "threads", true, [](Parsing& o, std::string_view v) { o.threadsText = std::string(v); },
     [](Parsing& o) -> std::optional<std::string> {
       if (!o.threadsText) return std::nullopt;
       // Only the exact texts 1 and 2; without --threads the mode keeps whatever Options holds by
       // default.
       if (*o.threadsText != "1" && *o.threadsText != "2")
         return "--threads takes 1 or 2, not " + quoted(*o.threadsText);
       o.threading.mode =
           *o.threadsText == "1" ? Threading::Mode::serial : Threading::Mode::twoThreads;
       return std::nullopt;
     }},
    {'\0', "read-block", true,
     [](Parsing& o, std::string_view v) { o.readBlockText = std::string(v); },
     [](Parsing& o) -> std::optional<std::string> {
       if (!o.readBlockText) return std::nullopt;
       // strtoull accepts leading spaces and a sign and wraps "-1" to its largest value, so the
       // test also demands a digit first and that parsing ended at the terminator.
       char* end = nullptr;
       const unsigned long long bytes = std::strtoull(o.readBlockText->c_str(), &end, 10);
       // " 8" and "-1" fail the first-digit test, "8k" the end test; an overflowing text returns
       // the largest value, which fails the upper bound of 64 MiB.
       if (o.readBlockText->empty() || *end != '\0' ||
           !std::isdigit(static_cast<unsigned char>(o.readBlockText->front())) || bytes < 1 ||
           bytes > 64ULL * 1024 * 1024)
         return "--read-block takes a size from 1 to 67108864 bytes, not " +
                quoted(*o.readBlockText);
       o.threading.blockBytes = static_cast<std::size_t>(bytes);
       return std::nullopt;
     }},
    {'\0', "report", false, [](Parsing& o, std::string_view) { o.report = true; }},
    {'\0', "progmem", false, [](Parsing& o, std::string_view) { o.progmem = true; }},
    {'\0', "round", false, [](Parsing& o, std::string_view) { o.round = true; }},
    {'\0', "compress", false, [](Parsing& o, std::string_view) { o.compress = true; }},
    {'\0', "max-error", true,
     [](Parsing& o, std::string_view v) { o.maxErrorText = std::string(v); },
     [](Parsing& o) -> std::optional<std::string> {
       if (!o.maxErrorText) return std::nullopt;
       // A whole number of steps, 0 to the largest a 16-bit step holds.
       const std::string& text = *o.maxErrorText;
       // At most five digits keeps stol within range before the value is compared with
       // packing::kMaxError.
       const bool digits =
           !text.empty() && text.size() <= 5 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
       if (!digits || std::stol(text) > packing::kMaxError)
         return "--max-error takes a whole number of steps from 0 to " +
                std::to_string(packing::kMaxError) + ", not " + quoted(text);
       o.maxError = std::stol(text);
       return std::nullopt;
     }},
    {'\0', "servo", true, [](Parsing& o, std::string_view v) { o.servo = std::string(v); },
     [](Parsing& o) -> std::optional<std::string> {
       // "--servo=" or an empty next argument is refused here; a missing value altogether fails
       // earlier, in readArguments.
       if (o.servo && o.servo->empty()) return "option '--servo' needs a profile";
       return std::nullopt;
     }},
    {'\0', "local", false, [](Parsing& o, std::string_view) { o.local = true; }},
    {'\0', "in-place", false, [](Parsing& o, std::string_view) { o.inPlace = true; }},
    {'o', "output-dir", true, [](Parsing& o, std::string_view v) { o.outputDir = std::string(v); },
     [](Parsing& o) -> std::optional<std::string> {
       // Same test as for --servo: an empty value, given with "=" or as an empty next argument, is
       // refused.
       if (o.outputDir && o.outputDir->empty()) return "option '--output-dir' needs a folder name";
       return std::nullopt;
     }},
    {'\0', "preview", true, [](Parsing& o, std::string_view v) { o.preview = std::string(v); },
     [](Parsing& o) -> std::optional<std::string> {
       if (o.preview && o.preview->empty()) return "option '--preview' needs a file name";
       return std::nullopt;
     }},
};

// A linear scan; the long names in kOptions are all different, so the first match is the only one.
const KnownOption* findLong(std::string_view name) {
  for (const KnownOption& known : kOptions)
    if (known.longName == name) return &known;
  return nullptr;
}

// Options without a short letter hold '\0' and are skipped.
const KnownOption* findShort(char name) {
  for (const KnownOption& known : kOptions)
    if (known.shortName != '\0' && known.shortName == name) return &known;
  return nullptr;
}

// The clips of the run: the first input alone, or with -n and several
// inputs each [CLIP=]FILE, named after the file unless CLIP is given. Why
// they cannot be, or nothing.
std::optional<std::string> clipsOf(Options& options) {
  // Without -n, or with one input, the run has one unnamed clip, the first input; further inputs
  // are left out of the clip list.
  if (!options.name || options.inputs.size() < 2) {
    options.clips = {ClipSource{"", options.input}};
    return std::nullopt;
  }
  for (const std::string& arg : options.inputs) {
    // The default name comes from clipNameOf on the whole argument; it is replaced only when a
    // CLIP= prefix is an identifier.
    ClipSource clip{clipNameOf(arg), arg};
    // CLIP=FILE when what stands before '=' is an identifier.
    if (const std::size_t eq = arg.find('='); eq != std::string::npos && eq > 0) {
      const std::string_view before = std::string_view(arg).substr(0, eq);
      const bool identifier = !std::isdigit(static_cast<unsigned char>(before.front())) &&
                              std::all_of(before.begin(), before.end(), [](char c) {
                                return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
                              });
      // "walk=take.bva" becomes the clip walk read from take.bva.
      if (identifier) clip = {std::string(before), arg.substr(eq + 1)};
    }
    // whyNotClipName judges the clip name together with the module name; the message points at the
    // CLIP=FILE form.
    if (auto why = whyNotClipName(*options.name, clip.name))
      return *why + " (name the clip of " + quoted(arg) + " with CLIP=FILE)";
    // Names are compared upper-cased, so walk and WALK count as one name; each new clip is checked
    // against every earlier one.
    for (const ClipSource& other : options.clips) {
      std::string a = clip.name, b = other.name;
      for (std::string* text : {&a, &b})
        for (char& c : *text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (a == b)
        return "the clips of " + quoted(other.input) + " and " + quoted(clip.input) +
               " have one name, " + quoted(clip.name) + ": name one with CLIP=FILE";
    }
    // Clips keep the order of the arguments.
    options.clips.push_back(std::move(clip));
  }
  return std::nullopt;
}

// Reads every argument into `options`: the options as given, the files.
std::optional<UsageError> readArguments(int argc, const char* const argv[], Parsing& options) {
  // Options take effect in the order given; value texts are only stored here and judged later by
  // checkValues.
  bool optionsEnded = false;
  // The null test also stops at a null entry that comes before argc.
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    const std::string_view arg = argv[i];
    // After --, a lone "-" and any argument not starting with '-' are inputs; the first of them
    // also becomes options.input.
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
      // "--fps=24" splits into the name fps and the value 24; "--fps=" gives an empty value that
      // still counts as given.
      if (const std::size_t eq = name.find('='); eq != std::string_view::npos) {
        value = name.substr(eq + 1);
        valueGiven = true;
        name = name.substr(0, eq);
      }
      known = findLong(name);
      if (known == nullptr) return UsageError{"unknown option " + quoted(arg)};
      // A flag written with "=", such as "--quiet=1", is refused.
      if (!known->takesValue && valueGiven)
        return UsageError{"option '--" + std::string(name) + "' takes no value"};
    } else {
      // A cluster of short options, "-qh"; one with a value ends it.
      for (std::size_t k = 1; k < arg.size(); ++k) {
        // A cluster such as "-qh" is read letter by letter; the first unknown letter is reported
        // alone, as "-x".
        known = findShort(arg[k]);
        if (known == nullptr) {
          const char option[] = {'-', arg[k]};
          return UsageError{"unknown option " + quoted(std::string_view(option, 2))};
        }
        // A value option takes the rest of the cluster as its value, as in "-oout" or "-qnclip";
        // as the last letter it takes the next argument.
        if (known->takesValue) {
          if (k + 1 < arg.size()) {
            value = arg.substr(k + 1);
            valueGiven = true;
          }
          break;
        }
        // Flags before the last letter are applied here; the last letter, flag or not, is applied
        // once by the shared apply below.
        if (k + 1 < arg.size()) known->apply(options, {});
      }
    }
    // The next argument is taken whatever it is, so "-o -q" uses "-q" as the directory; a value is
    // missing only when nothing follows.
    if (known->takesValue && !valueGiven) {
      if (i + 1 >= argc || argv[i + 1] == nullptr)
        return UsageError{"option " + quoted(arg) + " needs a value"};
      // ++i skips the value so it is not read again as an input.
      value = argv[++i];
    }
    known->apply(options, value);
  }
  return std::nullopt;
}

// Checks the values given, each by its option's rule, then what options ask
// of each other, and fills the record's settings.
std::optional<UsageError> checkValues(Parsing& options) {
  // Rules run in table order, so when several values are wrong the one reported is the first in
  // kOptions, not the first on the command line.
  for (const KnownOption& known : kOptions)
    if (known.rule != nullptr)
      if (auto why = known.rule(options)) return UsageError{std::move(*why)};
  // A module of several clips with a preview page is refused.
  if (options.inputs.size() > 1 && options.name && options.preview)
    return UsageError{"--preview shows one capture: give one input with it"};
  // --compress with --max-error 0 is allowed, since both ask for exact packing.
  if (options.maxError && options.compress && *options.maxError != 0)
    return UsageError{"--compress keeps every value exactly and --max-error " +
                      std::to_string(*options.maxError) + " lets each move " +
                      std::to_string(*options.maxError) + " steps: give one of them"};
  // --compress alone becomes exact packing, an error of 0 steps.
  if (options.compress && !options.maxError) options.maxError = 0;
  // Options that make sense only for a module.
  const std::pair<bool, const char*> forModules[] = {
      {options.progmem, "--progmem"},
      {options.servo.has_value(), "--servo"},
      {options.maxErrorText.has_value(), "--max-error"},
      {options.compress && !options.maxErrorText, "--compress"}};
  // These tests use maxErrorText, not maxError, which the line above may have set from --compress;
  // --compress is named only when --max-error was not given.
  for (const auto& [given, option] : forModules)
    if (given && !options.name)
      return UsageError{std::string("option '") + option + "' is for a module: give -n NAME"};
  // A conversion with no input gives an empty UsageError; --help and --version need no file.
  if (options.action == Options::Action::convert && options.inputs.empty()) return UsageError{};
  if (auto why = clipsOf(options)) return UsageError{std::move(*why)};
  return std::nullopt;
}

}  // namespace

// readArguments stops at the first malformed argument, so the rules never see a half-read command
// line; the first error of either pass is the one returned.
std::variant<Options, UsageError> parseOptions(int argc, const char* const argv[]) {
  Parsing options;
  if (auto error = readArguments(argc, argv, options)) return std::move(*error);
  if (auto error = checkValues(options)) return std::move(*error);
  // The cast slices the Parsing down to its Options base, dropping the raw texts and the compress
  // flag.
  return static_cast<Options&&>(std::move(options));
}

}  // namespace bvafix
