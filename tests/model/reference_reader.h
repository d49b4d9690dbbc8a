// The line pieces of a byte string, one byte at a time, the plainest way the
// DOS text rules can be written: the model that LineReader must match.
#pragma once

#include <string>
#include <vector>

namespace bvafix::testing {

inline std::vector<std::string> referencePieces(const std::string& bytes) {
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : bytes) {
    if (c == '\x1a') break;  // Ctrl-Z: the end of the input
    if (c == '\r') continue;
    piece += c;
    if (c == '\n' || piece.size() == 254) {
      pieces.push_back(piece);
      piece.clear();
    }
  }
  if (!piece.empty()) pieces.push_back(piece);
  // The text of a piece ends at its first NUL.
  for (auto& p : pieces) p = p.substr(0, p.find('\0'));
  return pieces;
}

}  // namespace bvafix::testing
