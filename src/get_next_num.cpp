/*
 * Finds the next run of digits, points and minus signs in a line, starting from a given index.
 */
#include "bvafix.h"

namespace bvafix {

namespace {
bool isNumberChar(char c) {
  return (c >= '0' && c <= '9') || c == '.' || c == '-';
}
}  // namespace

std::size_t getNextNum(std::string_view s, std::string_view& n, std::size_t l) {
  if (l >= s.size()) {
    n = {};
    return l;
  }
  while (l < s.size() && !isNumberChar(s[l])) ++l;
  const std::size_t start = l;
  while (l < s.size() && isNumberChar(s[l])) ++l;
  // Empty when no such character remains.
  n = s.substr(start, l - start);
  return l;
}

}  // namespace bvafix
