/*
 * Builds, as strings of C source, the flash form of a clip: its table split into parts, the reader
 * NAME_at, the segment names, parents and rotation orders, the header's macros and declarations,
 * and a bank's clip table with its dispatcher. partsPerSegment and partCount feed partMacros,
 * partOpening, partsReader and clipNames alike, so the parts' numbering, sizes and macros agree.
 * Names, parents and orders go under the _LOW attribute, since they are reached through 16-bit
 * pointers or near reads. The macros from accessors and bankAccessors choose far, near or plain
 * reads by the Reading they are given.
 */
#include "emit/flash_text.h"

#include <algorithm>

#include "emit/c_names.h"
#include "emit/packed_text.h"

namespace bvafix::flash {

namespace {

// The channel count as decimal text, used in the generated code as an array bound and as the row
// stride.
std::string channels() {
  return std::to_string(layout::kChannels);
}

// The attribute of what is reached through 16-bit pointers or read with
// near addresses: the low 64 KB of flash.
std::string low(const ClipNames& clip) {
  return clip.progmem + "_LOW";
}

// A negative segment count gives 0 parts. Example: 3 segments of 5000 frames give partsPerSegment
// = (5000 + 2047) / 2048 = 3, so 9 parts.
long partCount(const ClipNames& clip) {
  return std::max<long>(clip.counts.segments, 0) * partsPerSegment(clip.counts);
}

}  // namespace

// The result counts the NUL, and it is at least 1, so an empty list or all-empty orders still give
// a valid array bound. Example: {"ZXY", "XY"} gives 4.
std::size_t orderWidth(const std::vector<std::string>& orders) {
  std::size_t width = 1;
  for (const std::string& order : orders) width = std::max(width, order.size() + 1);
  return width;
}

// Empty text when the clip is packed or fits one object. The three values must match the parts
// that partOpening and partsReader number.
std::string partMacros(const ClipNames& clip) {
  if (!hasParts(clip)) return {};
  const std::string& m = clip.macro;
  return "/* The table lies in parts of " + m + "_PART_FRAMES frames of one segment. */\n#define " +
         m + "_PART_FRAMES " + std::to_string(kPartFrames) + "\n#define " + m +
         "_PARTS_PER_SEGMENT " + std::to_string(partsPerSegment(clip.counts)) + "\n#define " + m +
         "_PARTS " + std::to_string(partCount(clip)) + "\n";
}

// The index counts 16-bit elements, hence the byte offset 2UL * index. The text ends in a newline,
// so it can only close a macro body.
std::string farRead(const std::string& type, const std::string& table, const std::string& index) {
  return "((" + type + ")pgm_read_word_far(__extension__ pgm_get_far_address(" + table +
         ") + 2UL * (" + index + ")))\n";
}

// Parts are numbered segment by segment, so part % perSegment is the part's place within its
// segment. The last part of a segment holds only the remainder. Example: with 5000 frames, part 2
// starts at frame 4096 and holds min(2048, 904) = 904 frames.
std::string partOpening(const ClipNames& clip, long part) {
  const long perSegment = partsPerSegment(clip.counts);
  const long first = (part % perSegment) * kPartFrames;
  const long frames = std::min<long>(kPartFrames, clip.counts.frames - first);
  return "static const int16_t " + clip.table + "_part" + std::to_string(part) + "[" +
         std::to_string(frames) + "][" + channels() + "] " + clip.progmem + " = {\n";
}

// Two part lookups are emitted: with ELPM, a switch from part number to 32-bit far address;
// without it, an array of near pointers to each part's first row. Then NAME_at clamps the frame,
// returns 0 for a segment or channel out of range, and locates the value. Example: frame 5000 of
// segment 1 with 3 parts per segment gives part 1 * 3 + (5000 >> 11) = 5 and at = (5000 & 2047) *
// channels + channel = 904 * channels + channel.
std::string partsReader(const ClipNames& clip) {
  const std::string& t = clip.table;
  const std::string& m = clip.macro;
  const long parts = partCount(clip);
  std::string text =
      "\n/* The parts of " + t + ": part p holds frames (p % " + m + "_PARTS_PER_SEGMENT) * " + m +
      "_PART_FRAMES\n * on of segment p / " + m +
      "_PARTS_PER_SEGMENT, each at most 32767 bytes (the largest object\n"
      " * avr-gcc makes). Above 64 KB of flash they are read with far addresses. */\n"
      "#if defined(__AVR__) && defined(__AVR_HAVE_ELPM__)\nstatic uint32_t " +
      t + "_part(uint16_t part)\n{\n    switch (part) {\n";
  // Part 0 is the switch's default, so the loop starts at 1, and any part number not listed reads
  // part 0.
  for (long p = 1; p < parts; ++p)
    text += "    case " + std::to_string(p) +
            ":\n        return __extension__ pgm_get_far_address(" + t + "_part" +
            std::to_string(p) + ");\n";
  // On AVR without ELPM each entry is a 16-bit pointer stored in flash, so the reader first
  // fetches it with pgm_read_word and then reads the value through it.
  text += "    default:\n        return __extension__ pgm_get_far_address(" + t +
          "_part0);\n    }\n}\n#else\nstatic const int16_t *const " + t + "_parts[" + m +
          "_PARTS] " + clip.progmem + " = {";
  for (long p = 0; p < parts; ++p)
    text += (p == 0 ? "\n    " : ",\n    ") + t + "_part" + std::to_string(p) + "[0]";
  text +=
      "\n};\n#endif\n\n/* A value; a frame past the end reads the last, one before the first "
      "the\n * first; a segment or channel outside the table reads 0. */\nint16_t " +
      t +
      "_at(int segment, int frame, int channel)\n{\n"
      "    uint16_t part, at;\n"
      "    if (segment < 0 || segment >= " +
      m + "_SEGMENTS || channel < 0 || channel >= " + channels() +
      ")\n        return 0;\n    if (frame < 0)\n        frame = 0;\n    if (frame >= " + m +
      "_FRAMES)\n        frame = " + m +
      "_FRAMES - 1;\n"
      "    part = (uint16_t)((uint16_t)segment * " +
      m + "_PARTS_PER_SEGMENT +\n                                     ((uint16_t)frame >> " +
      std::to_string(kPartShift) +
      "));\n"
      "    at = (uint16_t)(((uint16_t)frame & " +
      std::to_string(kPartFrames - 1) + "u) * " + channels() +
      "u + (uint16_t)channel);\n"
      "#if defined(__AVR__) && defined(__AVR_HAVE_ELPM__)\n"
      "    return (int16_t)pgm_read_word_far(" +
      t +
      "_part(part) + 2u * (uint32_t)at);\n"
      "#elif defined(__AVR__)\n"
      "    return (int16_t)pgm_read_word((const int16_t *)pgm_read_word(&" +
      t + "_parts[part]) + at);\n#else\n    return " + t + "_parts[part][at];\n#endif\n}\n";
  return text;
}

// Each name becomes its own string, and the pointer array refers to them; both are low flash,
// since the pointers are 16 bits on AVR. The arrays are sized by NAME_SEGMENTS, so the vectors'
// lengths must match that macro. Parents and orders are emitted only when given.
std::string facts(const ClipNames& clip, const std::vector<std::string>& names,
                  const std::optional<std::vector<int>>& parents,
                  const std::optional<std::vector<std::string>>& rotationOrders) {
  const std::string& t = clip.table;
  const std::string& m = clip.macro;
  std::string text = "\n";
  for (std::size_t s = 0; s < names.size(); ++s)
    text += "static const char " + t + "_name" + std::to_string(s) + "[] " + low(clip) + " = " +
            cString(names[s]) + ";\n";
  text += "const char *const " + t + "_segment_names[" + m + "_SEGMENTS] " + low(clip) + " = {";
  for (std::size_t s = 0; s < names.size(); ++s)
    text += (s == 0 ? "\n    " : ",\n    ") + t + "_name" + std::to_string(s);
  text += "\n};\n";
  if (parents) {
    text += "\nconst int16_t " + t + "_parents[" + m + "_SEGMENTS] " + low(clip) + " = {";
    for (std::size_t s = 0; s < parents->size(); ++s)
      text.append(s == 0 ? "" : ", ").append(std::to_string((*parents)[s]));
    text += "};\n";
  }
  // The orders are a 2-D char array whose row width comes from orderWidth. Each row is a string,
  // and a shorter one is padded with NULs.
  if (rotationOrders) {
    text += "\nconst char " + t + "_rotation_orders[" + m + "_SEGMENTS][" +
            std::to_string(orderWidth(*rotationOrders)) + "] " + low(clip) + " = {";
    for (std::size_t s = 0; s < rotationOrders->size(); ++s)
      text.append(s == 0 ? "" : ", ").append(cString((*rotationOrders)[s]));
    text += "};\n";
  }
  return text;
}

// Clips that are packed or in parts are always read through NAME_at, whatever `reading` says.
// Otherwise a far read uses a 32-bit flat index (segment * FRAMES + frame) * channels + channel, a
// near read uses pgm_read_word on the element's address, and memory indexes the array directly.
std::string accessors(const ClipNames& clip, Reading reading, bool parents, bool rotationOrders) {
  const bool avr = reading != Reading::memory;
  const std::string& t = clip.table;
  const std::string& m = clip.macro;
  std::string text = "#define " + m + "_AT(segment, frame, channel) ";
  if (readThroughAt(clip)) {
    text += t + "_at((segment), (frame), (channel))\n";
  } else if (reading == Reading::far) {
    // Above 64 KB of flash the table may lie anywhere: read with its far
    // address.
    text += "\\\n    " + farRead("int16_t", t,
                                 "((uint32_t)(segment) * " + m + "_FRAMES + (uint32_t)(frame)) * " +
                                     channels() + "UL + (uint32_t)(channel)");
  } else if (reading == Reading::near) {
    text += "((int16_t)pgm_read_word(&" + t + "[(segment)][(frame)][(channel)]))\n";
  } else {
    text += "(" + t + "[(segment)][(frame)][(channel)])\n";
  }
  // On AVR the array holds a 16-bit pointer, so the word is read from flash and cast to PGM_P.
  text += "#define " + m + "_NAME_OF(segment) " +
          (avr ? "((PGM_P)pgm_read_word(&" + t + "_segment_names[(segment)]))\n"
               : "(" + t + "_segment_names[(segment)])\n");
  if (parents)
    text += "#define " + m + "_PARENT_OF(segment) " +
            (avr ? "((int16_t)pgm_read_word(&" + t + "_parents[(segment)]))\n"
                 : "(" + t + "_parents[(segment)])\n");
  // No flash read here: the row's own address is the string, already in flash, so only a cast is
  // needed.
  if (rotationOrders)
    text += "#define " + m + "_ORDER_OF(segment) " +
            (avr ? "((PGM_P)" + t + "_rotation_orders[(segment)])\n"
                 : "((const char *)" + t + "_rotation_orders[(segment)])\n");
  return text;
}

// Declares the table in one of three shapes: the packed text's own declarations, the reader
// NAME_at for parts, or the whole array. The facts' declarations must match what facts emits:
// `parents` and a non-zero `orderWidth` add their arrays.
std::string declarations(const ClipNames& clip, bool parents, std::size_t orderWidth) {
  const std::string& t = clip.table;
  const std::string& m = clip.macro;
  std::string text;
  if (clip.packed) {
    text += packed_text::declarations({t, m});
  } else if (inParts(clip.counts)) {
    text += "/* The table lies in flash in parts of at most 32767 bytes: read it with " + m +
            "_AT. */\nint16_t " + t + "_at(int segment, int frame, int channel);\n";
  } else {
    text += "extern const int16_t " + t + "[" + m + "_SEGMENTS][" + m + "_FRAMES][" + channels() +
            "] " + clip.progmem + ";\n";
  }
  text += "/* The segments' names as the capture gives them, in flash: " + m +
          "_NAME_OF(segment). */\nextern const char *const " + t + "_segment_names[" + m +
          "_SEGMENTS] " + low(clip) + ";\n";
  if (parents)
    text += "/* Each segment's parent segment, -1 for a root, in flash: " + m +
            "_PARENT_OF(segment). */\nextern const int16_t " + t + "_parents[" + m + "_SEGMENTS] " +
            low(clip) + ";\n";
  if (orderWidth > 0)
    text +=
        "/* Each segment's rotation channels in the order the capture applies them,\n"
        " * the first outermost (\"ZXY\" is R = Rz * Rx * Ry), in flash: " +
        m + "_ORDER_OF(segment). */\nextern const char " + t + "_rotation_orders[" + m +
        "_SEGMENTS][" + std::to_string(orderWidth) + "] " + low(clip) + ";\n";
  return text;
}

// Each clip's row is {name, segments, frames, frame time, data}. Data is 0 for a clip read through
// NAME_at, which has no single array, else BANK_DATA(table). BANK_DATA itself becomes 0 under far
// reading. The dispatcher maps clip index k to that clip's NAME_AT macro.
std::string bankTable(const std::string& bank, const std::string& bankMacro,
                      const std::vector<BankClip>& clips) {
  const std::string progmem = bankMacro + "_PROGMEM";
  std::string text = "\n";
  for (std::size_t k = 0; k < clips.size(); ++k)
    text += "static const char " + bank + "_clip_name" + std::to_string(k) + "[] " + progmem +
            "_LOW = " + cString(clips[k].name) + ";\n";
  text +=
      "const " + bank + "_clip " + bank + "_clips[" + bankMacro + "_CLIPS] " + progmem + "_LOW = {";
  for (std::size_t k = 0; k < clips.size(); ++k) {
    const ClipNames& c = clips[k].names;
    text += (k == 0 ? "\n    {" : ",\n    {") + bank + "_clip_name" + std::to_string(k) + ", " +
            c.macro + "_SEGMENTS, " + c.macro + "_FRAMES, " + std::to_string(clips[k].frameTimeUs) +
            "u, " + (readThroughAt(c) ? std::string("0") : bankMacro + "_DATA(" + c.table + ")") +
            "}";
  }
  text += "\n};\n\nint16_t " + bank +
          "_clip_at(int clip, int segment, int frame, int channel)\n{\n    switch (clip) {\n";
  for (std::size_t k = 0; k < clips.size(); ++k)
    text += "    case " + std::to_string(k) + ":\n        return " + clips[k].names.macro +
            "_AT(segment, frame, channel);\n";
  // A clip index not in the switch falls through to 0.
  return text + "    }\n    return 0;\n}\n";
}

// Under far or near reading the clip table is in flash, so each field is read with pgm_read_word,
// or pgm_read_dword for the 32-bit frame time. Under memory reading fields are plain member
// accesses.
std::string bankAccessors(const std::string& bank, const std::string& bankMacro, Reading reading) {
  const std::string at = "(" + bank + "_clips[(clip)].";
  std::string text = "#define " + bankMacro + "_CLIP_AT(clip, segment, frame, channel) " + bank +
                     "_clip_at((clip), (segment), (frame), (channel))\n";
  // The clip table's data: 0 where a table may lie above 64 KB, past what a
  // 16-bit pointer reaches.
  text += "#define " + bankMacro + "_DATA(table) " +
          (reading == Reading::far ? std::string("0") : "(&(table)[0][0][0])") + "\n";
  if (reading != Reading::memory)
    return text + "#define " + bankMacro + "_CLIP_NAME(clip) ((PGM_P)pgm_read_word(&" + bank +
           "_clips[(clip)].name))\n#define " + bankMacro +
           "_CLIP_SEGMENTS(clip) ((int16_t)pgm_read_word(&" + bank +
           "_clips[(clip)].segments))\n#define " + bankMacro +
           "_CLIP_FRAMES(clip) ((int16_t)pgm_read_word(&" + bank +
           "_clips[(clip)].frames))\n#define " + bankMacro +
           "_CLIP_FRAME_TIME_US(clip) ((uint32_t)pgm_read_dword(&" + bank +
           "_clips[(clip)].frame_time_us))\n";
  return text + "#define " + bankMacro + "_CLIP_NAME(clip) " + at + "name)\n#define " + bankMacro +
         "_CLIP_SEGMENTS(clip) " + at + "segments)\n#define " + bankMacro + "_CLIP_FRAMES(clip) " +
         at + "frames)\n#define " + bankMacro + "_CLIP_FRAME_TIME_US(clip) " + at +
         "frame_time_us)\n";
}

// Declares the clip array in low flash and the dispatcher BANK_clip_at that bankTable defines.
std::string bankDeclarations(const std::string& bank, const std::string& bankMacro) {
  return "/* The bank's clips, in flash: read them with " + bankMacro +
         "_CLIP_NAME(clip) and\n * " + bankMacro +
         "_CLIP_SEGMENTS, _FRAMES, _FRAME_TIME_US. */\nextern const " + bank + "_clip " + bank +
         "_clips[" + bankMacro + "_CLIPS] " + bankMacro + "_PROGMEM_LOW;\nint16_t " + bank +
         "_clip_at(int clip, int segment, int frame, int channel);\n";
}

// The three fact macros are listed whether or not the clip has parents or orders. The part names,
// including each NAME_partN up to partCount, are listed only when this text makes parts.
std::vector<std::string> clipNames(const ClipNames& clip, std::size_t names) {
  const std::string& t = clip.table;
  const std::string& m = clip.macro;
  std::vector<std::string> all = {m + "_NAME_OF", m + "_PARENT_OF", m + "_ORDER_OF"};
  for (std::size_t s = 0; s < names; ++s) all.push_back(t + "_name" + std::to_string(s));
  if (hasParts(clip)) {
    for (const char* suffix : {"_part", "_parts", "_at"}) all.push_back(t + suffix);
    for (const char* suffix : {"_PARTS", "_PARTS_PER_SEGMENT", "_PART_FRAMES"})
      all.push_back(m + suffix);
    for (long p = 0; p < partCount(clip); ++p) all.push_back(t + "_part" + std::to_string(p));
  }
  return all;
}

// One BANK_clip_nameN per clip, matching the strings that bankTable emits.
std::vector<std::string> bankNames(const std::string& bank, const std::string& bankMacro,
                                   std::size_t clips) {
  std::vector<std::string> all = {bank + "_clip_at",          bankMacro + "_DATA",
                                  bankMacro + "_CLIP_NAME",   bankMacro + "_CLIP_SEGMENTS",
                                  bankMacro + "_CLIP_FRAMES", bankMacro + "_CLIP_FRAME_TIME_US"};
  for (std::size_t k = 0; k < clips; ++k) all.push_back(bank + "_clip_name" + std::to_string(k));
  return all;
}

}  // namespace bvafix::flash
