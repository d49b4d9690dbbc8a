// The C text of a packed clip (--compress, --max-error): its data and
// index, and its reader functions over one decoder that the module holds
// once. C89, integer only, no writable static state; with --progmem every
// byte lies in flash, in objects of at most 32,767 bytes, read with far
// addresses on parts with more than 64 KB of flash.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "emit/text_sink.h"
#include "table/packing.h"

namespace bvafix::packed_text {

// What the text of one module needs.
struct ModuleNames {
  std::string name;   // the module (NAME)
  std::string macro;  // its upper-case form
  bool progmem = false;
};

// What the text of one clip needs.
struct ClipNames {
  std::string table;  // NAME, or NAME_CLIP in a bank
  std::string macro;  // its upper-case form
};

// The decoder that every packed clip of the module reads with: before the
// first clip's data.
// With `bounded`, every value it reads is held within its column's bounds
// (a module of servo tables); the clips then name their bounds.
std::string decoder(const ModuleNames& module, bool bounded = false);

// A clip's data and index and, for `poses`, its functions CLIP_at,
// CLIP_frame and, with a frame time, CLIP_sample, written to `out` as they
// are made. Columns that are not poses (a servo table) get the data and the
// layout, CLIP_pk_layout, that their own readers decode with.
// `bounds` names a table of each column's low and high value that every
// value read is held within (a servo table's limits).
void clip(const ModuleNames& module, const ClipNames& clip, const packing::Packed& packed,
          std::optional<long> frameTimeUs, bool poses, const TextSink& out,
          const std::optional<std::string>& bounds = std::nullopt);

// The header's text of a packed clip: its error and its reader.
std::string macros(const ClipNames& clip, long maxError);
std::string declarations(const ClipNames& clip);

// The C names the packed text adds: the module's once, a clip's each.
std::vector<std::string> moduleNames(const ModuleNames& module);
std::vector<std::string> clipNames(const ClipNames& clip, std::size_t parts);

}  // namespace bvafix::packed_text
