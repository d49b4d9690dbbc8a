#include "table/fixed_point.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <system_error>

#include "bva/number_token.h"
#include "base/cpu.h"

namespace bvafix {

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Powers of ten that a double holds exactly.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The exact fast path of the conversion: when the digits of a number form an
// integer of at most 2^53 and at most 22 of them follow the point, both the
// integer and the power of ten are exact doubles, so one IEEE division rounds
// the true quotient once, to nearest, as the library does.
double quotient(std::uint64_t mantissa, std::ptrdiff_t fraction, bool negative) {
  // Below 2^63 the signed conversion is the same and needs no fix-up.
  const double value = static_cast<double>(static_cast<std::int64_t>(mantissa)) / kPow10[fraction];
  return negative ? -value : value;
}

// Almost every token of a capture is [-]digits[.digits], followed by a
// character that is not part of a token. With at most 15 digits its value is
// below 1e15 and its digits an integer below 2^53 that cannot overflow on the
// way, so `quotient` gives it exactly; and no such value, nor its product with
// either scale, is beyond the arithmetic.
constexpr std::ptrdiff_t kShortDigits = 15;

// Four bytes from `p`, the first in the lowest byte, on any machine.
std::uint32_t load4(const char* p) {
  unsigned char b[4];
  std::memcpy(b, p, 4);
  return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
         std::uint32_t{b[3]} << 24;
}

// When the four bytes at `p` are digits, adds them to `mantissa` as four more
// digits and returns p + 4; otherwise returns p. Subtracting '0' from each
// byte leaves 0 to 9 in a digit byte; any other byte gets bit 7 set, either
// at once (below '0', or 0x80 and up) or when 0x76 is added (above '9'). A
// digit byte neither borrows nor carries, so the lowest byte that is not a
// digit is always flagged, and four digits are exactly no flag. Then pairs
// of neighbours join (byte 0 becomes 10 d0 + d1, byte 2 10 d2 + d3), and one
// multiplication puts the first pair a hundred times over the second into
// bits 16 to 31.
const char* addFourDigits(const char* p, std::uint64_t& mantissa) {
  const std::uint32_t d = load4(p) - 0x30303030u;
  if (((d | (d + 0x76767676u)) & 0x80808080u) != 0) return p;
  const std::uint32_t pairs = (d * 10 + (d >> 8)) & 0x00FF00FF;
  mantissa = mantissa * 10000 + (((pairs * (1 + (100 << 16))) >> 16) & 0xFFFF);
  return p + 4;
}

// When the two bytes at `p` are digits, adds them to `mantissa` and returns
// p + 2; otherwise returns p. The test is addFourDigits' on two bytes.
const char* addTwoDigits(const char* p, std::uint64_t& mantissa) {
  std::uint16_t pair;
  std::memcpy(&pair, p, 2);
  if constexpr (std::endian::native == std::endian::big)
    pair = static_cast<std::uint16_t>(pair << 8 | pair >> 8);
  const std::uint32_t d = pair - 0x3030u;
  if (((d | (d + 0x7676u)) & 0x8080u) != 0) return p;
  // The low byte of 10 d is 10 d0 with nothing carried in, and 10 d0 + d1
  // is at most 99.
  mantissa = mantissa * 100 + ((d * 10 + (d >> 8)) & 0xFF);
  return p + 2;
}

bool isDigitByte(char c) {
  return static_cast<unsigned char>(c) - unsigned{'0'} <= 9;
}

// Reads that shape from `p`, the first character of a token, in a text closed
// as convertDataLine requires, so that the digit loops need no bound; returns
// the end of it, or nullptr when the token has another shape.
//
// A fraction's first two digits (two are common) are taken at once, and the
// next four (six are common too) when the line holds them: a byte at a time
// costs more.
[[gnu::always_inline]] inline const char* shortNumber(const char* p, const char* end,
                                                      double& value) {
  const bool negative = *p == '-';
  p += negative;
  std::uint64_t mantissa = 0;
  const char* const digits = p;
  for (unsigned d; (d = static_cast<unsigned char>(*p) - unsigned{'0'}) <= 9; ++p)
    mantissa = mantissa * 10 + d;
  std::ptrdiff_t count = p - digits;
  std::ptrdiff_t fraction = 0;
  if (*p == '.') {
    const char* const fractionDigits = ++p;
    if (end - p >= 6) {
      const char* const two = addTwoDigits(p, mantissa);
      if (two != p && isDigitByte(*two)) {
        p = addFourDigits(two, mantissa);
      } else {
        p = two;
      }
    }
    for (unsigned d; (d = static_cast<unsigned char>(*p) - unsigned{'0'}) <= 9; ++p)
      mantissa = mantissa * 10 + d;
    fraction = p - fractionDigits;
    count += fraction;
  }
  if (count < 1 || count > kShortDigits || isNumberChar(*p)) return nullptr;
  value = quotient(mantissa, fraction, negative);
  return p;
}

// Halfway between the largest float and 2^128: from here on the rounding to
// single precision gives infinity.
constexpr double kFloatOverflow = 0x1.ffffffp127;

// The whole number of a product: truncated toward zero, or the nearest, a
// tie away from zero, as std::round gives it, without its call:
// - from 2^52 on every double is whole already;
// - below, the product of a single-precision value and a single-precision
//   scale has at most 48 significant bits, so p + 0.5 (toward p's sign) is
//   exact whenever |p| >= 1/2: from the sum's leading bit to p's last one
//   there are at most 49 bits. Below 1/2 the sum may round, but it stays
//   below 1 (p's last bit is at least 2^-49 under 1/2), so the truncation
//   gives 0 as it must. Truncating the exact p + 0.5 is rounding p half away
//   from zero.
// tests/fixed_point_test.cpp checks it against std::round on every tie and
// on millions of random products.
template <Rounding R>
std::int64_t wholeOf(double product) {
  if constexpr (R == Rounding::nearest) {
    if (std::fabs(product) >= 0x1p52) return static_cast<std::int64_t>(product);
    return static_cast<std::int64_t>(product + std::copysign(0.5, product));
  }
  return static_cast<std::int64_t>(product);  // toward zero
}

// The whole product of a value known to be within the arithmetic. Two
// 24-bit significands multiply into at most 48 bits: the double product is
// exact, so the truncation (or rounding) sees the true product.
template <Rounding R>
std::int64_t wholeInRange(double value, float scale) {
  const auto single = static_cast<float>(value);
  return wholeOf<R>(static_cast<double>(single) * scale);
}

template <Rounding R>
std::optional<std::int64_t> wholeProduct(double value, float scale) {
  if (!(std::fabs(value) < kFloatOverflow)) return std::nullopt;
  const double product = static_cast<double>(static_cast<float>(value)) * scale;
  if (!(std::fabs(product) < 0x1p63)) return std::nullopt;
  return wholeOf<R>(product);
}

std::int16_t low16(std::int64_t whole) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(whole));
}

}  // namespace

