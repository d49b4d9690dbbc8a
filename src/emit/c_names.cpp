/*
 * Decides which identifiers a generated C module may use and builds its names and text. It checks
 * table and clip names against C and C++ keywords and against names that <stdint.h> or
 * <avr/pgmspace.h> define, derives default clip names from file names, makes unique enum constants
 * for segments, and produces C string literals, comment-safe labels and placeholder replacement in
 * C templates. identifierPart is the shared step that turns any text into a name fragment, and
 * whyNotClipName reuses whyNotTableName on the joined bank_clip name. The checks return the reason
 * as text, or nothing when the name is usable.
 */
#include "emit/c_names.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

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

}  // namespace

// Plain ASCII ranges rather than the locale's isalpha, so bytes above 0x7f are never letters.
bool isAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

std::string upper(std::string_view name) {
  std::string text(name);
  // Only a-z change; every other byte, non-ASCII included, is copied as it is.
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The names <stdint.h> defines or keeps for itself: types that begin with
// "int" or "uint" and end with "_t", macros that begin with "INT" or "UINT"
// and end with "_MAX", "_MIN", "_WIDTH" or "_C", and the limits of its other
// types. The module's header includes it.
bool isStdintName(std::string_view name) {
  // `between` requires at least one byte between prefix and suffix: "int8_t" matches, "int_t" does
  // not.
  const auto between = [name](std::string_view begin, std::string_view end) {
    return name.size() > begin.size() + end.size() && name.starts_with(begin) &&
           name.ends_with(end);
  };
  if (between("int", "_t") || between("uint", "_t")) return true;
  for (const std::string_view end : {"_MAX", "_MIN", "_WIDTH", "_C"}) {
    if (between("INT", end) || between("UINT", end)) return true;
    // These types must match exactly: "SIZE" with "_MAX" gives SIZE_MAX, but SIZE_X_MAX is not
    // matched.
    for (const std::string_view type : {"PTRDIFF", "SIG_ATOMIC", "SIZE", "WCHAR", "WINT"})
      if (name.size() == type.size() + end.size() && name.starts_with(type) && name.ends_with(end))
        return true;
  }
  return false;
}

bool isPgmspaceName(std::string_view name) {
  static constexpr std::string_view kNames[] = {
      "PROGMEM",       "PGM_P",        "PGM_VOID_P",    "PSTR",         "size_t",
      "ptrdiff_t",     "wchar_t",      "NULL",          "offsetof",     "prog_void",
      "prog_char",     "prog_uchar",   "prog_int8_t",   "prog_uint8_t", "prog_int16_t",
      "prog_uint16_t", "prog_int32_t", "prog_uint32_t", "prog_int64_t", "prog_uint64_t",
      "imaxdiv_t",     "int_farptr_t", "uint_farptr_t"};
  // After the exact list, prefixes and suffixes catch whole families: pgm_ names, mem or str names
  // ending _P, _PF or _rP, and PRI or SCN followed by a conversion letter at index 3, so "PRId16"
  // is caught and "PRIME" is not.
  if (std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames)) return true;
  // pgm_read_byte, pgm_read_word_far, pgm_get_far_address, ...
  if (name.starts_with("pgm_")) return true;
  // memcpy_P, strlen_PF, strtok_rP, ...: the string functions on flash.
  if ((name.starts_with("mem") || name.starts_with("str")) &&
      (name.ends_with("_P") || name.ends_with("_PF") || name.ends_with("_rP")))
    return true;
  // <inttypes.h>: PRId16, SCNx8, ...
  return (name.starts_with("PRI") || name.starts_with("SCN")) && name.size() > 3 &&
         std::string_view("dioxXu").find(name[3]) != std::string_view::npos;
}

