/*
 * Writes the C source of packed clips: once per module a decoder, and per clip its byte arrays,
 * channel table, row-bit table, record index, layout and reader functions. Text is built with
 * placeholders that withNames fills, module names ($m, $M, $P) last because other substituted
 * pieces contain them. With progmem, byReading emits far, near and memory versions of each piece
 * that depends on how flash is read, under preprocessor tests. clip sends text to the sink piece
 * by piece, streaming each part's bytes through writeBytes, and its layout values must follow the
 * field order of the struct the decoder declares.
 */
#include "emit/packed_text.h"

#include <cstdio>
#include <cstring>

#include "emit/c_names.h"
#include "emit/playback_text.h"
#include "table/layout.h"

namespace bvafix::packed_text {

namespace {

// Decimal text of v, for building the C source.
std::string str(long v) {
  return std::to_string(v);
}

// Bytes as C initialisers, twenty a line, written to `out` a few kilobytes
// at a time.
void writeBytes(const std::vector<std::uint8_t>& bytes, const TextSink& out) {
  // Each byte adds at most 9 characters (a 6-character gap and 3 digits) and the buffer is flushed
  // once it reaches 8192, so the 16 spare bytes keep the last append inside it: at most 8191 + 9 =
  // 8200.
  char text[8192 + 16];
  std::size_t n = 0;
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    // The first byte opens an indented line, every twentieth after it ends the previous line with
    // a comma and a newline, and the rest follow a comma and a space.
    const std::string_view gap = k % 20 == 0 ? (k == 0 ? "\n    " : ",\n    ") : ", ";
    std::memcpy(text + n, gap.data(), gap.size());
    n += gap.size();
    const unsigned v = bytes[k];
    // Digits without leading zeros: 205 gives '2', '0', '5'; 42 gives '4', '2'; 7 gives only '7'.
    if (v >= 100) text[n++] = static_cast<char>('0' + v / 100);
    if (v >= 10) text[n++] = static_cast<char>('0' + v / 10 % 10);
    text[n++] = static_cast<char>('0' + v % 10);
    // Flushing here keeps the buffer fixed in size however many bytes a part has.
    if (n >= 8192) {
      out(std::string_view(text, n));
      n = 0;
    }
  }
  // The remainder is always sent, so an empty vector still makes one call, with an empty view.
  out(std::string_view(text, n));
}

// The same layout as writeBytes, gathered into one string through the sink appendTo makes for it;
// used for the small channel table, while parts are streamed.
std::string byteList(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  writeBytes(bytes, appendTo(text));
  return text;
}

// The module's flash attribute, or nothing.
std::string attribute(const ModuleNames& module) {
  // The leading space lets it sit between a declarator and its initialiser, as in "[4] M_PROGMEM =
  // {"; without progmem it adds nothing.
  return module.progmem ? " " + module.macro + "_PROGMEM" : "";
}

// The three ways of reading: far flash, near flash, memory.
enum class Reading { far, near, memory };

// `text` with each reading's version, under the conditions that pick it.
template <typename Make>
std::string byReading(const ModuleNames& module, Make make) {
  // Without progmem every target reads plain memory, so only that version is made and no
  // preprocessor test is emitted.
  if (!module.progmem) return make(Reading::memory);
  // AVR parts with ELPM get 32-bit far addresses, other AVR parts 16-bit flash pointers, and any
  // other target reads the same objects as memory.
  return "#if defined(__AVR__) && defined(__AVR_HAVE_ELPM__)\n" + make(Reading::far) +
         "#elif defined(__AVR__)\n" + make(Reading::near) + "#else\n" + make(Reading::memory) +
         "#endif\n";
}

}  // namespace

// `text` with $m, $M and $P (the flash attribute) made the module's.
std::string named(const ModuleNames& module, const std::string& text) {
  // Applied to every piece of emitted text, clip text included, so one module's names and flash
  // attribute reach all of it.
  return withNames(text, {{"$m", module.name}, {"$M", module.macro}, {"$P", attribute(module)}});
}

