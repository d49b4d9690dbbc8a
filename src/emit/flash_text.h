// The C text of a module made for flash (--progmem): tables in parts that
// avr-gcc can make (no object above 32,767 bytes) read with far addresses
// where a part may lie above 64 KB, and the names, parents, rotation orders
// and a bank's clip table in flash too, each read through a macro, so that
// a module costs no RAM.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "table/layout.h"

namespace bvafix::flash {

// Frames of one segment in a part: a power of two, so that the reader
// shifts rather than divides, of at most 32,767 bytes.
inline constexpr long kPartFrames = 2048;
inline constexpr int kPartShift = 11;
static_assert(kPartFrames == 1L << kPartShift);
static_assert(kPartFrames * layout::kRowBytes <= layout::kNearProgmemBytes);

// What the flash text of one clip needs.
struct ClipNames {
  std::string table;    // the clip's table name (NAME, or NAME_CLIP)
  std::string macro;    // its upper-case form
  std::string progmem;  // the module's flash attribute macro (NAME_PROGMEM)
  Counts counts;
  bool packed = false;  // the table is packed: its own text holds it
};

// Whether a clip's table is made in parts: one object would pass what
// avr-gcc makes.
inline bool inParts(Counts counts) {
  return tableBytes(counts) > layout::kNearProgmemBytes;
}
// Whether a clip's table is made in parts of this text.
inline bool hasParts(const ClipNames& clip) {
  return !clip.packed && inParts(clip.counts);
}
// Whether its values are read through the function NAME_at, not from an array.
inline bool readThroughAt(const ClipNames& clip) {
  return clip.packed || inParts(clip.counts);
}
inline long partsPerSegment(Counts counts) {
  return counts.frames > 0 ? (counts.frames + kPartFrames - 1) / kPartFrames : 1;
}

// `type` (int16_t, uint16_t) read at element `index` of the flash table
// `table` with its far address: the text of a macro's body (AVR with ELPM).
std::string farRead(const std::string& type, const std::string& table, const std::string& index);

// The definition's first line of part `part` ("static const int16_t
// NAME_part3[N][6] NAME_PROGMEM = {").
std::string partOpening(const ClipNames& clip, long part);
// After the parts: the reader NAME_at that finds a value's part.
std::string partsReader(const ClipNames& clip);

// The segments' names, parents and rotation orders, in flash.
std::string facts(const ClipNames& clip, const std::vector<std::string>& names,
                  const std::optional<std::vector<int>>& parents,
                  const std::optional<std::vector<std::string>>& rotationOrders);
// The header's macros that read one clip's values and facts, by `reading`.
// How a flash table is read where the module is compiled: on AVR with far
// addresses (parts with more than 64 KB of flash), with near ones, or as
// memory elsewhere.
enum class Reading { far, near, memory };
std::string accessors(const ClipNames& clip, Reading reading, bool parents, bool rotationOrders);
// The header's macros of a clip's parts, when it has them.
std::string partMacros(const ClipNames& clip);
// The header's declarations of one clip; `orderWidth` is the bytes of the
// widest rotation order, or 0 for a clip without them.
std::string declarations(const ClipNames& clip, bool parents, std::size_t orderWidth);
// The bytes of the widest rotation order, with its terminating NUL.
std::size_t orderWidth(const std::vector<std::string>& orders);

// A bank's clip table in flash, and the reader of a value of any clip.
struct BankClip {
  std::string name;  // the clip's name in the bank
  ClipNames names;
  long frameTimeUs;  // 0: none
};
std::string bankTable(const std::string& bank, const std::string& bankMacro,
                      const std::vector<BankClip>& clips);
std::string bankAccessors(const std::string& bank, const std::string& bankMacro, Reading reading);
std::string bankDeclarations(const std::string& bank, const std::string& bankMacro);

// The C names the flash text adds for one clip, and for a bank, besides
// those every module has.
std::vector<std::string> clipNames(const ClipNames& clip, std::size_t names);
std::vector<std::string> bankNames(const std::string& bank, const std::string& bankMacro,
                                   std::size_t clips);

}  // namespace bvafix::flash
