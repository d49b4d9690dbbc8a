// Reading a decimal's digits sixteen bytes at a time, with the vector
// instructions of the processor's 32-byte kind (only where it has them).
#pragma once

#include "base/cpu.h"

#if defined(BVAFIX_AVX2)

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace bvafix {

namespace wide_digits {

// For gathering the digits of a number of n1 digits, a point and n2 digits
// (n1 + n2 < 16): entry 16 n1 + n2 shuffles the 16 bytes from its first
// digit so that its n1 + n2 digits end the 16 bytes, in order, with zeros
// before them.
inline constexpr auto kGather = [] {
  std::array<std::array<std::uint8_t, 16>, 256> table{};
  for (unsigned n1 = 0; n1 < 16; ++n1) {
    for (unsigned n2 = 0; n1 + n2 < 16; ++n2) {
      const unsigned first = 16 - (n1 + n2);  // where the digits begin
      for (unsigned j = 0; j < 16; ++j) {
        const unsigned digit = j - first;  // the how-manieth digit j takes
        table[16 * n1 + n2][j] =
            j < first ? 0x80 : static_cast<std::uint8_t>(digit < n1 ? digit : digit + 1);
      }
    }
  }
  return table;
}();

}  // namespace wide_digits

// The digits of a number at `p` (16 bytes readable there), digits[.digits]
// with at least one digit, ending before the 16th byte.
struct WideDigits {
  std::uint64_t mantissa;  // all the digits as one integer, below 10^15
  unsigned fraction;       // how many of them follow the point
  unsigned length;         // the bytes of the number
};

// Reads them, or returns false for any other shape. The shape comes from two
// masks of the 16 bytes, the digits and the points; then all the digits at
// once. Gathered at the end of 16 bytes, d0 ... d15 (the first ones zeros),
// pairs of neighbours become 10 a + b, pairs of those 100 a + b, pairs of
// those 10^4 a + b: the first eight digits and the last eight as integers,
// each below 10^8, so exact in every lane on the way.
__attribute__((target("avx2"))) inline bool readWideDigits(const char* p, WideDigits& out) {
  __m128i bytes;
  std::memcpy(&bytes, p, sizeof bytes);
  const __m128i d = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
  const auto digits = static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d)));
  const auto points =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('.'))));
  const auto n1 = static_cast<unsigned>(std::countr_zero(~digits));  // at most 16
  unsigned n2 = 0;
  unsigned length = n1;
  if ((points >> n1) & 1) {
    n2 = static_cast<unsigned>(std::countr_zero(~digits >> (n1 + 1)));
    length = n1 + 1 + n2;
  }
  if (length >= 16 || n1 + n2 == 0) return false;
  __m128i gather;
  std::memcpy(&gather, wide_digits::kGather[16 * n1 + n2].data(), sizeof gather);
  const __m128i pairs = _mm_maddubs_epi16(_mm_shuffle_epi8(d, gather), _mm_set1_epi16(0x010a));
  const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));
  const __m128i eights = _mm_madd_epi16(_mm_packs_epi32(fours, fours), _mm_set1_epi32(0x00012710));
  const auto both = static_cast<std::uint64_t>(_mm_cvtsi128_si64(eights));
  out = {(both & 0xFFFFFFFF) * 100000000 + (both >> 32), n2, length};
  return true;
}

}  // namespace bvafix

#endif
