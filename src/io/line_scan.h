// The search for a line's end in the line reader's buffer.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/cpu.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bvafix {

// How many bytes one search looks at.
inline constexpr std::size_t kScanBytes = 256;

// The offset of the first line feed or carriage return among the kScanBytes
// bytes from `p` (all of them readable), or kScanBytes when there is none.
// A byte at a time: the rule that the fast form below must keep.
inline std::size_t firstLineBreakBytewise(const char* p) {
  for (std::size_t i = 0; i < kScanBytes; ++i)
    if (p[i] == '\n' || p[i] == '\r') return i;
  return kScanBytes;
}

// Whether a scan for a line's end stops at byte `c`: a control character
// other than a tab. Among them are the four the line reader must look at (a
// line feed, a carriage return, Ctrl-Z and NUL); the others are rare in a
// capture, and the reader takes a line holding one its general way.
constexpr bool stopsScan(char c) {
  return static_cast<unsigned char>(c) <= 0x1a && c != '\t';
}

// The offset of the first byte that stops a scan among the kScanBytes bytes
// from `p`, or kScanBytes when there is none; a byte at a time, the rule
// for the next.
inline std::size_t firstScanStopBytewise(const char* p) {
  for (std::size_t i = 0; i < kScanBytes; ++i)
    if (stopsScan(p[i])) return i;
  return kScanBytes;
}

// firstScanStopBytewise, 32 bytes at a time; only where useAvx2().
//
// Performance-critical: once per line read. It costs fewer instructions
// than memchr for the line feed plus a search of every buffer for a carriage
// return, Ctrl-Z or NUL, and a DOS line far fewer. Measure a change with
// bench/measure.sh (instructions per data line).
std::size_t firstScanStopWide(const char* p);

// firstLineBreakBytewise, 32 bytes at a time where the machine has 16-byte
// vectors.
//
// Performance-critical: once per line read where a carriage return is near,
// which in a DOS file is every line. One search for both ends takes about
// 100 instructions a line less than memchr for the line feed and again for
// a carriage return before it. Measure a change with bench/measure.sh
// (instructions per data line, the CRLF shape).
inline std::size_t firstLineBreak(const char* p) {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const auto breaks = [&](std::size_t at) {
    __m128i v;
    std::memcpy(&v, p + at, sizeof v);
    const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr));
    return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(hit))};
  };
  for (std::size_t i = 0; i < kScanBytes; i += 32) {
    const std::uint64_t mask = breaks(i) | breaks(i + 16) << 16;
    if (mask != 0) return i + static_cast<std::size_t>(std::countr_zero(mask));
  }
  return kScanBytes;
#else
  return firstLineBreakBytewise(p);
#endif
}

}  // namespace bvafix
