/*
 * Writes each control byte as \xHH in lower-case hex, high nibble first: byte 0x07 becomes \x07,
 * while tab and bytes from 0x80 up pass through unchanged.
 */
#include "base/console.h"

namespace bvafix {

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t') || byte == 0x7f) {
      constexpr char kHex[] = "0123456789abcdef";
      out.append("\\x").push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 15]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace bvafix
