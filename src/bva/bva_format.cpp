/*
 * Reads the two header values that need more than a fixed prefix: a block's frame time and a
 * segment's name.
 */
#include "bva/bva_format.h"

#include "bva/data_line.h"
#include "bva/number_token.h"

namespace bvafix::bva {

std::optional<double> frameTimeOf(std::string_view line) {
  std::string_view token;
  getNextNum(line, token, 0);
  if (token.empty()) return std::nullopt;
  // A first token whose value is 0, negative or unreadable gives no frame time, just as a missing
  // token does.
  if (const auto value = tokenValue(token); value && *value > 0) return value;
  return std::nullopt;
}

std::string_view segmentName(std::string_view headerLine) {
  const std::size_t colon = headerLine.find(':');
  std::string_view name =
      colon == std::string_view::npos ? headerLine : headerLine.substr(colon + 1);
  // For example, "Segment:\tHips \r\n" yields "Hips".
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!name.empty() && blank(name.front())) name.remove_prefix(1);
  while (!name.empty() && blank(name.back())) name.remove_suffix(1);
  return name;
}

}  // namespace bvafix::bva