// The whole decoder, made once per module; every clip's text uses its typedefs, macros and
// $m_pk_decode.
std::string decoder(const ModuleNames& module, bool bounded) {
  std::string text = R"(
/* The decoder of the packed clips. A clip's channel is one value, or keys
 * every block of 8 frames joined by straight lines, each frame's distance
 * from its line stored in the bits its block needs. Record j of a clip
 * holds, from the lowest bit of each byte up: every packed channel's key at
 * frame 8 j; from the next byte a 4-bit width of each (15 stands for 16);
 * then each frame's row of residuals in those widths, two's complement. A
 * value, in steps from the channel's base, in 16 bits that wrap as the
 * table's values do:
 *   line = a + floor((b - a) i / 8), value = base + (line + residual) step
 * with a and b the keys of the block and the next, i the frame in the block,
 * step 2 * max error + 1 (1 for a channel kept exact). */
)";
  // The versions differ only in address type and read calls: far addresses are 32-bit values from
  // pgm_get_far_address read with the _far calls, near ones byte pointers read with pgm_read_byte
  // and pgm_read_word, memory ones dereferenced.
  text += byReading(module, [&](Reading r) -> std::string {
    switch (r) {
      case Reading::far:
        return "typedef uint32_t $m_pk_addr;\n#define $M_PK_BYTE(a) pgm_read_byte_far(a)\n"
               "#define $M_PK_WORD(a) pgm_read_word_far(a)\n"
               "#define $M_PK_ADDR(x) (__extension__ pgm_get_far_address(x))\n";
      case Reading::near:
        return "typedef const uint8_t *$m_pk_addr;\n#define $M_PK_BYTE(a) pgm_read_byte(a)\n"
               "#define $M_PK_WORD(a) pgm_read_word(a)\n"
               "#define $M_PK_ADDR(x) (($m_pk_addr)(x))\n";
      case Reading::memory:
        break;
    }
    // The memory case reaches this by its break, so the lambda returns on every path.
    return "typedef const uint8_t *$m_pk_addr;\n#define $M_PK_BYTE(a) (*(a))\n"
           "#define $M_PK_WORD(a) (*(const uint16_t *)(const void *)(a))\n"
           "#define $M_PK_ADDR(x) (($m_pk_addr)(const void *)(x))\n";
  });
  // $m_pk_decode walks the channel table three bytes at a time; for each non-constant channel it
  // reads the key at bit kp of this record and the next, the width code at wp, and a residual at
  // rp in frame i's row, advancing kp, wp and rp only for packed channels. A residual's top bit
  // marks it negative: width 3 and bits 6 give m = 7, bit 4 set, so 6 - 7 - 1 = -2 in 16 bits.
  text += R"(
/* What the decoder reads of a clip. */
typedef struct {
    $m_pk_addr chan; /* base (2 bytes, low first), info: a channel each */
    $m_pk_addr (*record)(uint16_t j); /* where record j begins */
    $m_pk_addr rows; /* the bits of a row of each record */
    uint16_t step, ws, rs; /* the step; where widths and rows begin */
    uint16_t channels, frames;
    uint32_t frame_time_us, k; /* k = 2^31 / frame_time_us */$BOUNDS_FIELD
} $m_pk_clip;

/* The low n bits set, n from 0 to 16. */
static const uint16_t $m_pk_mask[17]$P = {
    0x0000u, 0x0001u, 0x0003u, 0x0007u, 0x000Fu, 0x001Fu, 0x003Fu, 0x007Fu, 0x00FFu,
    0x01FFu, 0x03FFu, 0x07FFu, 0x0FFFu, 0x1FFFu, 0x3FFFu, 0x7FFFu, 0xFFFFu};
#define $M_PK_MASK(n) $M_PK_WORD($M_PK_ADDR($m_pk_mask) + 2u * (n))
/* The width a code stands for. */
#define $M_PK_WIDTH(code) ((code) == $WIDTH16 ? 16u : (code))
/* A value of 16 bits as the signed number it stands for. */
#define $M_PK_WRAP(u) ((u) <= 0x7FFFu ? (int16_t)(u) : (int16_t)(-(int)(0xFFFFu - (u)) - 1))

/* The 16 bits from bit `bit` of a up: the three bytes that hold them, moved
 * down by bit % 8. */
static uint16_t $m_pk_bits($m_pk_addr a, uint16_t bit)
{
    unsigned long x;
    a += bit >> 3;
    x = (unsigned long)$M_PK_BYTE(a) | (unsigned long)$M_PK_BYTE(a + 1) << 8 |
        (unsigned long)$M_PK_BYTE(a + 2) << 16;
    return (uint16_t)(x >> (bit & 7u));
}

