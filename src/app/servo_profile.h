// The servo profile (--servo PROFILE.toml): read and checked before any
// output is touched; every mistake is a usage error that names the
// profile's line.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "table/servo.h"

namespace bvafix {

// The profile at `path`, or what is wrong with it: "PATH:LINE: error: ...".
std::variant<servo::Profile, std::string> readServoProfile(const std::string& path);

// Each servo's segment among the table's `names` (of the capture named
// `capture`), or what is wrong: a segment the clip does not have or has
// twice, or a servo table longer than the table's
// counts allow (`frameTime` seconds a table frame, `frames` of them).
std::variant<std::vector<int>, std::string> servoSegments(const servo::Profile& profile,
                                                          const std::string& path,
                                                          const std::string& capture,
                                                          const std::vector<std::string>& names,
                                                          double frameTime, long frames);

}  // namespace bvafix
