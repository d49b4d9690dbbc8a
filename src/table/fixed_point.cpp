/*
 * Turns source values into the table's 16-bit fixed point, one value at a time or a six-channel
 * row at a time. toFixed and fixedWhole map the rounding chosen at run time onto the templated
 * helpers of fixed_point.h. toFixedRow runs either a scalar loop or, when built with AVX2 and the
 * processor has it, a vector path. The vector path gives the same results for the usual rows and
 * hands every other row to the scalar loop.
 */
#include "table/fixed_point.h"

#include <cstring>

#include "base/cpu.h"

namespace bvafix {

using fixed::low16;
using fixed::wholeProduct;

// Empty when wholeProduct finds the value or its product beyond the arithmetic.
std::optional<std::int64_t> fixedWhole(double value, float scale, Rounding rounding) {
  return rounding == Rounding::nearest ? wholeProduct<Rounding::nearest>(value, scale)
                                       : wholeProduct<Rounding::truncate>(value, scale);
}

namespace {

template <Rounding R>
int rowOf(const double* values, float translationScale,
          std::array<std::int16_t, layout::kChannels>& out, unsigned& wrapped) {
  // Channels are done in order, so when one is beyond the arithmetic the earlier ones are already
  // in `out` and their bits in `wrapped`.
  wrapped = 0;
  for (int c = 0; c < 6; ++c) {
    const std::optional<std::int64_t> whole = wholeProduct<R>(
        values[c], layout::isTranslation(c) ? translationScale : layout::kRotationScale);
    if (!whole) return c;
    const std::int16_t value = low16(*whole);
    out[static_cast<std::size_t>(c)] = value;
    // Set when the low 16 bits are not the whole number: 40000, say, is stored as -25536.
    wrapped |= static_cast<unsigned>(*whole != value) << c;
  }
  return -1;
}

#if defined(BVAFIX_AVX2)
// rowOf with the 32-byte vector kind, channels 0 to 3 in one register and 4
// and 5 in another, for the usual row: every value within the float range
// and every product below 2^31 - 1 in magnitude. There each lane does
// rowOf's operations in the same order (the product exact, p + copysign(0.5,
// p) for the nearest, then the truncation, which fits 32 bits); any other
// row goes to rowOf.
template <Rounding R>
__attribute__((target("avx2"))) int rowOfWide(const double* values, float translationScale,
                                              std::array<std::int16_t, layout::kChannels>& out,
                                              unsigned& wrapped) {
  const __m256d v0 = _mm256_loadu_pd(values);
  const __m128d v1 = _mm_loadu_pd(values + 4);
  const __m256d sign = _mm256_set1_pd(-0.0);
  const auto scaleTrans = static_cast<double>(translationScale);
  const auto scaleRot = static_cast<double>(layout::kRotationScale);
  // Each value is rounded to float first, as wholeProduct does; _mm256_set_pd lists lanes highest
  // first, so lane 3 (channel 3, X rotation) gets the rotation scale.
  __m256d p0 = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_cvtpd_ps(v0)),
                             _mm256_set_pd(scaleRot, scaleTrans, scaleTrans, scaleTrans));
  __m128d p1 = _mm_mul_pd(_mm_cvtps_pd(_mm_cvtpd_ps(v1)), _mm_set1_pd(scaleRot));
  // Ordered comparisons: a NaN is never in range.
  const __m256d limit = _mm256_set1_pd(0x1p31 - 1);
  // A lane is usable when its value rounds to a finite float and its product is small enough for
  // the 32-bit truncation below not to saturate.
  const __m256d inRange0 = _mm256_and_pd(
      _mm256_cmp_pd(_mm256_andnot_pd(sign, v0), _mm256_set1_pd(fixed::kFloatOverflow), _CMP_LT_OQ),
      _mm256_cmp_pd(_mm256_andnot_pd(sign, p0), limit, _CMP_LT_OQ));
  const __m128d inRange1 = _mm_and_pd(_mm_cmp_pd(_mm_andnot_pd(_mm256_castpd256_pd128(sign), v1),
                                                 _mm_set1_pd(fixed::kFloatOverflow), _CMP_LT_OQ),
                                      _mm_cmp_pd(_mm_andnot_pd(_mm256_castpd256_pd128(sign), p1),
                                                 _mm256_castpd256_pd128(limit), _CMP_LT_OQ));
  if (_mm256_movemask_pd(inRange0) != 0xF || _mm_movemask_pd(inRange1) != 0x3) [[unlikely]]
    return rowOf<R>(values, translationScale, out, wrapped);
  if constexpr (R == Rounding::nearest) {
    const __m256d half = _mm256_set1_pd(0.5);
    // Adds 0.5 carrying p's sign, which is copysign(0.5, p) in wholeOf.
    p0 = _mm256_add_pd(p0, _mm256_or_pd(_mm256_and_pd(p0, sign), half));
    p1 = _mm_add_pd(
        p1, _mm_or_pd(_mm_and_pd(p1, _mm256_castpd256_pd128(sign)), _mm256_castpd256_pd128(half)));
  }
  const __m128i whole0 = _mm256_cvttpd_epi32(p0);  // channels 0 to 3
  const __m128i whole1 = _mm_cvttpd_epi32(p1);     // 4 and 5, then zeros
  // The low 16 bits of each, and whether that is the whole number.
  const __m128i low16 = _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
  const std::uint64_t first4 =
      static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_shuffle_epi8(whole0, low16)));
  const auto last2 = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi8(whole1, low16)));
  std::memcpy(out.data(), &first4, 8);
  // Only channels 4 and 5 are copied; the zero lanes of whole1 are left out.
  std::memcpy(out.data() + 4, &last2, 4);
  const auto same = [](__m128i whole) {
    // Shifting left then arithmetically right by 16 sign-extends the low half; a lane equal to
    // that fits int16_t.
    return _mm_movemask_ps(
        _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_srai_epi32(_mm_slli_epi32(whole, 16), 16), whole)));
  };
  // The zero upper lanes of whole1 always compare equal; the mask keeps bits 0 to 5 only.
  wrapped = static_cast<unsigned>(~(same(whole0) | same(whole1) << 4)) & 0x3F;
  return -1;
}
#endif

}  // namespace

int toFixedRow(const double* values, Rounding rounding,
               std::array<std::int16_t, layout::kChannels>& out, unsigned& wrapped, Vectors vectors,
               float translationScale) {
#if defined(BVAFIX_AVX2)
  // Vectors::baseline always takes the scalar loop, so the tests can compare both paths.
  if (vectors == Vectors::best && useAvx2()) {
    return rounding == Rounding::nearest
               ? rowOfWide<Rounding::nearest>(values, translationScale, out, wrapped)
               : rowOfWide<Rounding::truncate>(values, translationScale, out, wrapped);
  }
#else
  (void)vectors;
#endif
  return rounding == Rounding::nearest
             ? rowOf<Rounding::nearest>(values, translationScale, out, wrapped)
             : rowOf<Rounding::truncate>(values, translationScale, out, wrapped);
}

std::optional<std::int16_t> toFixed(double value, float scale, Rounding rounding) {
  const std::optional<std::int64_t> whole = fixedWhole(value, scale, rounding);
  if (!whole) return std::nullopt;
  // The whole number is kept only as its low 16 bits, with no sign that it wrapped.
  return low16(*whole);
}

}  // namespace bvafix