std::optional<double> tokenValue(std::string_view token) {
  std::size_t i = 0;
  const bool negative = !token.empty() && token[0] == '-';
  if (negative) i = 1;

  // Find the numeric prefix and, on the way, its digits as one integer with a
  // count of digits after the point.
  std::uint64_t mantissa = 0;
  int significant = 0;  // digits from the first non-zero one on
  int fraction = 0;     // digits after the point that went into `mantissa`
  bool point = false;
  bool anyDigit = false;
  for (; i < token.size(); ++i) {
    const char c = token[i];
    if (isDigit(c)) {
      anyDigit = true;
      if (significant > 0 || c != '0') {
        ++significant;
        if (significant <= 19) mantissa = mantissa * 10 + static_cast<unsigned>(c - '0');
      }
      if (point) ++fraction;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!anyDigit) return 0.0;
  if (significant <= 19 && mantissa <= (std::uint64_t{1} << 53) && fraction <= 22)
    return quotient(mantissa, fraction, negative);

  // Long digit strings: the library's correctly rounded conversion.
  double value = 0;
  const char* first = token.data();
  const auto [ptr, ec] = std::from_chars(first, first + i, value);
  if (ec == std::errc::result_out_of_range) {
    // Out of range downward only if no non-zero digit stands before the point;
    // such a value rounds to a zero of its sign.
    for (std::size_t k = negative ? 1 : 0; k < i && token[k] != '.'; ++k)
      if (token[k] != '0') return std::nullopt;
    return negative ? -0.0 : 0.0;
  }
  return value;
}

std::optional<std::int64_t> fixedWhole(double value, float scale, Rounding rounding) {
  return rounding == Rounding::nearest ? wholeProduct<Rounding::nearest>(value, scale)
                                       : wholeProduct<Rounding::truncate>(value, scale);
}

namespace {

template <Rounding R>
int rowOf(const double* values, std::array<std::int16_t, 6>& out, unsigned& wrapped) {
  wrapped = 0;
  for (int c = 0; c < 6; ++c) {
    const std::optional<std::int64_t> whole = wholeProduct<R>(values[c], bva::scaleOf(c));
    if (!whole) return c;
    const std::int16_t value = low16(*whole);
    out[static_cast<std::size_t>(c)] = value;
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
__attribute__((target("avx2"))) int rowOfWide(const double* values,
                                              std::array<std::int16_t, 6>& out, unsigned& wrapped) {
  const __m256d v0 = _mm256_loadu_pd(values);
  const __m128d v1 = _mm_loadu_pd(values + 4);
  const __m256d sign = _mm256_set1_pd(-0.0);
  const auto scaleTrans = static_cast<double>(bva::scaleTrans);
  const auto scaleRot = static_cast<double>(bva::scaleRot);
  __m256d p0 = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_cvtpd_ps(v0)),
                             _mm256_set_pd(scaleRot, scaleTrans, scaleTrans, scaleTrans));
  __m128d p1 = _mm_mul_pd(_mm_cvtps_pd(_mm_cvtpd_ps(v1)), _mm_set1_pd(scaleRot));
  // Ordered comparisons: a NaN is never in range.
  const __m256d limit = _mm256_set1_pd(0x1p31 - 1);
  const __m256d inRange0 = _mm256_and_pd(
      _mm256_cmp_pd(_mm256_andnot_pd(sign, v0), _mm256_set1_pd(kFloatOverflow), _CMP_LT_OQ),
      _mm256_cmp_pd(_mm256_andnot_pd(sign, p0), limit, _CMP_LT_OQ));
  const __m128d inRange1 = _mm_and_pd(_mm_cmp_pd(_mm_andnot_pd(_mm256_castpd256_pd128(sign), v1),
                                                 _mm_set1_pd(kFloatOverflow), _CMP_LT_OQ),
                                      _mm_cmp_pd(_mm_andnot_pd(_mm256_castpd256_pd128(sign), p1),
                                                 _mm256_castpd256_pd128(limit), _CMP_LT_OQ));
  if (_mm256_movemask_pd(inRange0) != 0xF || _mm_movemask_pd(inRange1) != 0x3) [[unlikely]]
    return rowOf<R>(values, out, wrapped);
  if constexpr (R == Rounding::nearest) {
    const __m256d half = _mm256_set1_pd(0.5);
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
  std::memcpy(out.data() + 4, &last2, 4);
  const auto same = [](__m128i whole) {
    return _mm_movemask_ps(
        _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_srai_epi32(_mm_slli_epi32(whole, 16), 16), whole)));
  };
  wrapped = static_cast<unsigned>(~(same(whole0) | same(whole1) << 4)) & 0x3F;
  return -1;
}
#endif

}  // namespace