/* The residual of `width` bits (1 to 16) at bit `bit` of a. */
static uint16_t $m_pk_residual($m_pk_addr a, uint16_t bit, uint8_t width)
{
    const uint16_t m = $M_PK_MASK(width);
    const uint16_t r = (uint16_t)($m_pk_bits(a, bit) & m);
    return (r & ((m >> 1) + 1u)) ? (uint16_t)(r - m - 1u) : r;
}

/* The width code at bit `bit` of a. */
static uint8_t $m_pk_width($m_pk_addr a, uint16_t bit)
{
    uint8_t code = $M_PK_BYTE(a + (bit >> 3));
    if (bit & 4u)
        code = (uint8_t)(code >> 4);
    code = (uint8_t)(code & 15u);
    return (uint8_t)$M_PK_WIDTH(code);
}

/* The line at frame i (0 to 8) of a block whose keys are qa and qa + d -
 * 2^15: qa + floor((d - 2^15) i / 8), from d, which is not negative, as
 * (d / 8) i + (d % 8) i / 8 - 2^12 i. */
static uint16_t $m_pk_line(uint16_t qa, uint16_t d, uint8_t i)
{
    return (uint16_t)(qa + (unsigned)(d >> $BLOCK_SHIFT) * i + (((d & $BLOCK_LAST) * i) >> $BLOCK_SHIFT) - $LINE_OFFSET * i);
}

$HELD_FUNCTION/* The first `count` channels of frame `frame` of clip p, into out unless it
 * is 0, each held within its bounds when the clip has them; with w > 0 each
 * moved toward frame + 1's by w / 32768 of the way:
 * a + round((b - a) w / 32768), a half away from zero, b - a of a rotation
 * taken the short way round a turn of 4096, wrapped in 16 bits. The last
 * value made. */
