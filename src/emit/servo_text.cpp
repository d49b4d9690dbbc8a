/*
 * Writes a servo module as C source text. The module header carries the servo count, the id enum
 * and the limits. Each clip gets a header with its counts, frame time, loop macro and
 * NAME_SERVO_AT reader, and a source with the pulse table and an interpolating NAME_servo_sample.
 * formOf picks how a table is held (one array, parts or packed), and clipHeader, clipSource and
 * clipNames must get the same Form so the reader, the objects it reads and the listed names agree.
 * Text is written with $ placeholders that named fills in, and the servo names and packed limits
 * come only when clipSource's first flag is set.
 */
#include "emit/servo_text.h"

#include <algorithm>
#include <cmath>

#include "emit/c_names.h"
#include "emit/packed_text.h"
#include "emit/playback_text.h"

namespace bvafix::servo_text {

namespace {

std::string str(long v) {
  return std::to_string(v);
}

// The module's PROGMEM macro led by a space, or nothing when the module is not put in flash; $P
// stands for it.
std::string attribute(const Names& names) {
  return names.progmem ? " " + names.macro + "_PROGMEM" : "";
}

// Frames of a part: the largest power of two whose rows fit 32,767 bytes.
int partShift(std::size_t servos) {
  // Counts up while twice the frames still fit: with 6 servos (12-byte rows) and a 32,767-byte
  // limit, 2048 frames take 24,576 bytes and 4096 would take 49,152, so the shift ends at 11. A
  // row too large even alone still gives shift 0, one frame a part.
  int shift = 0;
  while ((2L << shift) * static_cast<long>(servos) * 2 <= layout::kNearProgmemBytes) ++shift;
  return shift;
}

// `text` with $t, $T, $m, $M and $P made the clip's and the module's.
std::string named(const Names& names, const std::string& text) {
  return withNames(text, {{"$t", names.table},
                          {"$T", names.tableMacro},
                          {"$m", names.module},
                          {"$M", names.macro},
                          {"$P", attribute(names)}});
}

// The rows of frames [from, to) as C initialisers.
std::string rows(const servo::Table& table, std::size_t servos, long from, long to) {
  // Pulses are read frame-major from table.pulses, one frame's servos side by side; each gets a u
  // suffix as it fills a uint16_t.
  std::string text;
  for (long f = from; f < to; ++f) {
    text += f == from ? "\n    {" : ",\n    {";
    for (std::size_t s = 0; s < servos; ++s)
      text +=
          (s == 0 ? "" : ", ") + str(table.pulses[static_cast<std::size_t>(f) * servos + s]) + "u";
    text += "}";
  }
  return text;
}

// One NAME_SERVO_<SERVO> constant per servo in profile order, so a constant's position is its
// servo's index; moduleHeader and moduleNames both build from this list.
std::vector<std::string> constants(const Names& names, const servo::Profile& profile) {
  std::vector<std::string> all;
  for (const servo::Servo& servo : profile.servos)
    all.push_back(names.macro + "_SERVO_" + upper(servo.name));
  return all;
}

}  // namespace

// A packed request always wins; otherwise a table of frames × servos × 2 bytes goes to parts only
// once it passes the limit, so a table exactly at it stays one array.
Form formOf(const servo::Table& table, std::size_t servos, bool packed) {
  if (packed) return Form::packed;
  return table.frames * static_cast<long>(servos) * 2 > layout::kNearProgmemBytes ? Form::parts
                                                                                  : Form::array;
}

std::string moduleHeader(const Names& names, const servo::Profile& profile,
                         const servo::Table& first) {
  // The units note names microseconds, or PCA9685 counts at the profile's rate rounded to a whole
  // hertz.
  std::string text =
      "\n/* The servos: " + names.macro +
      "_SERVO_AT(frame, servo) is a servo's pulse at a frame, in " +
      (profile.units == servo::Units::us
           ? std::string("microseconds")
           : "counts of 4096 of a PCA9685 at " + str(std::lround(profile.pwmHz)) + " Hz") +
      ". */\n#define " + names.macro + "_SERVOS " + str(static_cast<long>(profile.servos.size())) +
      "\nenum " + names.module + "_servo_id {";
  const std::vector<std::string> ids = constants(names, profile);
  for (std::size_t s = 0; s < ids.size(); ++s)
    text += (s == 0 ? "\n  " : ",\n  ") + ids[s] + " = " + str(static_cast<long>(s));
  text +=
      "\n};\n/* Each servo's limits as the profile gives them, in the table's units: no\n"
      " * pulse passes them. */\n";
  // The limits come from the first clip's table alone, indexed by servo.
  for (std::size_t s = 0; s < ids.size(); ++s)
    text += "#define " + ids[s] + "_MIN " + str(first.lowest[s]) + "\n#define " + ids[s] + "_MAX " +
            str(first.highest[s]) + "\n";
  return text;
}

std::string clipHeader(const Names& names, const servo::Table& table, Form form) {
  const long us = table.frameTimeUs;
  // Placeholders are filled in before the loop macro is appended, which is built from the table
  // macro directly.
  std::string text = named(names, R"(
/* The servo frames of $t: frame i is at i * $T_SERVO_FRAME_TIME_US. */
#define $T_SERVO_FRAMES )" + str(table.frames) +
                                      R"(
#define $T_SERVO_FRAME_TIME_US )" + str(us) +
                                      "UL\n") +
                     playback::loopMacro(names.tableMacro + "_SERVO", table.frames, us);
  switch (form) {
    case Form::array:
      // With progmem on AVR parts that have ELPM, a pulse is read by its far address, 2 bytes per
      // pulse at offset frame × SERVOS + servo; other AVR parts read near flash; elsewhere the
      // array is indexed directly.
      text += named(names, names.progmem
                               ? R"(#if defined(__AVR__) && defined(__AVR_HAVE_ELPM__)
#define $T_SERVO_AT(frame, servo) \
    ((uint16_t)pgm_read_word_far(__extension__ pgm_get_far_address($t_servo) + \
                                 2UL * ((uint32_t)(frame) * $M_SERVOS + (uint32_t)(servo))))
#elif defined(__AVR__)
#define $T_SERVO_AT(frame, servo) ((uint16_t)pgm_read_word(&$t_servo[(frame)][(servo)]))
#else
#define $T_SERVO_AT(frame, servo) ($t_servo[(frame)][(servo)])
#endif
)"
                               : R"(#define $T_SERVO_AT(frame, servo) ($t_servo[(frame)][(servo)])
)");
      break;
    case Form::parts:
      text += named(
          names, R"(/* The table lies in parts of at most 32767 bytes: read it with $T_SERVO_AT. */
#define $T_SERVO_AT(frame, servo) $t_servo_at((uint16_t)(frame), (uint16_t)(servo))
)");
      break;
    case Form::packed:
      text += named(names, R"(/* The table is packed: read it with $T_SERVO_AT. */
#define $T_SERVO_AT(frame, servo) $t_servo_at((uint16_t)(frame), (uint16_t)(servo))
)");
      break;
  }
  return text;
}

