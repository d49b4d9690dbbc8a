#include "emit/packed_text.h"

#include "emit/playback_text.h"
#include "table/layout.h"

namespace bvafix::packed_text {

namespace {

std::string str(long v) {
  return std::to_string(v);
}

// Bytes as C initialisers, twenty a line.
std::string byteList(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    text += k % 20 == 0 ? (k == 0 ? "\n    " : ",\n    ") : ", ";
    text += std::to_string(bytes[k]);
  }
  return text;
}

// The module's flash attribute, or nothing.
std::string attribute(const ModuleNames& module) {
  return module.progmem ? " " + module.macro + "_PROGMEM" : "";
}

// The three ways of reading: far flash, near flash, memory.
enum class Reading { far, near, memory };

// `text` with each reading's version, under the conditions that pick it.
template <typename Make>
std::string byReading(const ModuleNames& module, Make make) {
  if (!module.progmem) return make(Reading::memory);
  return "#if defined(__AVR__) && defined(__AVR_HAVE_ELPM__)\n" + make(Reading::far) +
         "#elif defined(__AVR__)\n" + make(Reading::near) + "#else\n" + make(Reading::memory) +
         "#endif\n";
}

}  // namespace

std::string decoder(const ModuleNames& module) {
  const std::string& m = module.name;
  const std::string& M = module.macro;
  const std::string addr = m + "_pk_addr";
  const std::string byte = M + "_PK_BYTE";
  const std::string word = M + "_PK_WORD";
  const std::string cursor = m + "_pk_cursor";
  const std::string clipType = m + "_pk_clip";
  std::string text =
      "\n/* The decoder of the packed clips. A clip's channel is one value, or keys\n"
      " * every block of 8 frames joined by straight lines, each frame's distance\n"
      " * from its line stored in the bits its block needs. Record j of a clip\n"
      " * holds, from the lowest bit of each byte up: every packed channel's key at\n"
      " * frame 8 j; from the next byte a 4-bit width of each (15 stands for 16);\n"
      " * then each frame's row of residuals in those widths, two's complement.\n"
      " * A value, in 16 bits that wrap as the table's values do:\n"
      " *   key = base + bits * step, line = a + floor((b - a) i / 8),\n"
      " *   value = line + residual * step\n"
      " * with a and b the keys of the block and the next, i the frame in the block,\n"
      " * step 2 * max error + 1 (1 for a channel kept exact). */\n";
  text += byReading(module, [&](Reading r) {
    switch (r) {
      case Reading::far:
        return "typedef uint32_t " + addr + ";\n#define " + byte +
               "(a) pgm_read_byte_far(a)\n#define " + word + "(a) pgm_read_word_far(a)\n#define " +
               M + "_PK_ADDR(x) (__extension__ pgm_get_far_address(x))\n";
      case Reading::near:
        return "typedef const uint8_t *" + addr + ";\n#define " + byte +
               "(a) pgm_read_byte(a)\n#define " + word + "(a) pgm_read_word(a)\n#define " + M +
               "_PK_ADDR(x) ((" + addr + ")(x))\n";
      case Reading::memory:
        break;
    }
    return "typedef const uint8_t *" + addr + ";\n#define " + byte + "(a) (*(a))\n#define " + word +
           "(a) (*(const uint16_t *)(const void *)(a))\n#define " + M + "_PK_ADDR(x) ((" + addr +
           ")(const void *)(x))\n";
  });
  text +=
      "\n/* What the decoder reads of a clip: where its channel table, records and\n"
      " * row widths are, and its constants. */\n"
      "typedef struct {\n"
      "    " +
      addr +
      " chan;                    /* base (2 bytes, low first), info */\n"
      "    " +
      addr +
      " (*record)(uint16_t j);   /* where record j begins */\n"
      "    " +
      addr +
      " rows;                    /* the bits of a row of each record */\n"
      "    uint16_t step, ws, rs;        /* the step; where widths and rows begin */\n"
      "    uint16_t channels, frames;\n"
      "    uint32_t frame_time_us, k;    /* k = 2^31 / frame_time_us */\n"
      "} " +
      clipType +
      ";\n"
      "\n/* Where one frame's values lie, as its channels are read in order. */\n"
      "typedef struct {\n"
      "    " +
      addr +
      " chan;      /* the next channel's base and info */\n"
      "    " +
      addr +
      " rec, next; /* the records of the frame's block and the next */\n"
      "    uint16_t kp, wp, rp;   /* the bits of the next key, width and residual */\n"
      "    uint16_t step;\n"
      "    uint8_t i;             /* the frame in its block */\n"
      "} " +
      cursor +
      ";\n"
      "\n/* The low n bits set, n from 0 to 16. */\n"
      "static const uint16_t " +
      m + "_pk_mask[17]" + attribute(module) +
      " = {\n"
      "    0x0000u, 0x0001u, 0x0003u, 0x0007u, 0x000Fu, 0x001Fu, 0x003Fu, 0x007Fu, 0x00FFu,\n"
      "    0x01FFu, 0x03FFu, 0x07FFu, 0x0FFFu, 0x1FFFu, 0x3FFFu, 0x7FFFu, 0xFFFFu};\n"
      "#define " +
      M + "_PK_MASK(n) " + word + "(" + M + "_PK_ADDR(" + m +
      "_pk_mask) + 2u * (n))\n"
      "\n/* The bits of `mask` (16 at most) at bit `bit` from a: the three bytes\n"
      " * that hold them, moved down by bit % 8. */\n"
      "static uint16_t " +
      m + "_pk_bits(" + addr +
      " a, uint16_t bit, uint16_t mask)\n"
      "{\n"
      "    unsigned long x;\n"
      "    a += bit >> 3;\n"
      "    x = (unsigned long)" +
      byte + "(a) | (unsigned long)" + byte +
      "(a + 1) << 8 |\n"
      "        (unsigned long)" +
      byte +
      "(a + 2) << 16;\n"
      "    return (uint16_t)((uint16_t)(x >> (bit & 7u)) & mask);\n"
      "}\n"
      "\n/* A value of 16 bits as the signed number it stands for. */\n"
      "static int16_t " +
      m +
      "_pk_wrap(uint16_t u)\n"
      "{\n"
      "    return u <= 0x7FFFu ? (int16_t)u : (int16_t)(-(int)(0xFFFFu - u) - 1);\n"
      "}\n"
      "\n/* The width of the next packed channel at the cursor, which moves past it. */\n"
      "static uint8_t " +
      m + "_pk_width(" + cursor +
      " *c)\n"
      "{\n"
      "    uint8_t w = " +
      byte +
      "(c->rec + (c->wp >> 3));\n"
      "    if (c->wp & 4u)\n"
      "        w = (uint8_t)(w >> 4);\n"
      "    c->wp = (uint16_t)(c->wp + 4u);\n"
      "    w = (uint8_t)(w & 15u);\n"
      "    return w == 15u ? (uint8_t)16u : w;\n"
      "}\n"
      "\n/* The base and info of the channel at `chan`. */\n"
      "#define " +
      M + "_PK_BASE(chan) ((uint16_t)(" + byte + "(chan) | (uint16_t)" + byte +
      "((chan) + 1) << 8))\n"
      "#define " +
      M + "_PK_INFO(chan) ((uint8_t)" + byte +
      "((chan) + 2))\n"
      "#define " +
      M +
      "_PK_CONSTANT 32u\n"
      "\n/* The value at the cursor of its channel, which it moves past: in steps,\n"
      " * the line a + floor((b - a) i / 8) plus the residual, b - a signed (from\n"
      " * b - a + 2^15, not negative: (d / 8) i + (d % 8) i / 8 - 2^12 i). */\n"
      "static uint16_t " +
      m + "_pk_next(" + cursor +
      " *c)\n"
      "{\n"
      "    const uint8_t info = " +
      M +
      "_PK_INFO(c->chan);\n"
      "    const uint16_t base = " +
      M +
      "_PK_BASE(c->chan);\n"
      "    const uint8_t kw = (uint8_t)(info & 31u);\n"
      "    uint8_t w;\n"
      "    uint16_t mask, a, d, r = 0;\n"
      "    c->chan += 3;\n"
      "    if (info & " +
      M +
      "_PK_CONSTANT)\n"
      "        return base;\n"
      "    w = " +
      m +
      "_pk_width(c);\n"
      "    mask = " +
      M +
      "_PK_MASK(kw);\n"
      "    a = " +
      m +
      "_pk_bits(c->rec, c->kp, mask);\n"
      "    d = (uint16_t)(" +
      m +
      "_pk_bits(c->next, c->kp, mask) - a + 0x8000u);\n"
      "    c->kp = (uint16_t)(c->kp + kw);\n"
      "    if (w) {\n"
      "        /* two's complement in w bits */\n"
      "        mask = " +
      M +
      "_PK_MASK(w);\n"
      "        r = " +
      m +
      "_pk_bits(c->rec, c->rp, mask);\n"
      "        c->rp = (uint16_t)(c->rp + w);\n"
      "        if (r & ((mask >> 1) + 1u))\n"
      "            r = (uint16_t)(r - mask - 1u);\n"
      "    }\n"
      "    a = (uint16_t)(a + (unsigned)(d >> 3) * c->i + (((d & 7u) * c->i) >> 3) - 0x1000u * "
      "c->i +\n"
      "                   r);\n"
      "    return (uint16_t)(base + ((info & 64u) ? a : (unsigned)a * c->step));\n"
      "}\n"
      "\n/* A cursor at the first channel of frame `frame` of clip p. */\n"
      "static void " +
      m + "_pk_seek(" + cursor + " *c, const " + clipType +
      " *p, uint16_t frame)\n"
      "{\n"
      "    const uint16_t j = (uint16_t)(frame >> 3);\n"
      "    c->chan = p->chan;\n"
      "    c->rec = p->record(j);\n"
      "    c->next = p->record((uint16_t)(j + 1u));\n"
      "    c->i = (uint8_t)(frame & 7u);\n"
      "    c->step = p->step;\n"
      "    c->kp = 0;\n"
      "    c->wp = p->ws;\n"
      "    c->rp = (uint16_t)(p->rs + c->i * " +
      word +
      "(p->rows + 2u * j));\n"
      "}\n"
      "\n/* Every channel of frame c, or (d not 0) moved toward frame d's by w / 32768\n"
      " * of the way: a + round((b - a) w / 32768), a half away from zero, b - a of a\n"
      " * rotation taken the short way round a turn of 4096, wrapped in 16 bits. */\n"
      "static void " +
      m + "_pk_play(" + cursor + " *c, " + cursor +
      " *d, uint16_t channels, uint16_t w,\n"
      "                      int16_t *out)\n"
      "{\n"
      "    uint16_t k;\n"
      "    uint8_t channel = 0;\n"
      "    for (k = 0; k < channels; ++k) {\n"
      "        uint16_t a = " +
      m +
      "_pk_next(c);\n"
      "        if (d) {\n"
      "            const uint16_t b = " +
      m +
      "_pk_next(d);\n"
      "            /* |b - a|, below 2^16, and whether b - a is negative */\n"
      "            uint16_t e;\n"
      "            uint8_t down;\n"
      "            if (channel >= 3) {\n"
      "                e = (uint16_t)((b - a) & 4095u);\n"
      "                down = e >= 2048u;\n"
      "                if (down)\n"
      "                    e = (uint16_t)(4096u - e);\n"
      "            } else {\n"
      "                down = (uint16_t)(a ^ 0x8000u) > (uint16_t)(b ^ 0x8000u);\n"
      "                e = (uint16_t)(down ? a - b : b - a);\n"
      "            }\n"
      "            e = (uint16_t)(((unsigned long)e * w + 16384UL) >> 15);\n"
      "            a = (uint16_t)(down ? a - e : a + e);\n"
      "            if (++channel == 6)\n"
      "                channel = 0;\n"
      "        }\n"
      "        out[k] = " +
      m +
      "_pk_wrap(a);\n"
      "    }\n"
      "}\n"
      "\n/* One frame of clip p. */\n"
      "static void " +
      m + "_pk_frame(const " + clipType +
      " *p, int16_t *out, uint16_t frame)\n"
      "{\n"
      "    " +
      cursor +
      " c;\n"
      "    " +
      m +
      "_pk_seek(&c, p, frame);\n"
      "    " +
      m +
      "_pk_play(&c, 0, p->channels, 0, out);\n"
      "}\n"
      "\n/* The pose of clip p t microseconds after its first frame: one division. */\n"
      "static void " +
      m + "_pk_sample(const " + clipType +
      " *p, int16_t *out, uint32_t t)\n"
      "{\n"
      "    const uint32_t f = t / p->frame_time_us;\n"
      "    " +
      cursor +
      " c, d;\n"
      "    if (f + 1u >= p->frames) {\n"
      "        " +
      m +
      "_pk_frame(p, out, (uint16_t)(p->frames - 1u));\n"
      "        return;\n"
      "    }\n"
      "    " +
      m +
      "_pk_seek(&c, p, (uint16_t)f);\n"
      "    " +
      m +
      "_pk_seek(&d, p, (uint16_t)(f + 1u));\n"
      "    /* The weight of frame f + 1 in 1/32768: r k >> 16, r / T rounded down. */\n"
      "    " +
      m +
      "_pk_play(&c, &d, p->channels,\n"
      "                  (uint16_t)(((t - f * p->frame_time_us) * p->k) >> 16), out);\n"
      "}\n"
      "\n/* Channel `target` (segment * 6 + channel) of frame `frame` of clip p. */\n"
      "static int16_t " +
      m + "_pk_value(const " + clipType +
      " *p, uint16_t frame, uint16_t target)\n"
      "{\n"
      "    " +
      cursor +
      " c;\n"
      "    " +
      m +
      "_pk_seek(&c, p, frame);\n"
      "    for (; target; --target, c.chan += 3) {\n"
      "        const uint8_t info = " +
      M +
      "_PK_INFO(c.chan);\n"
      "        if (!(info & " +
      M +
      "_PK_CONSTANT)) {\n"
      "            c.rp = (uint16_t)(c.rp + " +
      m +
      "_pk_width(&c));\n"
      "            c.kp = (uint16_t)(c.kp + (info & 31u));\n"
      "        }\n"
      "    }\n"
      "    return " +
      m + "_pk_wrap(" + m +
      "_pk_next(&c));\n"
      "}\n"
      "";
  return text;
}