static uint16_t $m_pk_decode(const $m_pk_clip *p, uint16_t frame, uint16_t count, uint16_t w,
                             int16_t *out)
{
    const uint16_t j = (uint16_t)(frame >> $BLOCK_SHIFT);
    const uint8_t i = (uint8_t)(frame & $BLOCK_LAST);
    const $m_pk_addr rec = p->record(j);
    const $m_pk_addr next = p->record((uint16_t)(j + 1u));
    const uint16_t rowbits = $M_PK_WORD(p->rows + 2u * j);
    /* frame + 1: the next row of this block, or the first of the next block,
     * whose key is this block's line at 8 */
    const $m_pk_addr later = i == $BLOCK_LAST ? next : rec;
    $m_pk_addr chan = p->chan;
    uint16_t kp = 0, wp = p->ws, rp = (uint16_t)(p->rs + i * rowbits);
    uint16_t rq = i == $BLOCK_LAST ? p->rs : (uint16_t)(rp + rowbits);
$BOUNDS_LOCAL    uint16_t k, a = 0;
    for (k = 0; k < count; ++k, chan += 3) {
        const uint8_t info = $M_PK_BYTE(chan + 2);
        const uint16_t base = (uint16_t)($M_PK_BYTE(chan) | (uint16_t)$M_PK_BYTE(chan + 1) << 8);
        a = base;
        if (!(info & $CONSTANT)) {
            const uint16_t step = (info & $EXACT) ? 1u : p->step;
            const uint16_t km = $M_PK_MASK(info & $KEY_BITS);
            const uint16_t qa = (uint16_t)($m_pk_bits(rec, kp) & km);
            const uint16_t d = (uint16_t)(($m_pk_bits(next, kp) & km) - qa + 0x8000u);
            const uint8_t width = $m_pk_width(rec, wp);
            uint16_t v = $m_pk_line(qa, d, i);
            kp = (uint16_t)(kp + (info & $KEY_BITS));
            if (width) {
                v = (uint16_t)(v + $m_pk_residual(rec, rp, width));
                rp = (uint16_t)(rp + width);
            }
            a = (uint16_t)(base + (unsigned)v * step);$HOLD_A
            if (w) {
                const uint8_t later_width = $m_pk_width(later, wp);
                uint16_t e;
                uint8_t down;
                v = $m_pk_line(qa, d, (uint8_t)(i + 1u));
                if (later_width) {
                    v = (uint16_t)(v + $m_pk_residual(later, rq, later_width));
                    rq = (uint16_t)(rq + later_width);
                }
                v = (uint16_t)(base + (unsigned)v * step);$HOLD_V
                /* |b - a|, below 2^16, and whether b - a is negative */
                if (info & $TURN) {
                    e = (uint16_t)((v - a) & 4095u);
                    down = e >= 2048u;
                    if (down)
                        e = (uint16_t)(4096u - e);
                } else {
                    down = (uint16_t)(a ^ 0x8000u) > (uint16_t)(v ^ 0x8000u);
                    e = (uint16_t)(down ? a - v : v - a);
                }
                e = (uint16_t)(((unsigned long)e * w + 16384UL) >> 15);
                a = (uint16_t)(down ? a - e : a + e);
            }
            wp = (uint16_t)(wp + 4u);
        }
        if (out)
            out[k] = $M_PK_WRAP(a);
    }
    return a;
}

)";
  // The bounds every value is held within: in a module of servo tables only,
  // so that no other module pays for them.
  text = withNames(
      text, {{"$BOUNDS_FIELD",
              bounded ? "\n    $m_pk_addr bounds; /* each column's low and high value */" : ""},
             {"$HELD_FUNCTION", bounded ? R"(/* v held within the low and high values at `at`. */
static uint16_t $m_pk_held($m_pk_addr at, uint16_t v)
{
    const uint16_t low = $M_PK_WORD(at);
    const uint16_t high = $M_PK_WORD(at + 2u);
    return v < low ? low : v > high ? high : v;
}

)"
                                        : ""},
             {"$BOUNDS_LOCAL", bounded ? "    const $m_pk_addr bounds = p->bounds;\n" : ""},
             {"$HOLD_A", bounded ? "\n            a = $m_pk_held(bounds + 4u * k, a);" : ""},
             {"$HOLD_V", bounded ? "\n                v = $m_pk_held(bounds + 4u * k, v);" : ""}});
  // The format's constants, from the one place that defines them.
  const auto u = [](long v) { return std::to_string(v) + "u"; };
  // Four upper-case hex digits with the unsigned suffix: 4096 gives 0x1000u.
  const auto hex16 = [](long v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04lXu", v);
    return std::string(text);
  };
  // kShift below 15 leaves 0x8000 >> kShift at least 2, so $LINE_OFFSET is never 0.
  static_assert(packing::kShift < 15);
  // With kShift 3, the blocks of 8 the decoder's comments describe, $BLOCK_LAST is 7u and
  // $LINE_OFFSET 0x1000u: the 2^15 bias added to each key difference d, divided by 8, so
  // $m_pk_line can take it off once per frame of the block.
  text = withNames(text, {{"$BLOCK_SHIFT", std::to_string(packing::kShift)},
                          {"$BLOCK_LAST", u((1L << packing::kShift) - 1)},
                          {"$LINE_OFFSET", hex16(0x8000L >> packing::kShift)},
                          {"$CONSTANT", u(packing::kInfoConstant)},
                          {"$EXACT", u(packing::kInfoExact)},
                          {"$TURN", u(packing::kInfoTurn)},
                          {"$KEY_BITS", u(packing::kInfoKeyBits)},
                          {"$WIDTH16", u(packing::kWidthOf16)}});
  return named(module, text);
}

