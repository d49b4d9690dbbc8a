#include "fixed_point.h"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

namespace bvafix {

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Digits, '.' and '-': the characters of a number token.
constexpr auto kNumberChar = [] {
  std::array<bool, 256> table{};
  for (char c : std::string_view("0123456789.-")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();
bool isNumberChar(char c) {
  return kNumberChar[static_cast<unsigned char>(c)];
}

// Powers of ten that a double holds exactly.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The exact fast path of the conversion: when the digits of a number form an
// integer of at most 2^53 and at most 22 of them follow the point, both the
// integer and the power of ten are exact doubles, so one IEEE division rounds
// the true quotient once, to nearest, as the library does.
double quotient(std::uint64_t mantissa, std::ptrdiff_t fraction, bool negative) {
  const double value = static_cast<double>(mantissa) / kPow10[fraction];
  return negative ? -value : value;
}

// Almost every token of a capture is [-]digits[.digits], followed by a
// character that is not part of a token. With at most 15 digits its value is
// below 1e15 and its digits an integer below 2^53 that cannot overflow on the
// way, so `quotient` gives it exactly; and no such value, nor its product with
// either scale, is beyond the arithmetic.
constexpr std::ptrdiff_t kShortDigits = 15;

// Reads that shape from `p`, the first character of a token; returns the end
// of it, or nullptr when the token has another shape. With `bounded` false the
// text must be closed: a character outside the token stands at or before
// `end`, so the digit loops need no bound.
template <bool bounded>
[[gnu::always_inline]] inline const char* shortNumber(const char* p, const char* end,
                                                      double& value) {
  const auto digitAt = [end](const char* at, unsigned& d) {
    if (bounded && at >= end) return false;
    d = static_cast<unsigned>(static_cast<unsigned char>(*at)) - '0';
    return d <= 9;
  };
  const bool negative = (!bounded || p < end) && *p == '-';
  p += negative;
  std::uint64_t mantissa = 0;
  const char* const digits = p;
  for (unsigned d; digitAt(p, d); ++p) mantissa = mantissa * 10 + d;
  std::ptrdiff_t fraction = 0;
  std::ptrdiff_t count = p - digits;
  if ((!bounded || p < end) && *p == '.') {
    const char* const fractionDigits = ++p;
    for (unsigned d; digitAt(p, d); ++p) mantissa = mantissa * 10 + d;
    fraction = p - fractionDigits;
    count += fraction;
  }
  if (count < 1 || count > kShortDigits || ((!bounded || p < end) && isNumberChar(*p)))
    return nullptr;
  value = quotient(mantissa, fraction, negative);
  return p;
}

// The truncated product, for a value known to be within the arithmetic.
std::int64_t truncatedInRange(double value, float scale) {
  const auto single = static_cast<float>(value);
  return static_cast<std::int64_t>(static_cast<double>(single) * scale);  // toward zero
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

std::size_t nextValue(std::string_view line, std::size_t pos, std::optional<double>& value) {
  if (pos >= line.size()) {
    value = 0.0;
    return pos;
  }
  const char* const end = line.data() + line.size();
  const char* p = line.data() + pos;
  while (p < end && !isNumberChar(*p)) ++p;
  double v;
  if (const char* after = shortNumber<true>(p, end, v)) {
    value = v;
    return static_cast<std::size_t>(after - line.data());
  }
  const char* const token = p;
  while (p < end && isNumberChar(*p)) ++p;
  value = tokenValue(std::string_view(token, static_cast<std::size_t>(p - token)));
  return static_cast<std::size_t>(p - line.data());
}

std::optional<std::int64_t> truncatedProduct(double value, float scale) {
  // Halfway between the largest float and 2^128: from here on the rounding to
  // single precision gives infinity.
  constexpr double kFloatOverflow = 0x1.ffffffp127;
  if (!(std::fabs(value) < kFloatOverflow)) return std::nullopt;
  const float single = static_cast<float>(value);
  // Two 24-bit significands multiply into at most 48 bits: the double product
  // is exact, so the truncation sees the true product.
  const double product = static_cast<double>(single) * static_cast<double>(scale);
  if (!(std::fabs(product) < 0x1p63)) return std::nullopt;
  return truncatedInRange(value, scale);
}

std::optional<std::int16_t> toFixed(double value, float scale) {
  const std::optional<std::int64_t> whole = truncatedProduct(value, scale);
  if (!whole) return std::nullopt;
  return low16(*whole);
}

bool convertDataLine(std::string_view line, std::array<std::int16_t, 6>& values, LineNotes& notes) {
  notes = {};
  const char* p = line.data();
  const char* const end = p + line.size();
  for (std::size_t k = 0; k < values.size(); ++k) {
    const float scale = k < 3 ? scaleTrans : scaleRot;
    while (p < end && !isNumberChar(*p)) ++p;
    if (p == end) {  // no token left: 0
      values[k] = 0;
      continue;
    }
    ++notes.tokens;
    std::int64_t whole;
    double value;
    if (const char* after = shortNumber<false>(p, end, value)) [[likely]] {
      whole = truncatedInRange(value, scale);
      p = after;
    } else {
      // Any other shape: the whole token, by the general rule.
      const char* const token = p;
      while (p < end && isNumberChar(*p)) ++p;
      const std::string_view text(token, static_cast<std::size_t>(p - token));
      if (text.find('-', 1) != std::string_view::npos) notes.fused |= 1u << k;
      const std::optional<double> general = tokenValue(text);
      const std::optional<std::int64_t> product =
          general ? truncatedProduct(*general, scale) : std::nullopt;
      if (!product) return false;
      whole = *product;
    }
    values[k] = low16(whole);
    if (whole != values[k]) notes.wrapped |= 1u << k;
  }
  return true;
}

std::int16_t frameCountOf(std::string_view token) {
  std::size_t i = 0;
  const bool negative = !token.empty() && token[0] == '-';
  if (negative) i = 1;
  std::uint16_t value = 0;  // arithmetic modulo 65536 throughout
  for (; i < token.size() && isDigit(token[i]); ++i)
    value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(token[i] - '0'));
  if (negative) value = static_cast<std::uint16_t>(0u - value);
  return static_cast<std::int16_t>(value);
}

}  // namespace bvafix
