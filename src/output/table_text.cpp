#include "output/table_text.h"

#include <algorithm>
#include <iterator>

namespace bvafix {

namespace {

// The keywords of C (up to C23) and C++ (up to C++20), and the names the
// generated header itself uses, none of which can name a table.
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
                                          "int16_t",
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

// "/* NAME.x: motion table generated by bvafix V from CAPTURE. Do not edit."
std::string generatedBy(const TableForm& form, std::string_view extension) {
  return "/* " + form.name + std::string(extension) +
         ": motion table generated by bvafix " BVAFIX_VERSION " from " + form.capture +
         ". Do not edit.";
}

}  // namespace

bool isTableName(std::string_view name) {
  if (name.empty() || isAsciiDigit(name.front())) return false;
  if (!std::all_of(name.begin(), name.end(),
                   [](char c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == '_'; }))
    return false;
  return std::find(std::begin(kReserved), std::end(kReserved), name) == std::end(kReserved);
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

std::string tablePrologue(const TableForm& form, std::int16_t segments, std::int16_t frames) {
  if (form.name.empty())
    return "#define TOTAL_SEGMENTS " + std::to_string(segments) + "\n#define TOTAL_FRAMES " +
           std::to_string(frames) + "\n\n";
  return generatedBy(form, ".c") + " */\n#include \"" + form.name + ".h\"\n\n";
}

std::string tableOpening(const TableForm& form, std::int16_t segments, std::int16_t frames) {
  if (form.name.empty())
    return "int motionData[" + std::to_string(segments) + "][" + std::to_string(frames) +
           "][6] = {{\n";
  const std::string macro = upper(form.name);
  return "const int16_t " + form.name + "[" + macro + "_SEGMENTS][" + macro + "_FRAMES][6] = {{\n";
}

std::string moduleHeader(const TableForm& form, std::int16_t segments, std::int16_t frames) {
  const std::string macro = upper(form.name);
  const std::string guard = "BVAFIX_" + macro + "_H";
  return generatedBy(form, ".h") +
         "\n"
         " *\n"
         " * " +
         form.name +
         "[segment][frame] holds the six channels of one frame of one segment:\n"
         " * X, Y and Z translation in the capture's units times 60, then X, Y and Z\n"
         " * rotation in 1/4096 of a turn (4096 is 360 degrees). A value that did not\n"
         " * fit in 16 bits is stored wrapped. */\n"
         "#ifndef " +
         guard + "\n#define " + guard +
         "\n"
         "\n"
         "#include <stdint.h>\n"
         "\n"
         "#define " +
         macro + "_SEGMENTS " + std::to_string(segments) + "\n#define " + macro + "_FRAMES " +
         std::to_string(frames) +
         "\n"
         "\n"
         "#ifdef __cplusplus\n"
         "extern \"C\" {\n"
         "#endif\n"
         "\n"
         "extern const int16_t " +
         form.name + "[" + macro + "_SEGMENTS][" + macro +
         "_FRAMES][6];\n"
         "\n"
         "#ifdef __cplusplus\n"
         "}\n"
         "#endif\n"
         "\n"
         "#endif\n";
}

}  // namespace bvafix
