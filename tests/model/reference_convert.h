// The whole conversion written the plainest way: all pieces in memory, the C
// library's strtod and printf for the numbers. Slow and simple, it is the
// model that the streaming program must match byte for byte.
#pragma once

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "reference_reader.h"

namespace bvafix::testing {

struct Outcome {
  std::string console;  // standard output
  std::string errors;   // standard error
  std::string motion;   // motion.h
  std::string check;    // mydat.c
  int status = 0;
};

// Standard error without the lines that begin "bvafix: " (warnings, reasons
// and places), which the model does not write.
inline std::string withoutNotes(const std::string& errors) {
  std::string kept;
  std::size_t start = 0;
  while (start < errors.size()) {
    std::size_t end = errors.find('\n', start);
    end = end == std::string::npos ? errors.size() : end + 1;
    if (errors.compare(start, 8, "bvafix: ") != 0) kept += errors.substr(start, end - start);
    start = end;
  }
  return kept;
}

inline std::string printed(const char* format, auto... args) {
  char text[512];
  const int n = std::snprintf(text, sizeof text, format, args...);
  return std::string(text, static_cast<std::size_t>(n));
}

// The first run of digits, '.' and '-' at or after `from`; `from` moves past it.
inline std::string referenceToken(const std::string& line, std::size_t& from) {
  const auto isNumber = [](char c) { return (c >= '0' && c <= '9') || c == '.' || c == '-'; };
  std::string token;
  std::size_t i = from;
  while (i < line.size() && !isNumber(line[i])) ++i;
  while (i < line.size() && isNumber(line[i])) token += line[i++];
  if (i > from) from = i;
  return token;
}

inline Outcome referenceConvert(const std::string& bytes, const std::string& path) {
  const std::vector<std::string> lines = referencePieces(bytes);
  Outcome out;
  std::int16_t segments = 0;
  std::int16_t frames = 0;
  bool first = true;
  for (std::size_t i = 0; i < lines.size();) {
    const std::string& line = lines[i++];
    if (line.compare(0, 5, "Segme") != 0) continue;
    ++segments;
    if (!first) continue;
    first = false;
    std::string token;
    if (i < lines.size()) {
      std::size_t from = 7;
      token = referenceToken(lines[i++], from);
    }
    out.console += "tmp1 " + token + "\n";
    // strtol's digits, kept modulo 65536.
    std::size_t k = token.size() > 0 && token[0] == '-' ? 1 : 0;
    unsigned value = 0;
    for (; k < token.size() && token[k] >= '0' && token[k] <= '9'; ++k)
      value = (value * 10 + static_cast<unsigned>(token[k] - '0')) % 65536;
    if (token.size() > 0 && token[0] == '-') value = (65536 - value) % 65536;
    frames = static_cast<std::int16_t>(value);
    out.console += printed("totalFrames %d\n", frames);
  }
  out.motion = printed("#define TOTAL_SEGMENTS %d\n#define TOTAL_FRAMES %d\n\n", segments, frames);

  const float scales[6] = {60.0f,
                           60.0f,
                           60.0f,
                           11.37777805328369140625f,
                           11.37777805328369140625f,
                           11.37777805328369140625f};
  std::size_t next = 0;
  const auto unexpectedEnd = [&] {
    out.console += "ERROR: unexpected end of " + path + "\n";
    out.status = 1;
    return out;
  };
  for (std::int16_t s = 0; s < segments; ++s) {
    out.motion +=
        s == 0 ? printed("int motionData[%d][%d][6] = {{\n", segments, frames) : "},\n{\n";
    if (lines.size() - next < 5) return unexpectedEnd();
    next += 5;
    for (std::int16_t f = 0; f < frames; ++f) {
      if (next == lines.size()) return unexpectedEnd();
      const std::string& line = lines[next++];
      std::int16_t v[6];
      std::size_t from = 0;
      for (int c = 0; c < 6; ++c) {
        const std::string token = referenceToken(line, from);
        errno = 0;
        const double d = std::strtod(token.c_str(), nullptr);
        // Anything beyond 1e30 is far past 2^63 after scaling, whatever the
        // rounding; below it the float conversion is defined.
        const bool huge = (errno == ERANGE && std::isinf(d)) || std::fabs(d) > 1e30;
        const double product =
            huge ? INFINITY : static_cast<double>(static_cast<float>(d)) * scales[c];
        if (!(std::fabs(product) < 9223372036854775808.0)) {
          out.errors = "Floating point error: Overflow.\nAbnormal program termination\n";
          out.status = 3;
          return out;
        }
        v[c] = static_cast<std::int16_t>(static_cast<long long>(product));
      }
      out.motion += printed("{%d,\t%d,\t%d,\t%d,\t%d,\t%d},\n", v[0], v[1], v[2], v[3], v[4], v[5]);
      if (s == segments - 1 && f == frames - 1) out.motion += "}};\n";
      out.check += printed("{%f  %f  %f  %f  %f  %f},\n", v[0] / 60.0, v[1] / 60.0, v[2] / 60.0,
                           v[3] * 0.087890625, v[4] * 0.087890625, v[5] * 0.087890625);
    }
    if (s == segments - 1 && frames <= 0) out.motion += "}};\n";
  }
  out.console += printed("segs %d frames %d", segments, frames) + "Done\n";
  return out;
}

}  // namespace bvafix::testing