// Text goes to out in several calls, each filled with clip and module names first; a part's
// closing brace is carried over into the next piece.
void clip(const ModuleNames& module, const ClipNames& clip, const packing::Packed& packed,
          std::optional<long> frameTimeUs, bool poses, const TextSink& out,
          const std::optional<std::string>& bounds) {
  const std::string& m = module.name;
  const std::string& M = module.macro;
  const std::string& t = clip.table;
  const std::string addr = m + "_pk_addr";
  const std::string clipType = m + "_pk_clip";
  const long channels = static_cast<long>(packed.channels.size());
  const long parts = static_cast<long>(packed.parts.size());
  const long records = static_cast<long>(packed.records.size());
  // A summary ahead of the parts, with "part" or "parts" and "step" or "steps" chosen by the
  // count.
  std::string text = "\n/* " + t + " packed: " + str(packed.dataBytes()) + " bytes of data in " +
                     str(parts) + (parts == 1 ? " part" : " parts") + ", every value within " +
                     str(packed.maxError) + (packed.maxError == 1 ? " step" : " steps") +
                     " of the table. */\n";
  // Each part becomes its own array, named with its index from 0, which the record index refers
  // to.
  for (long p = 0; p < parts; ++p) {
    const auto& bytes = packed.parts[static_cast<std::size_t>(p)];
    text += "static const uint8_t " + t + "_pk" + str(p) + "[" +
            str(static_cast<long>(bytes.size())) + "]" + attribute(module) + " = {";
    // The declaration up to its opening brace, with any text still pending before it, is flushed
    // so the bytes follow it directly on the sink.
    out(named(module, withNames(text, {{"$t", t}})));
    text.clear();
    writeBytes(bytes, out);
    // The closing brace stays in text and goes out with the next piece: the next part's
    // declaration or the tables below.
    text += "\n};\n";
  }
  // Three bytes per channel in the order the decoder reads them, base low, base high, info; base
  // 0x1234 with keyBits 5 and no flags gives 0x34, 0x12, 5.
  std::vector<std::uint8_t> table;
  for (const packing::Channel& ch : packed.channels) {
    table.push_back(static_cast<std::uint8_t>(ch.base & 0xFF));
    table.push_back(static_cast<std::uint8_t>(ch.base >> 8));
    // The flag bits are ORed onto the key's bit count; the decoder separates them with $KEY_BITS.
    table.push_back(static_cast<std::uint8_t>(
        ch.keyBits | (ch.constant ? packing::kInfoConstant : 0u) |
        (ch.exact ? packing::kInfoExact : 0u) | (ch.turn ? packing::kInfoTurn : 0u)));
  }
  text += "/* Each channel: its base (low byte first) and its info: the key's bits, " +
          str(packing::kInfoConstant) + "\n * for one value all through, " +
          str(packing::kInfoExact) + " for a channel kept exact, " + str(packing::kInfoTurn) +
          " for a\n * rotation (sampled the short way round). */\n"
          "static const uint8_t " +
          t + "_pk_chan[" + str(channels * 3) + "]" + attribute(module) + " = {" + byteList(table) +
          "\n};\n";
  // One count per record: the bits of each frame's row of residuals there, which the decoder
  // multiplies by i to find frame i's row.
  text += "/* The bits of each row of each record. */\nstatic const uint16_t " + t + "_pk_rows[" +
          str(records) + "]" + attribute(module) + " = {";
  for (long j = 0; j < records; ++j)
    text += (j % 12 == 0 ? (j == 0 ? "\n    " : ",\n    ") : ", ") +
            str(packed.records[static_cast<std::size_t>(j)].rowBits);
  text += "\n};\n";
  // Where each record lies: an address, or (far) a part and an offset.
  text += byReading(module, [&](Reading r) {
    // Each record is stored as two words, part number and offset, and its address is made at run
    // time by the function below.
    if (r == Reading::far) {
      std::string s = "static const uint16_t " + t + "_pk_recs[" + str(2 * records) + "]" +
                      attribute(module) + " = {";
      for (long j = 0; j < records; ++j) {
        const packing::Record& rec = packed.records[static_cast<std::size_t>(j)];
        s += (j % 8 == 0 ? (j == 0 ? "\n    " : ",\n    ") : ", ") + str(rec.part) + ", " +
             str(rec.offset);
      }
      // The generated function reads record j's part at byte 4j and its offset at 4j + 2, both
      // through far reads.
      s += "\n};\nstatic " + addr + " " + t + "_pk_record(uint16_t j)\n{\n    " + addr +
           " part;\n    switch (" + M + "_PK_WORD(" + M + "_PK_ADDR(" + t +
           "_pk_recs) + 4u * (uint32_t)j)) {\n";
      // Part 0 is left to the default case, which also takes any part number without a case.
      for (long p = 1; p < parts; ++p)
        s += "    case " + str(p) + ":\n        part = " + M + "_PK_ADDR(" + t + "_pk" + str(p) +
             ");\n        break;\n";
      s += "    default:\n        part = " + M + "_PK_ADDR(" + t +
           "_pk0);\n        break;\n"
           "    }\n    return part + " +
           M + "_PK_WORD(" + M + "_PK_ADDR(" + t + "_pk_recs) + 4u * (uint32_t)j + 2u);\n}\n";
      return s;
    }
    // Near and memory index: one pointer per record, its part's address plus the offset, six a
    // line.
    std::string s = "static const uint8_t *const " + t + "_pk_recs[" + str(records) + "]" +
                    attribute(module) + " = {";
    for (long j = 0; j < records; ++j) {
      const packing::Record& rec = packed.records[static_cast<std::size_t>(j)];
      s += (j % 6 == 0 ? (j == 0 ? "\n    " : ",\n    ") : ", ") + t + "_pk" + str(rec.part) +
           " + " + str(rec.offset);
    }
    // With near reading the pointer itself lies in flash, so it is fetched with pgm_read_word
    // before the cast; in memory it is indexed directly.
    s += "\n};\nstatic " + addr + " " + t + "_pk_record(uint16_t j)\n{\n    return (" + addr + ")" +
         (r == Reading::near ? "pgm_read_word(&" + t + "_pk_recs[j])" : t + "_pk_recs[j]") +
         ";\n}\n";
    return s;
  });
  // What the decoder reads of the clip: a constant in flash (or memory),
  // copied where it is used; with far addresses, made where it is used.
  const auto fields = [&](const std::string& chan, const std::string& rows) {
    // Pairs in the order of the $m_pk_clip struct, since the constant version initialises it by
    // position; without a frame time, frame_time_us and k are 0.
    std::vector<std::pair<std::string, std::string>> all{
        {"chan", chan},
        {"record", t + "_pk_record"},
        {"rows", rows},
        {"step", str(packed.step) + "u"},
        {"ws", str(packed.widthStart()) + "u"},
        {"rs", str(packed.rowStart()) + "u"},
        {"channels", str(channels) + "u"},
        {"frames", str(packed.counts.frames) + "u"},
        {"frame_time_us", frameTimeUs ? str(*frameTimeUs) + "UL" : "0UL"},
        {"k", frameTimeUs ? std::to_string(playback::weightFactor(*frameTimeUs)) + "UL" : "0UL"},
    };
    // bounds comes last, matching the field the bounded decoder adds at the end of the struct.
    if (bounds) all.push_back({"bounds", M + "_PK_ADDR(" + *bounds + ")"});
    return all;
  };
  text += "\n/* What the decoder reads of " + t + ". */\n";
  text += byReading(module, [&](Reading r) {
    if (r == Reading::far) {
      std::string s = "static void " + t + "_pk_layout(" + clipType + " *p)\n{\n";
      for (const auto& [field, value] :
           fields(M + "_PK_ADDR(" + t + "_pk_chan)", M + "_PK_ADDR(" + t + "_pk_rows)"))
        s += "    p->" + field + " = " + value + ";\n";
      return s + "}\n";
    }
    // One constant struct for near and memory reading; rows is cast to the byte-pointer type
    // because its table holds uint16_t.
    std::string s = "static const " + clipType + " " + t + "_pk_desc" + attribute(module) + " = {";
    bool first = true;
    for (const auto& [field, value] :
         fields(t + "_pk_chan", "(" + addr + ")(const void *)" + t + "_pk_rows")) {
      // Values only, comma-joined, so their order alone places them in the struct.
      s += (first ? "" : ", ") + value;
      first = false;
    }
    // Near reading copies the descriptor out of flash with memcpy_P, memory by assignment; either
    // way the reader works on a local copy.
    s += "};\n#define " + t + "_pk_layout(p) " +
         (r == Reading::near ? "memcpy_P((p), &" + t + "_pk_desc, sizeof *(p))"
                             : "(*(p) = " + t + "_pk_desc)") +
         "\n";
    return s;
  });
  // Clips that aren't poses stop after data and layout. Otherwise $t_at passes segment * 6 +
  // channel + 1 as the count, because $m_pk_decode returns the last value it makes: segment 2,
  // channel 4 decodes channels 0 to 16 and returns channel 16.
  if (!poses) {
    out(named(module, withNames(text, {{"$t", t}})));
    return;
  }
  // clang-format off
  text += R"(
/* A value; a frame past the end reads the last, one before the first the
 * first; a segment or channel outside the table reads 0. */
int16_t $t_at(int segment, int frame, int channel)
{
    $m_pk_clip p;
    uint16_t v;
    $t_pk_layout(&p);
    if (segment < 0 || segment >= $T_SEGMENTS || channel < 0 || channel >= 6)
        return 0;
    if (frame < 0)
        frame = 0;
    if ((unsigned)frame >= p.frames)
        frame = (int)(p.frames - 1u);
    v = $m_pk_decode(&p, (uint16_t)frame,
                     (uint16_t)((uint16_t)segment * 6u + (uint16_t)channel + 1u), 0, 0);
    return $M_PK_WRAP(v);
}
)";
  // $t_frame clamps the frame to the last, then writes p.channels values in order through
  // &out[0][0].
  text += R"(
