// One capture of a run: a module holds one, a bank several.
#pragma once

#include <string>

namespace bvafix {

struct ClipSource {
  std::string name;   // the clip's name in a bank (a C identifier); empty for one capture
  std::string input;  // the capture as given
};

}  // namespace bvafix
