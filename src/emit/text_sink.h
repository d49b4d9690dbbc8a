// Where generated text goes as it is made: the output file, or a string.
// Text of a large table is written piece by piece, never held whole.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace bvafix {

using TextSink = std::function<void(std::string_view)>;

// A sink that appends to `text`.
inline TextSink appendTo(std::string& text) {
  return [&text](std::string_view piece) { text.append(piece); };
}

}  // namespace bvafix