std::string clipSource(const Names& names, const servo::Profile& profile, const servo::Table& table,
                       Form form, const packing::Packed* packed, bool first) {
  const std::size_t servos = profile.servos.size();
  std::string text;
  if (first) {
    if (names.progmem) {
      // In flash the names become a fixed-width char array, so the strings lie inside the object;
      // the width is the longest name plus its terminator, at least 1.
      std::size_t width = 1;
      for (const servo::Servo& servo : profile.servos)
        width = std::max(width, servo.name.size() + 1);
      text +=
          "\nconst char $m_servo_names[$M_SERVOS][" + str(static_cast<long>(width)) + "]$P_LOW = {";
      for (std::size_t s = 0; s < servos; ++s)
        text += (s == 0 ? "" : ", ") + cString(profile.servos[s].name);
      text += "};\n";
    } else {
      text += "\nconst char *const $m_servo_names[$M_SERVOS] = {";
      for (std::size_t s = 0; s < servos; ++s)
        text += (s == 0 ? "" : ", ") + cString(profile.servos[s].name);
      text += "};\n";
    }
  }
  switch (form) {
    case Form::array:
      text += "\nconst uint16_t $t_servo[$T_SERVO_FRAMES][$M_SERVOS]$P = {" +
              rows(table, servos, 0, table.frames) + "\n};\n";
      break;
    case Form::parts: {
      // per frames to a part, with the last part holding the rest: 5000 frames at 2048 make parts
      // of 2048, 2048 and 904 frames. A frame's part is frame >> shift and its row in that part
      // frame & (per - 1).
      const int shift = partShift(servos);
      const long per = 1L << shift;
      const long parts = (table.frames + per - 1) / per;
      for (long p = 0; p < parts; ++p) {
        const long to = std::min(table.frames, (p + 1) * per);
        text += "\nstatic const uint16_t $t_servo_part" + str(p) + "[" + str(to - p * per) +
                "][$M_SERVOS]$P = {" + rows(table, servos, p * per, to) + "\n};\n";
      }
      // The byte offset of a pulse inside its part, used by the far reads below.
      const std::string at =
          "(uint32_t)(((uint32_t)(frame & " + str(per - 1) + "u) * $M_SERVOS + servo) * 2u)";
      text +=
          "\n/* A pulse; a frame past the end reads the last, a servo past the last 0. */\n"
          "uint16_t $t_servo_at(uint16_t frame, uint16_t servo)\n{\n"
          "    if (servo >= $M_SERVOS)\n        return 0;\n"
          "    if (frame >= $T_SERVO_FRAMES)\n        frame = (uint16_t)($T_SERVO_FRAMES - 1);\n"
          "    {\n";
      // Part 0 is the switch's default, so only parts 1 and up get their own case.
      if (names.progmem) {
        text += "#if defined(__AVR__) && defined(__AVR_HAVE_ELPM__)\n    switch (frame >> " +
                str(shift) + ") {\n";
        for (long p = 1; p < parts; ++p)
          text += "    case " + str(p) +
                  ":\n        return pgm_read_word_far(__extension__ "
                  "pgm_get_far_address($t_servo_part" +
                  str(p) + ") + " + at + ");\n";
        text +=
            "    default:\n        return pgm_read_word_far(__extension__ "
            "pgm_get_far_address($t_servo_part0) + " +
            at + ");\n    }\n#else\n";
      }
      // Without far reads, a table of each part's first pulse is used. With progmem that table
      // lies in flash too, so on AVR the part's pointer is read with pgm_read_word before the
      // pulse. When progmem is set, this block sits in the #else of the ELPM test, which the last
      // #endif closes.
      text += "    static const uint16_t *const parts[" + str(parts) + "]$P = {";
      for (long p = 0; p < parts; ++p)
        text += (p == 0 ? "" : ", ") + ("$t_servo_part" + str(p)) + "[0]";
      text += "};\n";
      const std::string offset = "(frame & " + str(per - 1) + "u) * $M_SERVOS + servo";
      if (names.progmem)
        text +=
            "#if defined(__AVR__)\n    return pgm_read_word((const uint16_t "
            "*)pgm_read_word(&parts[frame >> " +
            str(shift) + "]) + " + offset + ");\n#else\n    return parts[frame >> " + str(shift) +
            "][" + offset + "];\n#endif\n#endif\n";
      else
        text += "    return parts[frame >> " + str(shift) + "][" + offset + "];\n";
      text += "    }\n}\n";
      break;
    }
    case Form::packed: {
      // The packed path returns on its own and never reaches the sampler below; it writes a
      // sampler that decodes through the packed layout.
      const packed_text::ModuleNames module{names.module, names.macro, names.progmem};
      // Only the first clip's source defines the shared limits array: low and high pairs per
      // servo, taken from this table.
      if (first) {
        // Every servo's limits, which a packed pulse is held within: the
        // packing moves a pulse by up to its error, and no pulse the module
        // gives passes them.
        text +=
            "\n/* Each servo's limits in the table's units, low and high. */\n"
            "static const uint16_t $m_servo_limits[2 * $M_SERVOS]$P = {";
        for (std::size_t k = 0; k < servos; ++k)
          text += (k == 0 ? "" : ", ") + str(table.lowest[k]) + ", " + str(table.highest[k]);
        text += "};\n";
      }
      // packed_text::clip appends straight into text, so its placeholders are also filled in by
      // named at the return.
      packed_text::clip(module, {names.table + "_servo", names.tableMacro + "_SERVO"}, *packed,
                        table.frameTimeUs, false, appendTo(text), named(names, "$m_servo_limits"));
      text += R"(
/* A pulse; a frame past the end reads the last, a servo past the last 0. */
uint16_t $t_servo_at(uint16_t frame, uint16_t servo)
{
    $m_pk_clip p;
    $t_servo_pk_layout(&p);
    if (servo >= $M_SERVOS)
        return 0;
    if (frame >= p.frames)
        frame = (uint16_t)(p.frames - 1u);
    return $m_pk_decode(&p, frame, (uint16_t)(servo + 1u), 0, 0);
}

/* The pulses t_us microseconds after the first servo frame: frame f's and
 * f + 1's decoded in one pass, each held within its limits and moved from
 * the one toward the other by
 * w / 32768 of the way, a + round((b - a) w / 32768), a half away from zero;
 * at or past the last frame, the last. */
void $t_servo_sample(uint16_t *out, uint32_t t_us)
{
    $m_pk_clip p;
    uint32_t f;
    $t_servo_pk_layout(&p);
    f = t_us / p.frame_time_us; /* the one division */
    if (f >= p.frames - 1u)
        $m_pk_decode(&p, (uint16_t)(p.frames - 1u), p.channels, 0, (int16_t *)out);
    else /* the weight of frame f + 1 in 1/32768: r k >> 16, r / T rounded down */
        $m_pk_decode(&p, (uint16_t)f, p.channels,
                     (uint16_t)(((t_us - f * p.frame_time_us) * p.k) >> 16), (int16_t *)out);
}
)";
      return named(names, text);
    }
  }
  // us must be positive, because weightFactor divides by it.
  const long us = table.frameTimeUs;
  // With one frame there is nothing to interpolate, so the time is ignored.
  if (table.frames <= 1) {
    text += R"(
/* The pulses at any time: the one servo frame. */
void $t_servo_sample(uint16_t *out, uint32_t t_us)
{
    uint16_t s;
    (void)t_us;
    for (s = 0; s < $M_SERVOS; ++s)
        out[s] = $T_SERVO_AT(0, s);
}
)";
    return named(names, text);
  }
  // Worked example: T = 20000 gives K = 107374. Then t_us = 30000 gives f = 1, r = 10000 and w =
  // (10000 × 107374) >> 16 = 16383. For a = 1000 and b = 1101, m = (101 × 16383 + 16384) >> 15 =
  // 50, so the result is 1050. r × K stays below 2^31 and |b - a| × w below 2^31 + 16384, so a
  // 32-bit unsigned long holds both. Rounding the magnitude up at a half, then adding or
  // subtracting it, rounds half away from zero.
  text += R"(
