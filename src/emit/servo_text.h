// The C text of a servo module (--servo): one pulse a servo a frame, read
// through NAME_SERVO_AT(frame, servo) and sampled at any time with
// NAME_servo_sample. C89, integer only; with --progmem in flash, in objects
// of at most 32,767 bytes; with --compress or --max-error packed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "table/packing.h"
#include "table/servo.h"

namespace bvafix::servo_text {

// What the text needs of the module and of one clip.
struct Names {
  std::string module;  // NAME
  std::string macro;   // its upper-case form
  std::string table;   // the clip's name: NAME, or NAME_CLIP in a bank
  std::string tableMacro;
  bool progmem = false;
};

// How a clip's servo table is held.
enum class Form { array, parts, packed };
Form formOf(const servo::Table& table, std::size_t servos, bool packed);

// The module's header text before the clips': the servo count, the enum of
// servos, their limits and the names' declaration.
std::string moduleHeader(const Names& names, const servo::Profile& profile,
                         const servo::Table& first);
// A clip's header text: its counts, its reader and sampler.
std::string clipHeader(const Names& names, const servo::Table& table, Form form);
// A clip's source text (with the servo names for the first clip); `packed`
// when the form is packed.
std::string clipSource(const Names& names, const servo::Profile& profile, const servo::Table& table,
                       Form form, const packing::Packed* packed, bool first);

// The C names the text adds: the module's, and a clip's.
std::vector<std::string> moduleNames(const Names& names, const servo::Profile& profile);
std::vector<std::string> clipNames(const Names& names, const servo::Table& table, Form form,
                                   std::size_t servos);

}  // namespace bvafix::servo_text
