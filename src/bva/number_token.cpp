/*
 * Splits a line into number tokens, each a maximal run of number characters, and reads the integer
 * at a token's start in 16-bit wrapping arithmetic while also noting whether its magnitude went
 * past 32767.
 */
#include "bva/number_token.h"

namespace bvafix {

std::size_t getNextNum(std::string_view s, std::string_view& n, std::size_t start) {
  // A start at or past the end gives an empty token and comes back unchanged, so further calls
  // stay put.
  if (start >= s.size()) {
    n = {};
    return start;
  }
  while (start < s.size() && !isNumberChar(s[start])) ++start;
  const std::size_t first = start;
  while (start < s.size() && isNumberChar(s[start])) ++start;
  n = s.substr(first, start - first);
  return start;
}

std::string_view nthToken(std::string_view line, int k) {
  std::string_view token;
  std::size_t c = 0;
  // Each call resumes where the last token ended: k = 2 on "a1 b22 c3" gives "3".
  for (int i = 0; i <= k; ++i) c = getNextNum(line, token, c);
  return token;
}

LeadingInteger leadingInteger(std::string_view token) {
  LeadingInteger result;
  std::size_t i = 0;
  if (!token.empty() && token[0] == '-') {
    result.negative = true;
    i = 1;
  }
  std::uint16_t value = 0;      // arithmetic modulo 65536 throughout
  std::uint32_t magnitude = 0;  // saturates once past 32767
  for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
    const unsigned digit = static_cast<unsigned>(token[i] - '0');
    result.digits = true;
    value = static_cast<std::uint16_t>(value * 10u + digit);
    // Growth stops once the magnitude passes 32767, so long tokens cannot overflow it: "40000"
    // stops at 40000.
    if (magnitude <= 32767) magnitude = magnitude * 10 + digit;
  }
  result.beyond16Bits = magnitude > 32767;
  // Negation wraps in 16 bits: "-5" gives 65531, which frameCountOf reads back as -5.
  result.low16 = result.negative ? static_cast<std::uint16_t>(0u - value) : value;
  return result;
}

}  // namespace bvafix