void $t_frame(int16_t (*out)[6], uint16_t frame)
{
    $m_pk_clip p;
    $t_pk_layout(&p);
    if (frame >= p.frames) /* past the end: the last frame */
        frame = (uint16_t)(p.frames - 1u);
    $m_pk_decode(&p, frame, p.channels, 0, &out[0][0]);
}
)";
  // Only with a frame time, since k and frame_time_us are 0 without one. With one frame f >= 0
  // always holds, so frame 0 is returned. The weight is r k >> 16: with T 20000 and k = 2^31 / T =
  // 107374, r 10000 gives 16383, about half of 32768.
  if (frameTimeUs)
    text += R"(
void $t_sample(int16_t (*out)[6], uint32_t t_us)
{
    $m_pk_clip p;
    uint32_t f;
    $t_pk_layout(&p);
    f = t_us / p.frame_time_us; /* the one division */
    if (f >= p.frames - 1u)
        $m_pk_decode(&p, (uint16_t)(p.frames - 1u), p.channels, 0, &out[0][0]);
    else /* the weight of frame f + 1 in 1/32768: r k >> 16, r / T rounded down */
        $m_pk_decode(&p, (uint16_t)f, p.channels,
                     (uint16_t)(((t_us - f * p.frame_time_us) * p.k) >> 16), &out[0][0]);
}
)";
  // clang-format on
  out(named(module, withNames(text, {{"$t", t}, {"$T", clip.macro}})));
}

