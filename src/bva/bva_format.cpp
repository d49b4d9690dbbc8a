#include "bva/bva_format.h"

#include "bva/number_token.h"
#include "convert/fixed_point.h"

namespace bvafix::bva {

std::optional<double> frameTimeOf(std::string_view line) {
  std::string_view token;
  getNextNum(line, token, 0);
  if (token.empty()) return std::nullopt;
  if (const auto value = tokenValue(token); value && *value > 0) return value;
  return std::nullopt;
}

const char* channelName(int channel) {
  static constexpr const char* kNames[] = {"XTRAN", "YTRAN", "ZTRAN", "XROT", "YROT", "ZROT"};
  return kNames[channel];
}

}  // namespace bvafix::bva
