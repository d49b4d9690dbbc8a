// The text around the table lines: the classic motion.h, or a C module of
// three files named after the table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bvafix {

// How the table is written. An empty `name` is the classic form: the counts
// TOTAL_SEGMENTS and TOTAL_FRAMES and `int motionData[..][..][6]` in
// motion.h. Otherwise the module form: NAME.h declares
// `const int16_t NAME[NAME_SEGMENTS][NAME_FRAMES][6]` and NAME.c defines it.
struct TableForm {
  std::string name;
  std::string capture;  // what the module's comments say it was made from
};

// True when `name` can name the table of a module: a C identifier that is no
// keyword of C or C++ and no name the header itself uses.
bool isTableName(std::string_view name);

// The capture as the module's comments name it: the base name of `path`
// ("standard input" for "-"), with any byte that is not printable ASCII
// shown as '?', so that no path of the machine and nothing that could end the
// comment gets in.
std::string captureLabel(std::string_view path);

// What comes before the table: the count block of motion.h, or the comment
// and include of NAME.c.
std::string tablePrologue(const TableForm& form, std::int16_t segments, std::int16_t frames);

// The first line of the table definition, with its opening braces.
std::string tableOpening(const TableForm& form, std::int16_t segments, std::int16_t frames);

// The whole of NAME.h.
std::string moduleHeader(const TableForm& form, std::int16_t segments, std::int16_t frames);

}  // namespace bvafix
