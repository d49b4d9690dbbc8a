// The C names and text of a module: which identifiers can be, what the
// generated names become, and capture text made safe inside C.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bvafix {

bool isAsciiLetter(char c);
bool isAsciiDigit(char c);
// `name` with its ASCII letters in upper case.
std::string upper(std::string_view name);

// Whether <stdint.h>, which the module's header includes, defines or keeps
// `name`.
bool isStdintName(std::string_view name);

// Whether <avr/pgmspace.h>, which a module made with --progmem includes on
// AVR, defines `name` (itself or through <stddef.h> and <inttypes.h>).
bool isPgmspaceName(std::string_view name);

// `text` as a C string literal, every byte that is not printable ASCII
// escaped.
std::string cString(std::string_view text);

// `text`, C written as a template, with each placeholder ("$m") made the
// name that follows it.
std::string withNames(std::string text,
                      std::initializer_list<std::pair<std::string_view, std::string_view>> names);

// `text` as a part of a C name: its ASCII letters and digits, each run of
// other bytes one '_', none at either end (so it never makes a reserved
// "__" or a leading '_'); empty when it holds no letter or digit.
std::string identifierPart(std::string_view text);

// The enum constants of segments named `names`: `prefix` and each name in
// upper case, made an identifier and unique.
std::vector<std::string> segmentConstants(const std::string& prefix,
                                          const std::vector<std::string>& names);

// Why `name` cannot name a clip of the bank `bank`, or nothing when it can.
std::optional<std::string> whyNotClipName(std::string_view bank, std::string_view name);

// The default name of a clip: the capture's file name without its last
// extension, made into a C identifier ("walk-2.bva" gives walk_2,
// "01_01.bvh" clip_01_01).
std::string clipNameOf(std::string_view input);

// Why `name` cannot name the table of a module, or nothing when it can: it
// must be a C identifier that is no keyword of C or C++, no name that
// <stdint.h> or the header itself uses, not `main`, and none that C or C++
// reserve or that would make such names: no '_' first or last, no "__".
std::optional<std::string> whyNotTableName(std::string_view name);

// The capture as the module's comments name it: the base name of `path`
// ("standard input" for "-"), with any byte that is not printable ASCII
// shown as '?', so that no path of the machine and nothing that could end the
// comment gets in.
std::string captureLabel(std::string_view path);

}  // namespace bvafix