/* The pulses t_us microseconds after the first servo frame: each moved from
 * frame f's toward frame f + 1's by w / 32768 of the way, a + round((b - a) w
 * / 32768), a half away from zero; at or past the last frame, the last. */
void $t_servo_sample(uint16_t *out, uint32_t t_us)
{
    const uint32_t f = t_us / $T_SERVO_FRAME_TIME_US;
    uint16_t s;
    if (f >= (uint32_t)($T_SERVO_FRAMES - 1)) {
        for (s = 0; s < $M_SERVOS; ++s)
            out[s] = $T_SERVO_AT($T_SERVO_FRAMES - 1, s);
        return;
    }
    {
        /* the weight of frame f + 1 in 1/32768: r K >> 16 with K = 2^31 / T */
        const unsigned long w =
            ((unsigned long)(t_us - f * $T_SERVO_FRAME_TIME_US) * )" +
          std::to_string(playback::weightFactor(us)) + R"(UL) >> 16;
        for (s = 0; s < $M_SERVOS; ++s) {
            const uint16_t a = $T_SERVO_AT(f, s);
            const uint16_t b = $T_SERVO_AT(f + 1u, s);
            const uint16_t m = (uint16_t)(((unsigned long)(a > b ? a - b : b - a) * w + 16384UL) >> 15);
            out[s] = (uint16_t)(a > b ? a - m : a + m);
        }
    }
}
)";
  return named(names, text);
}

