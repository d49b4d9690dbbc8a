#include "emit/table_form.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <set>
#include <vector>

namespace bvafix {

namespace {

// The keywords of C (up to C23) and C++ (up to C++20), none of which can
// name a table.
constexpr std::string_view kReserved[] = {"_Alignas",
                                          "_Alignof",
                                          "_Atomic",
                                          "_BitInt",
                                          "_Bool",
                                          "_Complex",
                                          "_Decimal128",
                                          "_Decimal32",
                                          "_Decimal64",
                                          "_Generic",
                                          "_Imaginary",
                                          "_Noreturn",
                                          "_Static_assert",
                                          "_Thread_local",
                                          "alignas",
                                          "alignof",
                                          "and",
                                          "and_eq",
                                          "asm",
                                          "auto",
                                          "bitand",
                                          "bitor",
                                          "bool",
                                          "break",
                                          "case",
                                          "catch",
                                          "char",
                                          "char16_t",
                                          "char32_t",
                                          "char8_t",
                                          "class",
                                          "co_await",
                                          "co_return",
                                          "co_yield",
                                          "compl",
                                          "concept",
                                          "const",
                                          "const_cast",
                                          "consteval",
                                          "constexpr",
                                          "constinit",
                                          "continue",
                                          "decltype",
                                          "default",
                                          "delete",
                                          "do",
                                          "double",
                                          "dynamic_cast",
                                          "else",
                                          "enum",
                                          "explicit",
                                          "export",
                                          "extern",
                                          "false",
                                          "float",
                                          "for",
                                          "friend",
                                          "goto",
                                          "if",
                                          "inline",
                                          "int",
                                          "long",
                                          "mutable",
                                          "namespace",
                                          "new",
                                          "noexcept",
                                          "not",
                                          "not_eq",
                                          "nullptr",
                                          "operator",
                                          "or",
                                          "or_eq",
                                          "private",
                                          "protected",
                                          "public",
                                          "register",
                                          "reinterpret_cast",
                                          "requires",
                                          "restrict",
                                          "return",
                                          "short",
                                          "signed",
                                          "sizeof",
                                          "static",
                                          "static_assert",
                                          "static_cast",
                                          "struct",
                                          "switch",
                                          "template",
                                          "this",
                                          "thread_local",
                                          "throw",
                                          "true",
                                          "try",
                                          "typedef",
                                          "typeid",
                                          "typename",
                                          "typeof",
                                          "typeof_unqual",
                                          "union",
                                          "unsigned",
                                          "using",
                                          "virtual",
                                          "void",
                                          "volatile",
                                          "wchar_t",
                                          "while",
                                          "xor",
                                          "xor_eq"};

bool isAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

std::string upper(std::string_view name) {
  std::string text(name);
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The names <stdint.h> defines or keeps for itself: types that begin with
// "int" or "uint" and end with "_t", macros that begin with "INT" or "UINT"
// and end with "_MAX", "_MIN", "_WIDTH" or "_C", and the limits of its other
// types. The module's header includes it.
bool isStdintName(std::string_view name) {
  const auto between = [name](std::string_view begin, std::string_view end) {
    return name.size() > begin.size() + end.size() && name.starts_with(begin) &&
           name.ends_with(end);
  };
  if (between("int", "_t") || between("uint", "_t")) return true;
  for (const std::string_view end : {"_MAX", "_MIN", "_WIDTH", "_C"}) {
    if (between("INT", end) || between("UINT", end)) return true;
    for (const std::string_view type : {"PTRDIFF", "SIG_ATOMIC", "SIZE", "WCHAR", "WINT"})
      if (name.size() == type.size() + end.size() && name.starts_with(type) && name.ends_with(end))
        return true;
  }
  return false;
}

// "/* NAME.x: motion table generated by bvafix V from CAPTURE. Do not edit."
std::string generatedBy(const std::string& name, const std::string& capture,
                        std::string_view extension) {
  return "/* " + name + std::string(extension) +
         ": motion table generated by bvafix " BVAFIX_VERSION " from " + capture + ". Do not edit.";
}

std::string hex(std::uint64_t stamp) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%016" PRIx64, stamp);
  return text;
}

std::string inFolder(const std::optional<std::string>& dir, const std::string& name) {
  if (!dir || dir->empty()) return name;
  return dir->back() == '/' ? *dir + name : *dir + "/" + name;
}

// motion.h, mydat.c and frame.h, written in place.
class ClassicForm final : public TableForm {
 public:
  OutputNames names(const std::optional<std::string>& dir) const override {
    return {inFolder(dir, "motion.h"), inFolder(dir, "mydat.c"), inFolder(dir, "frame.h")};
  }
  bool writesInPlace() const override { return true; }
  std::optional<Failure> checkCounts(Counts, const std::string&) const override {
    return std::nullopt;
  }
  std::string prologue(Counts counts) const override {
    return "#define TOTAL_SEGMENTS " + std::to_string(counts.segments) + "\n#define TOTAL_FRAMES " +
           std::to_string(counts.frames) + "\n\n";
  }
  std::string opening(std::size_t, Counts counts) const override {
    return "int motionData[" + std::to_string(counts.segments) + "][" +
           std::to_string(counts.frames) + "][6] = {{\n";
  }
};

// `text` as a C string literal: quotes, backslashes, question marks (no
// trigraph can form) and every byte that is not printable ASCII escaped, in
// octal, three digits, so that no digit after an escape joins it.
std::string cString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\' || c == '?') {
      out.push_back('\\');
      out.push_back(c);
    } else if (byte < 0x20 || byte > 0x7e) {
      const char octal[] = {'\\', static_cast<char>('0' + (byte >> 6)),
                            static_cast<char>('0' + ((byte >> 3) & 7)),
                            static_cast<char>('0' + (byte & 7))};
      out.append(octal, 4);
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

// The enum constants of the segments: PREFIX and the name in upper case,
// every byte that is not a letter or digit made '_'; a segment without a name
// gets its index; a name already taken gets _2, _3, ...
std::vector<std::string> segmentConstants(const std::string& prefix,
                                          const std::vector<std::string>& names) {
  std::vector<std::string> constants;
  std::set<std::string> taken;
  for (std::size_t k = 0; k < names.size(); ++k) {
    std::string id;
    for (const char c : names[k]) id.push_back(isAsciiLetter(c) || isAsciiDigit(c) ? c : '_');
    if (id.empty()) id = std::to_string(k);
    std::string constant = prefix + upper(id);
    for (int n = 2; taken.contains(constant); ++n)
      constant = prefix + upper(id) + "_" + std::to_string(n);
    taken.insert(constant);
    constants.push_back(std::move(constant));
  }
  return constants;
}

// What the module says about playback, seen as the conversion streams: the
// name of every segment, the capture's frame time, and a skeleton's parents
// and rotation orders.
class PlaybackFacts : public CaptureObserver {
 public:
  bool wantsEveryLine() const override { return false; }
  void start(const ClipStart& clip) override {
    parents = clip.parents;
    rotationOrders = clip.rotationOrders;
  }
  void segment(const SegmentStart& segment) override {
    names.emplace_back(segment.inStep ? segment.name : std::string_view());
    if (segment.segment == 0 && segment.inStep) frameTime = segment.frameTime;
  }
  std::vector<std::string> names;  // "" for a block read out of step
  std::optional<double> frameTime;
  std::optional<std::vector<int>> parents;
  std::optional<std::vector<std::string>> rotationOrders;
};

// NAME.h, NAME.c and NAME.check.txt, all or nothing: the table of one
// capture, or a bank of several clips, each a table of its own.
class ModuleForm final : public TableForm {
 public:
  ModuleForm(std::string name, const std::vector<ClipSource>& clips, bool progmem)
      : name_(std::move(name)), macro_(upper(name_)), progmem_(progmem) {
    bank_ = clips.size() > 1;
    for (const ClipSource& source : clips) {
      Clip clip;
      clip.name = source.name;
      clip.table = bank_ ? name_ + "_" + source.name : name_;
      clip.macro = upper(clip.table);
      clip.capture = captureLabel(source.input);
      captures_ += (captures_.empty() ? "" : ", ") + clip.capture;
      clips_.push_back(std::move(clip));
    }
  }

  OutputNames names(const std::optional<std::string>& dir) const override {
    return {inFolder(dir, name_ + ".c"), inFolder(dir, name_ + ".check.txt"),
            inFolder(dir, name_ + ".h")};
  }
  bool writesInPlace() const override { return false; }
  CaptureObserver* observer(std::size_t clip) override { return &clips_[clip].facts; }

  // A table of no segment or no frame is no valid C array.
  std::optional<Failure> checkCounts(Counts counts, const std::string& input) const override {
    if (counts.segments <= 0)
      return Failure{Failure::Kind::refused,
                     "no segment block was found in " + input +
                         ": a C array needs at least one; nothing was written",
                     0, ""};
    if (counts.frames <= 0)
      return Failure{Failure::Kind::refused,
                     "the frame count of " + input + " is " + std::to_string(counts.frames) +
                         ": a C array needs at least one frame; nothing was written",
                     0, ""};
    return std::nullopt;
  }
  void clipCounts(std::size_t clip, Counts counts, std::optional<long> frameTimeUs) override {
    clips_[clip].counts = counts;
    clips_[clip].frameTimeUs = frameTimeUs;
  }
  std::string prologue(Counts) const override {
    return generatedBy(name_, captures_, ".c") + " */\n#include \"" + name_ + ".h\"\n\n";
  }
  std::string opening(std::size_t k, Counts) const override {
    const Clip& clip = clips_[k];
    std::string text = k > 0 ? "\nconst int16_t " : "const int16_t ";
    text.append(clip.table).append("[").append(clip.macro).append("_SEGMENTS][");
    text.append(clip.macro).append("_FRAMES][6]");
    if (progmem_) text.append(" ").append(macro_).append("_PROGMEM");
    return text.append(" = {{\n");
  }
  // After each table, its segment names.
  std::string clipEnd(std::size_t k) const override {
    const Clip& clip = clips_[k];
    std::string text =
        "\nconst char *const " + clip.table + "_segment_names[" + clip.macro + "_SEGMENTS] = {";
    for (std::size_t s = 0; s < clip.facts.names.size(); ++s)
      text.append(s == 0 ? "\n    " : ",\n    ").append(cString(clip.facts.names[s]));
    text += "\n};\n";
    if (!clip.facts.parents) return text;
    const std::vector<int>& parents = *clip.facts.parents;
    text += "\nconst int16_t " + clip.table + "_parents[" + clip.macro + "_SEGMENTS] = {";
    for (std::size_t s = 0; s < parents.size(); ++s)
      text.append(s == 0 ? "" : ", ").append(std::to_string(parents[s]));
    text += "};\n";
    if (!clip.facts.rotationOrders) return text;
    const std::vector<std::string>& orders = *clip.facts.rotationOrders;
    text +=
        "\nconst char *const " + clip.table + "_rotation_orders[" + clip.macro + "_SEGMENTS] = {";
    for (std::size_t s = 0; s < orders.size(); ++s)
      text.append(s == 0 ? "" : ", ").append(cString(orders[s]));
    return text + "};\n";
  }
  std::string checkStart(std::size_t k) const override {
    if (!bank_) return {};
    return "/* clip " + clips_[k].name + ": " + clips_[k].capture + " */\n";
  }

  // After the tables, a bank's table of clips; then NAME.c compiles only
  // against the NAME.h of its own run: a run stopped while it moved its files
  // into place cannot leave a module that builds with half of its values from
  // another capture.
  std::string tableEnd(std::uint64_t stamp) const override {
    std::string text;
    if (bank_) {
      text = "\nconst " + name_ + "_clip " + name_ + "_clips[" + macro_ + "_CLIPS] = {";
      for (std::size_t k = 0; k < clips_.size(); ++k) {
        const Clip& clip = clips_[k];
        text.append(k == 0 ? "\n    {" : ",\n    {").append(cString(clip.name)).append(", ");
        text.append(clip.macro).append("_SEGMENTS, ").append(clip.macro).append("_FRAMES, ");
        text.append(std::to_string(frameTimeOf(clip).value_or(0))).append("u, &");
        text.append(clip.table).append("[0][0][0]}");
      }
      text += "\n};\n";
    }
    const std::string id = macro_ + "_RUN_ID";
    std::string captures = captures_;  // inside a string literal
    for (char& c : captures)
      if (c == '"' || c == '\\') c = '?';
    return text + "\n#if !defined(" + id + ") || " + id + " != " + hex(stamp) +
           "u\n"
           "#error \"" +
           name_ + ".h and " + name_ +
           ".c come from different bvafix runs (one was stopped or failed while moving its "
           "files into place): convert " +
           captures + " again\"\n#endif\n";
  }
  std::string checkEnd(std::uint64_t stamp) const override {
    return "/* bvafix run " + hex(stamp) + " */\n";
  }

  std::string header(std::uint64_t stamp) const override {
    const std::string guard = "BVAFIX_" + macro_ + "_H";
    const std::string what =
        bank_ ? "each table " + name_ +
                    "_CLIP[segment][frame] holds the six channels of one\n"
                    " * frame of one segment of a clip:"
              : name_ + "[segment][frame] holds the six channels of one frame of one segment:";
    std::string text =
        generatedBy(name_, captures_, ".h") + "\n *\n * " + what +
        "\n"
        " * X, Y and Z translation in the capture's units times 60, then X, Y and Z\n"
        " * rotation in 1/4096 of a turn (4096 is 360 degrees). A value that did not\n"
        " * fit in 16 bits is stored wrapped. " +
        (bank_ ? macro_ + "_CLIP_AT(clip, segment, frame, channel)\n * and each clip's " + macro_ +
                     "_<CLIP>_AT(segment, frame, channel)"
               : macro_ + "_AT(segment, frame, channel)") +
        " reads one\n"
        " * value on any target.\n"
        " *\n" +
        conventions() + "#ifndef " + guard + "\n#define " + guard + "\n\n#include <stdint.h>\n";
    if (progmem_) text += "#if defined(__AVR__)\n#include <avr/pgmspace.h>\n#endif\n";
    for (const Clip& clip : clips_) text += clipMacros(clip);
    text += "/* The run that made this module: " + name_ + ".c checks it. */\n#define " + macro_ +
            "_RUN_ID " + hex(stamp) + "u\n\n";
    if (bank_) {
      text += "/* Clip i of " + macro_ + "_CLIPS: value (segment s, frame f, channel c) is\n * " +
              name_ +
              "_clips[i].data[(s * frames + f) * 6 + c]. */\ntypedef struct {\n"
              "  const char *name;\n  int16_t segments, frames;\n"
              "  uint32_t frame_time_us; /* 0: the capture gives none */\n"
              "  const int16_t *data;\n} " +
              name_ + "_clip;\n#define " + macro_ + "_CLIPS " + std::to_string(clips_.size()) +
              "\n\n";
    }
    text += accessors();
    text += "#ifdef __cplusplus\nextern \"C\" {\n#endif\n\n";
    for (const Clip& clip : clips_) {
      text += "extern const int16_t " + clip.table + "[" + clip.macro + "_SEGMENTS][" + clip.macro +
              "_FRAMES][6]" + (progmem_ ? " " + macro_ + "_PROGMEM" : "") +
              ";\n/* The segments' names as the capture gives them. */\nextern const char *const " +
              clip.table + "_segment_names[" + clip.macro + "_SEGMENTS];\n";
      if (clip.facts.parents)
        text += "/* Each segment's parent segment, -1 for a root. */\nextern const int16_t " +
                clip.table + "_parents[" + clip.macro + "_SEGMENTS];\n";
      if (clip.facts.rotationOrders)
        text +=
            "/* Each segment's rotation channels in the order the capture applies them,\n"
            " * the first outermost: \"ZXY\" is R = Rz * Rx * Ry. */\nextern const char *const " +
            clip.table + "_rotation_orders[" + clip.macro + "_SEGMENTS];\n";
    }
    if (bank_)
      text += "extern const " + name_ + "_clip " + name_ + "_clips[" + macro_ + "_CLIPS];\n";
    text += "\n#ifdef __cplusplus\n}\n#endif\n\n#endif\n";
    return text;
  }
  const char* strictNote() const override { return ": the module was not written"; }

 private:
  struct Clip {
    std::string name;     // in a bank
    std::string table;    // NAME, or NAME_CLIP in a bank
    std::string macro;    // its upper-case form
    std::string capture;  // as the comments name it
    PlaybackFacts facts;
    Counts counts;
    std::optional<long> frameTimeUs;  // set by the run (--fps)
  };

  // The frame time in microseconds: the run's, or the capture's rounded.
  static std::optional<long> frameTimeOf(const Clip& clip) {
    // Only what a uint32_t holds (the bank's frame_time_us).
    if (clip.frameTimeUs)
      return *clip.frameTimeUs >= 1 && *clip.frameTimeUs <= 4294967295L ? clip.frameTimeUs
                                                                        : std::nullopt;
    if (!clip.facts.frameTime) return std::nullopt;
    const double us = std::round(*clip.facts.frameTime * 1e6);
    if (!(us >= 1 && us <= 4294967295.0)) return std::nullopt;
    return static_cast<long>(us);
  }

  // What the stored channels mean.
  std::string conventions() const {
    bool local = false;
    for (const Clip& clip : clips_) local = local || clip.facts.rotationOrders.has_value();
    if (local)
      return " * Each segment is a joint of a BVH capture, with its own channels: its\n"
             " * translation from its parent (its position channels, or its OFFSET),\n"
             " * and its X, Y and Z rotation channels in degrees as stored, applied in\n"
             " * the order the rotation orders give, the first outermost, on column\n"
             " * vectors. */\n";
    return " * World poses: the translation is the segment's position in the\n"
           " * capture's frame, and the rotation is its orientation there, applied Z,\n"
           " * then X, then Y: R = Rz(z) * Rx(x) * Ry(y) acting on column vectors,\n"
           " * angles as stored. */\n";
  }

  // A clip's counts, frame time and segment constants.
  std::string clipMacros(const Clip& clip) const {
    std::string text = "\n#define " + clip.macro + "_SEGMENTS " +
                       std::to_string(clip.counts.segments) + "\n#define " + clip.macro +
                       "_FRAMES " + std::to_string(clip.counts.frames) + "\n";
    if (const auto us = frameTimeOf(clip)) {
      text += "/* The frame time in microseconds, rounded. */\n#define " + clip.macro +
              "_FRAME_TIME_US " + std::to_string(*us) + "\n";
    } else {
      text += "/* The capture gives no frame time: " + clip.macro +
              "_FRAME_TIME_US is not defined. */\n";
    }
    // One constant per segment, in the table's order.
    text += "enum " + clip.table + "_segment {";
    const std::vector<std::string> constants =
        segmentConstants(clip.macro + "_SEGMENT_", clip.facts.names);
    for (std::size_t k = 0; k < constants.size(); ++k)
      text += (k == 0 ? "\n  " : ",\n  ") + constants[k] + " = " + std::to_string(k);
    return text + "\n};\n";
  }

  // The macros that read one value: plain indexing, or pgm_read_word on AVR
  // with --progmem.
  std::string accessors() const {
    const auto defines = [this](bool flash) {
      std::string text;
      const std::string open = flash ? "((int16_t)pgm_read_word(&" : "(";
      const std::string close = flash ? "))" : ")";
      for (const Clip& clip : clips_)
        text += "#define " + clip.macro + "_AT(segment, frame, channel) " + open + clip.table +
                "[(segment)][(frame)][(channel)]" + close + "\n";
      if (bank_)
        text += "#define " + macro_ + "_CLIP_AT(clip, segment, frame, channel) " + open + name_ +
                "_clips[(clip)].data[((segment) * " + name_ +
                "_clips[(clip)].frames + (frame)) * 6 + (channel)]" + close + "\n";
      return text;
    };
    if (!progmem_) return defines(false) + "\n";
    return "/* With --progmem the tables lie in flash on AVR, read with pgm_read_word. */\n"
           "#if defined(__AVR__)\n#define " +
           macro_ + "_PROGMEM PROGMEM\n" + defines(true) + "#else\n#define " + macro_ +
           "_PROGMEM\n" + defines(false) + "#endif\n\n";
  }

  std::string name_;
  std::string macro_;  // the upper-case name, before the macros' suffixes
  bool progmem_;
  bool bank_ = false;
  std::string captures_;  // every capture, as the comments name them
  std::vector<Clip> clips_;
};

}  // namespace

std::unique_ptr<TableForm> TableForm::make(const std::optional<std::string>& name,
                                           const std::vector<ClipSource>& clips, bool progmem) {
  if (!name) return std::make_unique<ClassicForm>();
  return std::make_unique<ModuleForm>(*name, clips, progmem);
}

std::optional<std::string> whyNotClipName(std::string_view bank, std::string_view name) {
  const std::string quoted = "the clip name '" + std::string(name) + "' ";
  if (name.empty() || isAsciiDigit(name.front()) ||
      !std::all_of(name.begin(), name.end(),
                   [](char c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == '_'; }))
    return quoted + "is not made of letters, digits and '_' (not first a digit)";
  if (upper(name) == "CLIP" || upper(name) == "CLIPS")
    return quoted + "would clash with the bank's own " + std::string(bank) + "_clips";
  if (auto why = whyNotTableName(std::string(bank) + "_" + std::string(name)))
    return quoted + "makes a table name that cannot be: " + *why;
  return std::nullopt;
}

std::string clipNameOf(std::string_view input) {
  if (input == "-") return "stdin";
  if (const std::size_t slash = input.find_last_of('/'); slash != std::string_view::npos)
    input.remove_prefix(slash + 1);
  if (const std::size_t dot = input.find_last_of('.'); dot != std::string_view::npos && dot > 0)
    input = input.substr(0, dot);
  std::string name;
  for (const char c : input) name.push_back(isAsciiLetter(c) || isAsciiDigit(c) ? c : '_');
  if (name.empty() || isAsciiDigit(name.front())) name.insert(name.begin(), '_');
  return name;
}

std::optional<std::string> whyNotTableName(std::string_view name) {
  const std::string quoted = "the name '" + std::string(name) + "' ";
  if (name.empty() || isAsciiDigit(name.front()) ||
      !std::all_of(name.begin(), name.end(),
                   [](char c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == '_'; }) ||
      std::find(std::begin(kReserved), std::end(kReserved), name) != std::end(kReserved))
    return quoted +
           "is not a C identifier (letters, digits and '_', not first a digit, not a C or C++ "
           "keyword)";
  if (isStdintName(name))
    return quoted + "is one that <stdint.h>, which the module's header includes, defines";
  if (name == "main") return quoted + "would be the program's entry point, main";
  if (name.starts_with("__") ||
      (name.size() > 1 && name[0] == '_' && name[1] >= 'A' && name[1] <= 'Z'))
    return quoted +
           "is reserved to the C implementation (it begins with '__' or '_' and a capital letter)";
  return std::nullopt;
}

std::string captureLabel(std::string_view path) {
  if (path == "-") return "standard input";
  if (const std::size_t slash = path.find_last_of('/'); slash != std::string_view::npos)
    path.remove_prefix(slash + 1);
  std::string label(path);
  for (char& c : label)
    if (c < ' ' || c > '~') c = '?';
  // "*/" would end the comment early.
  for (std::size_t at = label.find("*/"); at != std::string::npos; at = label.find("*/", at))
    label[at] = '?';
  return label;
}

}  // namespace bvafix
