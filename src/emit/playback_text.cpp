/*
 * Writes C text for playing an unpacked table: a loop-length macro, the declarations and bodies of
 * the frame and sample functions built on the table's AT macro, a bank's dispatchers by clip
 * number, and the names these add. weightFactor gives the constant k that sample multiplies by in
 * place of a second division; the packed decoder text takes the same constant.
 */
#include "emit/playback_text.h"

namespace bvafix::playback {

std::string loopMacro(const std::string& macro, long frames, long us) {
  // The product is made in 64 bits so it can't overflow before the check; 1000 frames of 20000 us
  // gives 20000000.
  const auto loop = static_cast<std::uint64_t>(frames) * static_cast<std::uint64_t>(us);
  // Above 2^32 - 1 the macro is left out, with a comment saying so, rather than written truncated.
  if (loop > 0xFFFFFFFFu)
    return "/* One pass of the clip is longer than a uint32_t of microseconds: " + macro +
           "_LOOP_US is not defined. */\n";
  return "/* One pass of the clip in a loop, the last frame held for a frame time:\n * " + macro +
         "_LOOP_US, never 0, so t % " + macro + "_LOOP_US is always safe. */\n#define " + macro +
         "_LOOP_US " + std::to_string(loop) + "UL\n";
}

std::string declarations(const std::string& table, const std::string& macro,
                         std::optional<long> frameTimeUs) {
  std::string text = "/* Every segment's six values of one frame: out[s][c] == " + macro +
                     "_AT(s, frame, c). */\nvoid " + table +
                     "_frame(int16_t (*out)[6], uint16_t frame);\n";
  // Without a frame time only the frame function is declared.
  if (!frameTimeUs) return text;
  return text +
         "/* The pose t_us microseconds after the first frame, moved linearly toward\n"
         " * the next frame (rotations the short way round); at or past the last\n"
         " * frame's time, the last frame. */\nvoid " +
         table + "_sample(int16_t (*out)[6], uint32_t t_us);\n";
}

std::string functions(const std::string& table, const std::string& macro, long frames,
                      std::optional<long> frameTimeUs) {
  std::string text =
      "\nvoid " + table +
      "_frame(int16_t (*out)[6], uint16_t frame)\n{\n    int s, c;\n"
      "    if (frame >= " +
      macro + "_FRAMES) /* past the end: the last frame */\n        frame = (uint16_t)(" + macro +
      "_FRAMES - 1);\n"
      "    for (s = 0; s < " +
      macro +
      "_SEGMENTS; ++s)\n        for (c = 0; c < 6; ++c)\n"
      "            out[s][c] = (int16_t)" +
      macro + "_AT(s, (int)frame, c);\n}\n";
  if (!frameTimeUs) return text;
  // With one frame or none there is no next frame to move toward, so sample returns frame 0 at
  // every time.
  if (frames <= 1)
    return text + "\nvoid " + table +
           "_sample(int16_t (*out)[6], uint32_t t_us)\n{\n    (void)t_us; /* one frame, at "
           "every time */\n    " +
           table + "_frame(out, 0);\n}\n";
  // Written as an unsigned long literal, so the device multiplies rather than dividing a second
  // time.
  const std::string k = std::to_string(weightFactor(*frameTimeUs)) + "UL";
  // Columns 3 to 5 are rotations. For 16-bit values d lies within 65535 of 0, so d + 65536 is
  // positive before the modulo: a 4000, b 100 gives d -3900, u 196, and the value moves forward
  // 196 across the wrap. m rounds halves up: d 3, w 16384 gives 2.
  return text +
         "\n/* A value of 16 bits from any long, wrapped as the table's are. */\nstatic int16_t " +
         table +
         "_wrap(long v)\n{\n    unsigned long u = (unsigned long)v & 0xFFFFUL;\n"
         "    return u <= 0x7FFFUL ? (int16_t)u : (int16_t)(-(long)(0xFFFFUL - u) - 1);\n}\n\n"
         "void " +
         table +
         "_sample(int16_t (*out)[6], uint32_t t_us)\n{\n"
         "    const uint32_t f = t_us / " +
         macro +
         "_FRAME_TIME_US;\n"
         "    unsigned int w;\n    int s, c;\n"
         "    if (f >= (uint32_t)(" +
         macro + "_FRAMES - 1)) {\n        " + table + "_frame(out, (uint16_t)(" + macro +
         "_FRAMES - 1));\n        return;\n    }\n"
         "    /* The weight of frame f + 1 in 1/32768: r / T rounded down, r K >> 16\n"
         "     * with K = 2^31 / T, so no second division. */\n"
         "    w = (unsigned int)(((unsigned long)(t_us - f * " +
         macro + "_FRAME_TIME_US) * " + k +
         ") >> 16);\n"
         "    for (s = 0; s < " +
         macro +
         "_SEGMENTS; ++s) {\n        for (c = 0; c < 6; ++c) {\n"
         "            const long a = " +
         macro + "_AT(s, (int)f, c);\n            const long b = " + macro +
         "_AT(s, (int)(f + 1), c);\n"
         "            long d = b - a;\n            unsigned long m;\n"
         "            if (c >= 3) {\n"
         "                /* The short way round a turn of 4096. */\n"
         "                const unsigned long u = (unsigned long)(d + 65536L) % 4096UL;\n"
         "                d = u >= 2048UL ? (long)u - 4096L : (long)u;\n            }\n"
         "            /* |d| and w fit 16 bits: one 16 x 16 bit product. */\n"
         "            m = ((unsigned long)(unsigned int)(d < 0 ? -d : d) * (unsigned long)w +\n"
         "                 16384UL) >> 15;\n"
         "            out[s][c] = " +
         table + "_wrap(d < 0 ? a - (long)m : a + (long)m);\n        }\n    }\n}\n";
}

// The sample dispatcher is declared only when timed.
std::string bankDeclarations(const std::string& bank, bool timed) {
  std::string text =
      "/* One frame, or the pose at a time, of clip `clip`: as each clip's own. */\n"
      "void " +
      bank + "_frame(int16_t (*out)[6], int clip, uint16_t frame);\n";
  if (timed) text += "void " + bank + "_sample(int16_t (*out)[6], int clip, uint32_t t_us);\n";
  return text;
}

std::string bankFunctions(const std::string& bank, const std::vector<std::string>& clipTables,
                          bool timed) {
  // Each clip gets a case by its index in clipTables; any other number falls to default and leaves
  // out untouched.
  const auto dispatch = [&](const std::string& what, const std::string& args,
                            const std::string& call) {
    std::string text = "\nvoid " + bank + "_" + what + "(int16_t (*out)[6], int clip, " + args +
                       ")\n{\n    switch (clip) {\n";
    for (std::size_t k = 0; k < clipTables.size(); ++k)
      text += "    case " + std::to_string(k) + ":\n        " + clipTables[k] + "_" + what +
              "(out, " + call + ");\n        break;\n";
    return text + "    default:\n        break;\n    }\n}\n";
  };
  std::string text = dispatch("frame", "uint16_t frame", "frame");
  if (timed) text += dispatch("sample", "uint32_t t_us", "t_us");
  return text;
}

// Every name the playback text can add, listed whether or not the sample, wrap or loop pieces are
// emitted.
std::vector<std::string> names(const std::string& table, const std::string& macro) {
  return {table + "_frame", table + "_sample", table + "_wrap", macro + "_DURATION_US",
          macro + "_LOOP_US"};
}

}  // namespace bvafix::playback