int toFixedRow(const double* values, Rounding rounding, std::array<std::int16_t, 6>& out,
               unsigned& wrapped, Vectors vectors) {
#if defined(BVAFIX_AVX2)
  if (vectors == Vectors::best && haveAvx2()) {
    return rounding == Rounding::nearest ? rowOfWide<Rounding::nearest>(values, out, wrapped)
                                         : rowOfWide<Rounding::truncate>(values, out, wrapped);
  }
#else
  (void)vectors;
#endif
  return rounding == Rounding::nearest ? rowOf<Rounding::nearest>(values, out, wrapped)
                                       : rowOf<Rounding::truncate>(values, out, wrapped);
}

std::optional<std::int16_t> toFixed(double value, float scale, Rounding rounding) {
  const std::optional<std::int64_t> whole = fixedWhole(value, scale, rounding);
  if (!whole) return std::nullopt;
  return low16(*whole);
}

namespace {

// Where a token may begin, and also 'e', 'E' and ',': they separate tokens,
// but right between two numbers they show a number the rule splits in two.
constexpr auto kTokenStops = [] {
  std::array<bool, 256> table{};
  for (char c : std::string_view("0123456789.-eE,")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

// Whether the 'e', 'E' or ',' at `p` splits a number written with an
// exponent ("1.5e-3") or a decimal comma ("1,5"): a number token ends right
// before it and a number begins right after it.
bool splitsNumber(const char* begin, const char* p, const char* end) {
  if (p == begin || !isNumberChar(p[-1])) return false;
  const char* first = p;
  while (first > begin && isNumberChar(first[-1])) --first;
  const std::string_view before(first, static_cast<std::size_t>(p - first));
  const auto digitAt = [end](const char* q) { return q < end && isDigitByte(*q); };
  if (*p == ',') {
    // The whole part of a decimal comma: digits, no point.
    return before.find('.') == std::string_view::npos &&
           before.find_first_of("0123456789") != std::string_view::npos && digitAt(p + 1);
  }
  const char* next = p + 1;
  if (next < end && (*next == '-' || *next == '+')) ++next;
  return before.find_first_of("0123456789") != std::string_view::npos && digitAt(next);
}

}  // namespace

namespace {

template <Rounding R, bool keepSource>
bool convertLine(std::string_view line, std::array<std::int16_t, 6>& values, LineNotes& notes,
                 double* source) {
  const char* const begin = line.data();
  const char* p = begin;
  const char* const end = p + line.size();
  int tokens = 0;
  unsigned wrapped = 0;
  unsigned fused = 0;
  unsigned split = 0;
  // Channel k at `scale`; false when its value is beyond the arithmetic.
  const auto channel = [&](std::size_t k, float scale) {
    for (;;) {
      while (p < end && !kTokenStops[static_cast<unsigned char>(*p)]) ++p;
      if (p == end) {  // no token left: 0
        values[k] = 0;
        return true;
      }
      std::int64_t whole;
      double value;
      if (const char* after = shortNumber(p, end, value)) [[likely]] {
        whole = wholeInRange<R>(value, scale);
        p = after;
        if constexpr (keepSource) source[k] = value;
      } else if (!isNumberChar(*p)) {
        // 'e', 'E' or ',': a separator like any other.
        if (splitsNumber(begin, p, end)) split |= 1u << k;
        ++p;
        continue;
      } else {
        // Any other shape: the whole token, by the general rule.
        const char* const token = p;
        while (p < end && isNumberChar(*p)) ++p;
        const std::string_view text(token, static_cast<std::size_t>(p - token));
        if (text.find('-', 1) != std::string_view::npos) fused |= 1u << k;
        const std::optional<double> general = tokenValue(text);
        const std::optional<std::int64_t> product =
            general ? wholeProduct<R>(*general, scale) : std::nullopt;
        if (!product) {
          notes.beyond = static_cast<int>(k);
          return false;
        }
        whole = *product;
        if constexpr (keepSource) source[k] = *general;
      }
      ++tokens;
      values[k] = low16(whole);
      if (whole != values[k]) wrapped |= 1u << k;
      return true;
    }
  };
  // Two loops, so that each has its scale at hand.
  for (std::size_t k = 0; k < 3; ++k)
    if (!channel(k, bva::scaleTrans)) return false;
  for (std::size_t k = 3; k < 6; ++k)
    if (!channel(k, bva::scaleRot)) return false;
  notes = {tokens, wrapped, fused, split, -1, keepSource ? source : nullptr, {}};
  return true;
}

}  // namespace

DataLineConverter dataLineConverter(Rounding rounding, bool keepSource) {
  if (rounding == Rounding::nearest)
    return keepSource ? convertLine<Rounding::nearest, true>
                      : convertLine<Rounding::nearest, false>;
  return keepSource ? convertLine<Rounding::truncate, true>
                    : convertLine<Rounding::truncate, false>;
}

bool convertDataLine(std::string_view line, std::array<std::int16_t, 6>& values, LineNotes& notes,
                     double* source) {
  return dataLineConverter(Rounding::truncate, source != nullptr)(line, values, notes, source);
}

bool convertDataLineRounded(std::string_view line, std::array<std::int16_t, 6>& values,
                            LineNotes& notes, double* source) {
  return dataLineConverter(Rounding::nearest, source != nullptr)(line, values, notes, source);
}

}  // namespace bvafix