std::string macros(const ClipNames& clip, long maxError) {
  return "/* Packed: every value within " + clip.macro +
         "_MAX_ERROR steps of the table\n * as bvafix converted it (0: exactly it). */\n#define " +
         clip.macro + "_MAX_ERROR " + str(maxError) + "\n";
}

// Declares only the table's _at function; the comment names the AT macro and _frame for readers.
std::string declarations(const ClipNames& clip) {
  return "/* The table is packed: read a value with " + clip.macro + "_AT, a frame with " +
         clip.table + "_frame. */\nint16_t " + clip.table +
         "_at(int segment, int frame, int channel);\n";
}

// Every identifier the decoder text can define, $m_pk_held included even when bounded is false, so
// the list is the same either way.
std::vector<std::string> moduleNames(const ModuleNames& module) {
  const std::string& m = module.name;
  const std::string& M = module.macro;
  std::vector<std::string> all;
  for (const char* suffix : {"_pk_addr", "_pk_clip", "_pk_mask", "_pk_bits", "_pk_residual",
                             "_pk_width", "_pk_line", "_pk_held", "_pk_decode"})
    all.push_back(m + suffix);
  for (const char* suffix :
       {"_PK_BYTE", "_PK_WORD", "_PK_ADDR", "_PK_MASK", "_PK_WIDTH", "_PK_WRAP"})
    all.push_back(M + suffix);
  return all;
}

// A clip's identifiers whichever reading is chosen: _pk_desc and _at are listed though the far
// version has no _pk_desc and _at exists only for poses, plus one array per part.
std::vector<std::string> clipNames(const ClipNames& clip, std::size_t parts) {
  const std::string& t = clip.table;
  const std::string& T = clip.macro;
  std::vector<std::string> all = {t + "_pk_chan",   t + "_pk_rows",   t + "_pk_recs",
                                  t + "_pk_record", t + "_pk_layout", t + "_pk_desc",
                                  t + "_at",        T + "_MAX_ERROR"};
  for (std::size_t p = 0; p < parts; ++p) all.push_back(t + "_pk" + std::to_string(p));
  return all;
}

}  // namespace bvafix::packed_text
