// The whole conversion written the plainest way: all pieces in memory, the C
// library's strtod and printf for the numbers. Slow and simple, it is the
// model that the streaming program must match byte for byte.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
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

// How a capture is fitted: --round, --fps and --segments.
struct ModelOptions {
  bool round = false;
  std::optional<double> fps;
  std::optional<std::vector<std::string>> segments;
};

// A segment's name: after the first ':' of its header line, without the
// blanks around it.
inline std::string referenceName(const std::string& line) {
  const std::size_t colon = line.find(':');
  std::string name = colon == std::string::npos ? line : line.substr(colon + 1);
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!name.empty() && blank(name.front())) name.erase(name.begin());
  while (!name.empty() && blank(name.back())) name.pop_back();
  return name;
}

inline Outcome referenceConvert(const std::string& bytes, const std::string& path,
                                const ModelOptions& options = {}) {
  // A UTF-8 byte order mark before the capture is no part of it.
  const std::string_view mark = "\xef\xbb\xbf";
  const std::vector<std::string> lines =
      referencePieces(bytes.starts_with(mark) ? bytes.substr(mark.size()) : bytes);
  Outcome out;
  std::int16_t segments = 0;
  std::int16_t frames = 0;
  bool first = true;
  std::vector<std::string> names;
  double frameTime = 0;  // 0: none
  for (std::size_t i = 0; i < lines.size();) {
    const std::string& line = lines[i++];
    if (line.compare(0, 5, "Segme") != 0) continue;
    ++segments;
    names.push_back(referenceName(line));
    if (!first) continue;
    first = false;
    std::string token;
    if (i < lines.size()) {
      std::size_t from = 7;
      token = referenceToken(lines[i++], from);
      // The next line, whatever it is, holds the frame time.
      if (i < lines.size()) {
        std::size_t at = 0;
        const std::string time = referenceToken(lines[i], at);
        if (!time.empty()) frameTime = std::max(0.0, std::strtod(time.c_str(), nullptr));
      }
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

  // The table: the segments kept, and for each of its frames the captured one.
  std::vector<bool> keep(static_cast<std::size_t>(std::max<int>(segments, 0)), true);
  std::int16_t tableSegments = segments;
  if (options.segments) {
    for (const std::string& wanted : *options.segments) {
      bool found = false;
      for (int s = 0; s < segments; ++s)
        found = found || names[static_cast<std::size_t>(s)] == wanted;
      if (!found) {
        out.console.clear();
        out.status = 2;
        return out;
      }
    }
    tableSegments = 0;
    for (std::size_t s = 0; s < keep.size(); ++s) {
      keep[s] = false;
      for (const std::string& wanted : *options.segments) keep[s] = keep[s] || names[s] == wanted;
      tableSegments = static_cast<std::int16_t>(tableSegments + keep[s]);
    }
  }
  std::int16_t tableFrames = frames;
  std::vector<long> takes;  // for each captured frame, how many table frames take it
  if (options.fps) {
    if (frameTime <= 0) {
      out.console = "ERROR: " + path +
                    " gives no frame time above 0 (the third line of its first "
                    "block): --fps needs one; nothing was written\n";
      out.status = 1;
      return out;
    }
    const double step = *options.fps * frameTime;
    if (frames > 0) {
      takes.assign(static_cast<std::size_t>(frames), 0);
      long i = 0;
      for (; i <= 32767; ++i) {
        const double source = std::round(static_cast<double>(i) / step);
        if (source >= frames) break;
        ++takes[static_cast<std::size_t>(source)];
      }
      if (i > 32767) {
        out.console = "ERROR: --fps " + printed("%g", *options.fps) + " makes more than 32767 " +
                      "frames of the " + std::to_string(frames) + " in " + path +
                      ": the table's counts are 16-bit; nothing was written\n";
        out.status = 1;
        return out;
      }
      tableFrames = static_cast<std::int16_t>(i);
    }
  }
  out.motion =
      printed("#define TOTAL_SEGMENTS %d\n#define TOTAL_FRAMES %d\n\n", tableSegments, tableFrames);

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
  std::int16_t t = 0;  // the table's segment
  for (std::int16_t s = 0; s < segments; ++s) {
    if (!keep[static_cast<std::size_t>(s)]) {
      for (int k = 0; k < 5 + std::max<int>(frames, 0); ++k) {
        if (next == lines.size()) return unexpectedEnd();
        ++next;
      }
      continue;
    }
    out.motion += t == 0 ? printed("int motionData[%d][%d][6] = {{\n", tableSegments, tableFrames)
                         : "},\n{\n";
    if (lines.size() - next < 5) return unexpectedEnd();
    next += 5;
    long written = 0;  // table frames of this segment
    for (std::int16_t f = 0; f < frames; ++f) {
      if (next == lines.size()) return unexpectedEnd();
      const std::string& line = lines[next++];
      const long times = options.fps ? takes[static_cast<std::size_t>(f)] : 1;
      if (times == 0) continue;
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
        const double whole = options.round ? std::round(product) : std::trunc(product);
        v[c] = static_cast<std::int16_t>(static_cast<long long>(whole));
      }
      for (long n = 0; n < times; ++n, ++written) {
        out.motion +=
            printed("{%d,\t%d,\t%d,\t%d,\t%d,\t%d},\n", v[0], v[1], v[2], v[3], v[4], v[5]);
        if (t == tableSegments - 1 && written == tableFrames - 1) out.motion += "}};\n";
        out.check += printed("{%f  %f  %f  %f  %f  %f},\n", v[0] / 60.0, v[1] / 60.0, v[2] / 60.0,
                             v[3] * 0.087890625, v[4] * 0.087890625, v[5] * 0.087890625);
      }
    }
    if (t == tableSegments - 1 && tableFrames <= 0) out.motion += "}};\n";
    ++t;
  }
  out.console += printed("segs %d frames %d", tableSegments, tableFrames) + "Done\n";
  return out;
}

}  // namespace bvafix::testing