// `text` as a C string literal: quotes, backslashes, question marks (no
// trigraph can form) and every byte that is not printable ASCII escaped, in
// octal, three digits, so that no digit after an escape joins it.
std::string cString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // Taken as unsigned so the range test holds where char is signed: byte 0xE9 is 233 here, not
    // -23.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\' || c == '?') {
      out.push_back('\\');
      out.push_back(c);
    } else if (byte < 0x20 || byte > 0x7e) {
      // The three digits are byte>>6 (at most 3), then the next two groups of three bits: newline
      // 0x0A becomes \012 and 0xFF becomes \377.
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
std::string identifierPart(std::string_view text) {
  std::string part;
  for (const char c : text) {
    // Other bytes add one '_' only after a letter or digit, so leading ones add nothing and each
    // run adds one: "--walk  2--" gives "walk_2_", whose trailing '_' is dropped below, leaving
    // walk_2.
    if (isAsciiLetter(c) || isAsciiDigit(c))
      part.push_back(c);
    else if (!part.empty() && part.back() != '_')
      part.push_back('_');
  }
  if (!part.empty() && part.back() == '_') part.pop_back();
  return part;
}

std::vector<std::string> segmentConstants(const std::string& prefix,
                                          const std::vector<std::string>& names) {
  std::vector<std::string> constants;
  std::unordered_set<std::string> taken;
  // The suffix each stem tried last: every constant taken stays taken, so
  // the next name of that stem need not try the ones before again, and N
  // segments of one name take linear time.
  std::unordered_map<std::string, int> lastSuffix;
  for (std::size_t k = 0; k < names.size(); ++k) {
    // A name with no letter or digit falls back to its position; the prefix is used as given, not
    // put in upper case. With prefix "SEG_" and names {"walk", "", "walk", "walk"} the constants
    // are SEG_WALK, SEG_1, SEG_WALK_2, SEG_WALK_3.
    std::string id = identifierPart(names[k]);
    if (id.empty()) id = std::to_string(k);
    const std::string stem = prefix + upper(id);
    std::string constant = stem;
    if (taken.contains(constant)) {
      // Suffixes start at _2: try_emplace stores 1 for a stem on its first clash and ++n makes it
      // 2. The loop also steps past a constant taken some other way: names {"walk_2", "walk",
      // "walk"} give WALK_2, WALK, then WALK_3.
      int& n = lastSuffix.try_emplace(stem, 1).first->second;
      do constant = stem + "_" + std::to_string(++n);
      while (taken.contains(constant));
    }
    // Suffixed constants are recorded as taken too, so no later name can produce the same one.
    taken.insert(constant);
    constants.push_back(std::move(constant));
  }
  return constants;
}

std::optional<std::string> whyNotClipName(std::string_view bank, std::string_view name) {
  const std::string quoted = "the clip name '" + std::string(name) + "' ";
  if (name.empty() || isAsciiDigit(name.front()) ||
      !std::all_of(name.begin(), name.end(),
                   [](char c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == '_'; }))
    return quoted + "is not made of letters, digits and '_' (not first a digit)";
  // Compared in upper case, so clip, Clip and CLIPS are all refused.
  if (upper(name) == "CLIP" || upper(name) == "CLIPS")
    return quoted + "would clash with the bank's own " + std::string(bank) + "_clips";
  // The joined name must pass the table rules as well, which catches what the clip name alone does
  // not: bank "walk" with clip "_run" gives walk__run, refused for its "__", and a clip ending in
  // '_' is refused for that ending.
  if (auto why = whyNotTableName(std::string(bank) + "_" + std::string(name)))
    return quoted + "makes a table name that cannot be: " + *why;
  return std::nullopt;
}

std::string clipNameOf(std::string_view input) {
  // Standard input has no file name to take a name from.
  if (input == "-") return "stdin";
  // Only '/' separates directories here; the base name is the text after the last one.
  if (const std::size_t slash = input.find_last_of('/'); slash != std::string_view::npos)
    input.remove_prefix(slash + 1);
  // dot > 0 keeps a name that is all extension: ".bva" stays whole and becomes bva, while
  // "walk.tar.bva" loses only ".bva" and becomes walk_tar.
  if (const std::size_t dot = input.find_last_of('.'); dot != std::string_view::npos && dot > 0)
    input = input.substr(0, dot);
  std::string name = identifierPart(input);
  // A C name begins with a letter, and one that begins with '_' is reserved.
  if (name.empty()) return "capture";
  // identifierPart never leaves a '_' first, so only a leading digit needs the clip_ prefix:
  // "01_01" becomes clip_01_01.
  if (isAsciiDigit(name.front())) name.insert(0, "clip_");
  return name;
}

std::optional<std::string> whyNotTableName(std::string_view name) {
  const std::string quoted = "the name '" + std::string(name) + "' ";
  // Keywords are matched exactly and case-sensitively, so INT or Int are not refused as keywords
  // here.
  if (name.empty() || isAsciiDigit(name.front()) ||
      !std::all_of(name.begin(), name.end(),
                   [](char c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == '_'; }) ||
      std::find(std::begin(kReserved), std::end(kReserved), name) != std::end(kReserved))
    return quoted +
           "is not a C identifier (letters, digits and '_', not first a digit, not a C or C++ "
           "keyword)";
  // The checks run in this order and the first that fails gives the reason, so a keyword is
  // reported as not an identifier even when it breaks later rules too.
  if (isStdintName(name))
    return quoted + "is one that <stdint.h>, which the module's header includes, defines";
  if (name == "main") return quoted + "would be the program's entry point, main";
  // C reserves names that begin with '_' at file scope, C++ every name
  // with '__'; NAME_ begins the module's other names, so NAME may not end
  // with '_' either.
  if (name.starts_with("_") || name.ends_with("_") || name.find("__") != std::string_view::npos)
    return quoted +
           "is reserved to the C and C++ implementations, or makes such names (it begins or ends "
           "with '_', or holds '__')";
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

std::string withNames(std::string text,
                      std::initializer_list<std::pair<std::string_view, std::string_view>> names) {
  // Pairs are applied in the order given, each over the text the earlier pairs left; within a pair
  // the search resumes after the inserted name, so a name holding its own placeholder is not
  // replaced again. "$m[$m_n]" with {"$m", "walk"} gives walk[walk_n].
  for (const auto& [from, to] : names)
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
      text.replace(at, from.size(), to), at += to.size();
  return text;
}

}  // namespace bvafix