// The module's own names, limits included whatever the form, then each servo's constant with its
// _MIN and _MAX.
std::vector<std::string> moduleNames(const Names& names, const servo::Profile& profile) {
  std::vector<std::string> all = {names.macro + "_SERVOS", names.module + "_servo_id",
                                  names.module + "_servo_names", names.module + "_servo_limits"};
  for (const std::string& id : constants(names, profile)) {
    all.push_back(id);
    all.push_back(id + "_MIN");
    all.push_back(id + "_MAX");
  }
  return all;
}

std::vector<std::string> clipNames(const Names& names, const servo::Table& table, Form form,
                                   std::size_t servos) {
  // Every form gets these five names; an array adds its table, parts add the reader and each part
  // object, and packed adds nothing here.
  std::vector<std::string> all = {names.tableMacro + "_SERVO_FRAMES",
                                  names.tableMacro + "_SERVO_FRAME_TIME_US",
                                  names.tableMacro + "_SERVO_AT", names.table + "_servo_sample",
                                  names.tableMacro + "_SERVO_LOOP_US"};
  if (form == Form::array) all.push_back(names.table + "_servo");
  if (form == Form::parts) {
    all.push_back(names.table + "_servo_at");
    const long per = 1L << partShift(servos);
    // Counts the parts as clipSource does, ceil(frames / per), stepping until a part would start
    // past the last frame.
    for (long p = 0; p * per < table.frames; ++p)
      all.push_back(names.table + "_servo_part" + str(p));
  }
  return all;
}

}  // namespace bvafix::servo_text
