#include "bva/data_line.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <system_error>

#include "base/exact_decimal.h"
#include "bva/number_token.h"

namespace bvafix {

using fixed::low16;
using fixed::wholeInRange;
using fixed::wholeProduct;

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Almost every token of a capture is [-]digits[.digits], followed by a
// character that is not part of a token. With at most 15 digits its value is
// below 1e15 and its digits an integer below 2^53 that cannot overflow on the
// way, so exact_decimal::quotient gives it exactly; and no such value, nor its product with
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
  value = exact_decimal::quotient(mantissa, static_cast<unsigned long>(fraction), negative);
  return p;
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
  if (significant <= 19 && exact_decimal::fits(mantissa, static_cast<unsigned long>(fraction)))
    return exact_decimal::quotient(mantissa, static_cast<unsigned long>(fraction), negative);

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

template <Rounding R, bool keepSource, bool defaultScale>
bool convertLine(std::string_view line, std::array<std::int16_t, layout::kChannels>& values,
                 LineNotes& notes, double* source, float givenScale) {
  const float translationScale = defaultScale ? layout::kTranslationScale : givenScale;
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
    if (!channel(k, translationScale)) return false;
  for (std::size_t k = 3; k < 6; ++k)
    if (!channel(k, layout::kRotationScale)) return false;
  notes = {tokens, wrapped, fused, split, -1, keepSource ? source : nullptr, {}};
  return true;
}

}  // namespace

DataLineConverter dataLineConverter(Rounding rounding, bool keepSource, float translationScale) {
  if (translationScale == layout::kTranslationScale) {
    if (rounding == Rounding::nearest)
      return keepSource ? convertLine<Rounding::nearest, true, true>
                        : convertLine<Rounding::nearest, false, true>;
    return keepSource ? convertLine<Rounding::truncate, true, true>
                      : convertLine<Rounding::truncate, false, true>;
  }
  if (rounding == Rounding::nearest)
    return keepSource ? convertLine<Rounding::nearest, true, false>
                      : convertLine<Rounding::nearest, false, false>;
  return keepSource ? convertLine<Rounding::truncate, true, false>
                    : convertLine<Rounding::truncate, false, false>;
}

bool convertDataLine(std::string_view line, std::array<std::int16_t, layout::kChannels>& values,
                     LineNotes& notes, double* source, float translationScale) {
  return dataLineConverter(Rounding::truncate, source != nullptr, translationScale)(
      line, values, notes, source, translationScale);
}

bool convertDataLineRounded(std::string_view line,
                            std::array<std::int16_t, layout::kChannels>& values, LineNotes& notes,
                            double* source, float translationScale) {
  return dataLineConverter(Rounding::nearest, source != nullptr, translationScale)(
      line, values, notes, source, translationScale);
}

}  // namespace bvafix