std::string clip(const ModuleNames& module, const ClipNames& clip, const packing::Packed& packed,
                 std::optional<long> frameTimeUs) {
  const std::string& m = module.name;
  const std::string& M = module.macro;
  const std::string& t = clip.table;
  const std::string addr = m + "_pk_addr";
  const std::string clipType = m + "_pk_clip";
  const long channels = static_cast<long>(packed.channels.size());
  const long parts = static_cast<long>(packed.parts.size());
  const long records = static_cast<long>(packed.records.size());
  std::string text = "\n/* " + t + " packed: " + str(packed.dataBytes()) + " bytes of data in " +
                     str(parts) + (parts == 1 ? " part" : " parts") + ", every value within " +
                     str(packed.maxError) + (packed.maxError == 1 ? " step" : " steps") +
                     " of the table. */\n";
  for (long p = 0; p < parts; ++p) {
    const auto& bytes = packed.parts[static_cast<std::size_t>(p)];
    text += "static const uint8_t " + t + "_pk" + str(p) + "[" +
            str(static_cast<long>(bytes.size())) + "]" + attribute(module) + " = {" +
            byteList(bytes) + "\n};\n";
  }
  std::vector<std::uint8_t> table;
  for (const packing::Channel& ch : packed.channels) {
    table.push_back(static_cast<std::uint8_t>(ch.base & 0xFF));
    table.push_back(static_cast<std::uint8_t>(ch.base >> 8));
    table.push_back(
        static_cast<std::uint8_t>(ch.keyBits | (ch.constant ? 32 : 0) | (ch.exact ? 64 : 0)));
  }
  text +=
      "/* Each channel: its base (low byte first) and its info: the key's bits, 32\n"
      " * for one value all through, 64 for a channel kept exact. */\n"
      "static const uint8_t " +
      t + "_pk_chan[" + str(channels * 3) + "]" + attribute(module) + " = {" + byteList(table) +
      "\n};\n";
  text += "/* The bits of each row of each record. */\nstatic const uint16_t " + t + "_pk_rows[" +
          str(records) + "]" + attribute(module) + " = {";
  for (long j = 0; j < records; ++j)
    text += (j % 12 == 0 ? (j == 0 ? "\n    " : ",\n    ") : ", ") +
            str(packed.records[static_cast<std::size_t>(j)].rowBits);
  text += "\n};\n";
  // Where each record lies: an address, or (far) a part and an offset.
  text += byReading(module, [&](Reading r) {
    if (r == Reading::far) {
      std::string s = "static const uint16_t " + t + "_pk_recs[" + str(2 * records) + "]" +
                      attribute(module) + " = {";
      for (long j = 0; j < records; ++j) {
        const packing::Record& rec = packed.records[static_cast<std::size_t>(j)];
        s += (j % 8 == 0 ? (j == 0 ? "\n    " : ",\n    ") : ", ") + str(rec.part) + ", " +
             str(rec.offset);
      }
      s += "\n};\nstatic " + addr + " " + t + "_pk_record(uint16_t j)\n{\n    " + addr +
           " part;\n    switch (" + M + "_PK_WORD(" + M + "_PK_ADDR(" + t +
           "_pk_recs) + 4u * (uint32_t)j)) {\n";
      for (long p = 1; p < parts; ++p)
        s += "    case " + str(p) + ":\n        part = " + M + "_PK_ADDR(" + t + "_pk" + str(p) +
             ");\n        break;\n";
      s += "    default:\n        part = " + M + "_PK_ADDR(" + t +
           "_pk0);\n        break;\n"
           "    }\n    return part + " +
           M + "_PK_WORD(" + M + "_PK_ADDR(" + t + "_pk_recs) + 4u * (uint32_t)j + 2u);\n}\n";
      return s;
    }
    std::string s = "static const uint8_t *const " + t + "_pk_recs[" + str(records) + "]" +
                    attribute(module) + " = {";
    for (long j = 0; j < records; ++j) {
      const packing::Record& rec = packed.records[static_cast<std::size_t>(j)];
      s += (j % 6 == 0 ? (j == 0 ? "\n    " : ",\n    ") : ", ") + t + "_pk" + str(rec.part) +
           " + " + str(rec.offset);
    }
    s += "\n};\nstatic " + addr + " " + t + "_pk_record(uint16_t j)\n{\n    return (" + addr + ")" +
         (r == Reading::near ? "pgm_read_word(&" + t + "_pk_recs[j])" : t + "_pk_recs[j]") +
         ";\n}\n";
    return s;
  });
  const std::string us = frameTimeUs ? str(*frameTimeUs) + "UL" : "0UL";
  const std::string k =
      frameTimeUs ? std::to_string(playback::weightFactor(*frameTimeUs)) + "UL" : "0UL";
  // What the decoder reads of the clip: a constant in flash (or memory),
  // copied where it is used; with far addresses, made where it is used.
  const auto fields = [&](const std::string& chan, const std::string& rows) {
    return std::vector<std::pair<std::string, std::string>>{
        {"chan", chan},
        {"record", t + "_pk_record"},
        {"rows", rows},
        {"step", str(packed.step) + "u"},
        {"ws", str(packed.widthStart()) + "u"},
        {"rs", str(packed.rowStart()) + "u"},
        {"channels", str(channels) + "u"},
        {"frames", str(packed.counts.frames) + "u"},
        {"frame_time_us", frameTimeUs ? str(*frameTimeUs) + "UL" : "0UL"},
        {"k", frameTimeUs ? std::to_string(playback::weightFactor(*frameTimeUs)) + "UL" : "0UL"}};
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
    std::string s = "static const " + clipType + " " + t + "_pk_desc" + attribute(module) + " = {";
    bool first = true;
    for (const auto& [field, value] :
         fields(t + "_pk_chan", "(" + addr + ")(const void *)" + t + "_pk_rows")) {
      s += (first ? "" : ", ") + value;
      first = false;
    }
    s += "};\n#define " + t + "_pk_layout(p) " +
         (r == Reading::near ? "memcpy_P((p), &" + t + "_pk_desc, sizeof *(p))"
                             : "(*(p) = " + t + "_pk_desc)") +
         "\n";
    return s;
  });
  text += "\nint16_t " + t +
          "_at(int segment, int frame, int channel)\n"
          "{\n"
          "    " +
          clipType +
          " p;\n"
          "    " +
          t +
          "_pk_layout(&p);\n"
          "    return " +
          m +
          "_pk_value(&p, (uint16_t)frame,\n"
          "                        (uint16_t)((uint16_t)segment * 6u + (uint16_t)channel));\n"
          "}\n"
          "\nvoid " +
          t +
          "_frame(int16_t (*out)[6], uint16_t frame)\n"
          "{\n"
          "    " +
          clipType +
          " p;\n"
          "    " +
          t +
          "_pk_layout(&p);\n"
          "    " +
          m +
          "_pk_frame(&p, &out[0][0], frame);\n"
          "}\n";
  if (!frameTimeUs) return text;
  return text + "\nvoid " + t +
         "_sample(int16_t (*out)[6], uint32_t t_us)\n"
         "{\n"
         "    " +
         clipType +
         " p;\n"
         "    " +
         t +
         "_pk_layout(&p);\n"
         "    " +
         m +
         "_pk_sample(&p, &out[0][0], t_us);\n"
         "}\n";
}

