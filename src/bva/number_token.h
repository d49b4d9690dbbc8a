// Number tokens: how numbers are taken out of the lines of a capture. A token
// is a maximal run of digits, '.' and '-'; every other byte separates tokens.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace bvafix {

namespace detail {
inline constexpr auto kNumberChars = [] {
  std::array<bool, 256> table{};
  for (char c : std::string_view("0123456789.-")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();
}  // namespace detail

inline bool isNumberChar(char c) {
  return detail::kNumberChars[static_cast<unsigned char>(c)];
}

// Finds the next number token in `s` at or after index `start`, stores it in
// `n` (empty when there is none) and returns the index just past it. Never
// looks beyond the end of `s`, also when `start` lies past it.
std::size_t getNextNum(std::string_view s, std::string_view& n, std::size_t start);

// The token number `k` (from 0) of a line, empty when it has fewer.
std::string_view nthToken(std::string_view line, int k);

// The digits at the start of a token, after at most one '-'.
struct LeadingInteger {
  bool negative = false;
  bool digits = false;        // at least one digit
  std::uint16_t low16 = 0;    // the value modulo 65536, negated when `negative`
  bool beyond16Bits = false;  // the magnitude exceeds 32767
};
LeadingInteger leadingInteger(std::string_view token);

// The frame count of a token: its leading integer as a signed 16-bit value.
inline std::int16_t frameCountOf(std::string_view token) {
  return static_cast<std::int16_t>(leadingInteger(token).low16);
}

}  // namespace bvafix