std::string macros(const ClipNames& clip, long maxError) {
  return "/* Packed: every value within " + clip.macro +
         "_MAX_ERROR steps of the table\n * as bvafix converted it (0: exactly it). */\n#define " +
         clip.macro + "_MAX_ERROR " + str(maxError) + "\n";
}

std::string declarations(const ClipNames& clip) {
  return "/* The table is packed: read a value with " + clip.macro + "_AT, a frame with " +
         clip.table + "_frame. */\nint16_t " + clip.table +
         "_at(int segment, int frame, int channel);\n";
}

std::vector<std::string> moduleNames(const ModuleNames& module) {
  const std::string& m = module.name;
  const std::string& M = module.macro;
  std::vector<std::string> all;
  for (const char* suffix :
       {"_pk_addr", "_pk_clip", "_pk_cursor", "_pk_mask", "_pk_bits", "_pk_wrap", "_pk_width",
        "_pk_next", "_pk_seek", "_pk_play", "_pk_frame", "_pk_sample", "_pk_value"})
    all.push_back(m + suffix);
  for (const char* suffix :
       {"_PK_BYTE", "_PK_WORD", "_PK_ADDR", "_PK_MASK", "_PK_BASE", "_PK_INFO", "_PK_CONSTANT"})
    all.push_back(M + suffix);
  return all;
}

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
