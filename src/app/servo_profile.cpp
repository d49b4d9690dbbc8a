/*
 * Reads a servo profile from a TOML file and checks it, so that every problem becomes one message
 * in the compiler form "PATH:LINE: error: WHAT". readServoProfile reads the file under a size
 * limit and refuses lines with too many dots. It then parses the text with toml++ and passes the
 * root table to profileOf, which checks the top-level keys and builds each [[servo]] through
 * servoOf. Each check returns a ProfileError at the first problem it meets, so only one mistake is
 * reported per run. servoSegments takes an already checked profile and a capture's segment names,
 * maps each servo to a segment index and checks the profile's timing.
 */
#include "app/servo_profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <toml++/toml.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "base/console.h"
#include "emit/c_names.h"
#include "table/layout.h"

namespace bvafix {

namespace {

// A mistake in the profile at `line` (0: the file as a whole).
struct ProfileError {
  long line;
  std::string what;
};

// toml++ keeps a source position for every node, and its lines count from 1, so a real position is
// never mistaken for 0, the file as a whole.
long lineOf(const toml::node& node) {
  return static_cast<long>(node.source().begin.line);
}

// A number of the profile as it reads there (1e+300, 900.6), never cut
// to a whole number.
std::string number(double value) {
  char text[32];
  // %.15g keeps up to 15 significant digits and switches to exponent form for large magnitudes, so
  // 900.6 prints as 900.6 and 1e+300 as 1e+300.
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

std::string quoted(std::string_view text) {
  std::string out(1, '\'');
  out.append(text).push_back('\'');
  return out;
}

// A number (whole or not) of `table` under `key`, if it is there.
std::optional<double> numberOf(const toml::table& table, std::string_view key,
                               std::optional<ProfileError>& error) {
  // A missing key is not an error and leaves `error` untouched. A key of another type, or inf or
  // nan, records an error at the key's line. value<double> also converts integers, so 1500 and
  // 1500.0 read alike. Each failing call overwrites `error`, so when several keys are wrong the
  // last one checked is the one reported.
  const toml::node* node = table.get(key);
  if (node == nullptr) return std::nullopt;
  if (const auto value = node->value<double>(); value && std::isfinite(*value)) return *value;
  error = ProfileError{lineOf(*node), std::string(key) + " must be a number"};
  return std::nullopt;
}

std::optional<std::string> stringOf(const toml::table& table, std::string_view key,
                                    std::optional<ProfileError>& error) {
  // Same contract as numberOf, but for strings; an empty string counts as a value and passes here.
  const toml::node* node = table.get(key);
  if (node == nullptr) return std::nullopt;
  if (const auto value = node->value<std::string>()) return *value;
  error = ProfileError{lineOf(*node), std::string(key) + " must be a string"};
  return std::nullopt;
}

// The keys of `table` that are none of `known`.
std::optional<ProfileError> unknownKey(const toml::table& table,
                                       std::initializer_list<std::string_view> known) {
  // Only the first unknown key met while walking the table is reported, together with the allowed
  // keys, e.g. "unknown key 'pwm' (the keys are rate_hz, units, pwm_hz, servo)" at the root.
  for (const auto& [key, node] : table) {
    bool found = false;
    for (std::string_view k : known) found = found || key.str() == k;
    if (!found) {
      std::string all;
      for (std::string_view k : known) all.append(all.empty() ? "" : ", ").append(k);
      return ProfileError{lineOf(node),
                          "unknown key " + quoted(key.str()) + " (the keys are " + all + ")"};
    }
  }
  return std::nullopt;
}

// A name's index here becomes Servo::channel: XTRAN 0, YTRAN 1, ZTRAN 2, XROT 3, YROT 4, ZROT 5.
constexpr std::string_view kChannels[] = {"XTRAN", "YTRAN", "ZTRAN", "XROT", "YROT", "ZROT"};

std::variant<servo::Servo, ProfileError> servoOf(const toml::table& table, long line) {
  if (auto unknown = unknownKey(table, {"name", "segment", "channel", "center_us", "us_per_unit",
                                        "min_us", "max_us", "max_speed"}))
    return *unknown;
  // Every key is read before any is required, so a key of the wrong type is reported ahead of a
  // missing one. `line` is the [[servo]] header's line, which a missing key is reported at.
  std::optional<ProfileError> error;
  servo::Servo servo;
  servo.line = line;
  const auto name = stringOf(table, "name", error);
  const auto segment = stringOf(table, "segment", error);
  const auto channel = stringOf(table, "channel", error);
  const auto center = numberOf(table, "center_us", error);
  const auto gain = numberOf(table, "us_per_unit", error);
  const auto min = numberOf(table, "min_us", error);
  const auto max = numberOf(table, "max_us", error);
  const auto speed = numberOf(table, "max_speed", error);
  if (error) return *error;
  // Of all the keys, only max_speed may be absent; servo.maxSpeed then keeps its default. The
  // first missing key, in this order, is the one named.
  const std::pair<bool, const char*> required[] = {
      {name.has_value(), "name"},        {segment.has_value(), "segment"},
      {channel.has_value(), "channel"},  {center.has_value(), "center_us"},
      {gain.has_value(), "us_per_unit"}, {min.has_value(), "min_us"},
      {max.has_value(), "max_us"}};
  for (const auto& [given, key] : required)
    if (!given) return ProfileError{line, "this [[servo]] has no " + std::string(key)};
  servo.name = *name;
  // The name must be non-empty, must not start with a digit, and may hold only ASCII letters,
  // digits and '_'. For example, "2arm" and "arm-l" are refused while "arm_l" passes. printable
  // keeps control bytes in a refused name from reaching the terminal.
  if (servo.name.empty() || isAsciiDigit(servo.name.front()) ||
      !std::all_of(servo.name.begin(), servo.name.end(),
                   [](char c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == '_'; }))
    return ProfileError{lineOf(*table.get("name")),
                        "the servo name " + quoted(printable(servo.name)) +
                            " is not a C identifier (letters, digits and '_', not first a digit)"};
  // A name that identifierPart would change is refused, because the name becomes part of generated
  // C names.
  if (servo.name != identifierPart(servo.name))
    return ProfileError{lineOf(*table.get("name")),
                        "the servo name " + quoted(servo.name) +
                            " would make names C and C++ reserve: no '_' first or last, no '__'"};
  servo.segment = *segment;
  // From here on, the servo's line is the line of its segment key, so servoSegments points at that
  // key when the capture lacks the segment.
  servo.line = lineOf(*table.get("segment"));
  const auto known = std::find(std::begin(kChannels), std::end(kChannels), *channel);
  if (known == std::end(kChannels))
    return ProfileError{lineOf(*table.get("channel")),
                        "unknown channel " + quoted(printable(*channel)) +
                            " (XROT, YROT, ZROT, XTRAN, YTRAN or ZTRAN)"};
  servo.channel = static_cast<int>(known - std::begin(kChannels));
  servo.center = *center;
  servo.gain = *gain;
  servo.min = *min;
  servo.max = *max;
  // Equal limits are allowed; only a min_us above max_us is refused.
  if (servo.min > servo.max)
    return ProfileError{lineOf(*table.get("min_us")),
                        "min_us " + number(servo.min) + " is above max_us " + number(servo.max)};
  // Both limits must fit an unsigned 16-bit count of microseconds. When both are out of range,
  // min_us is the one reported.
  if (servo.min < 0 || servo.max > 65535)
    return ProfileError{lineOf(*table.get(servo.min < 0 ? "min_us" : "max_us")),
                        "the limits must lie from 0 to 65535 microseconds, not " +
                            number(servo.min < 0 ? servo.min : servo.max)};
  if (speed) {
    // Zero and negative speeds are refused; numberOf has already refused inf and nan.
    if (!(*speed > 0))
      return ProfileError{lineOf(*table.get("max_speed")), "max_speed must be above 0"};
    servo.maxSpeed = *speed;
  }
  return servo;
}

std::variant<servo::Profile, ProfileError> profileOf(const toml::table& root) {
  if (auto unknown = unknownKey(root, {"rate_hz", "units", "pwm_hz", "servo"})) return *unknown;
  std::optional<ProfileError> error;
  servo::Profile profile;
  // rate_hz stays optional in the profile: an absent rate stays empty, and only a rate that is
  // given must be above 0.
  profile.rateHz = numberOf(root, "rate_hz", error);
  const auto units = stringOf(root, "units", error);
  const auto pwm = numberOf(root, "pwm_hz", error);
  if (error) return *error;
  if (profile.rateHz && !(*profile.rateHz > 0))
    return ProfileError{lineOf(*root.get("rate_hz")), "rate_hz must be above 0"};
  if (units && *units != "us" && *units != "pca9685")
    return ProfileError{lineOf(*root.get("units")),
                        "units must be \"us\" or \"pca9685\", not " + quoted(printable(*units))};
  // When units is absent, the profile uses microseconds.
  profile.units = units && *units == "pca9685" ? servo::Units::pca9685 : servo::Units::us;
  // pwm_hz replaces the Profile's default only when it is given.
  if (pwm) {
    if (!(*pwm > 0)) return ProfileError{lineOf(*root.get("pwm_hz")), "pwm_hz must be above 0"};
    profile.pwmHz = *pwm;
  }
  const toml::node* servos = root.get("servo");
  const toml::array* list = servos ? servos->as_array() : nullptr;
  // A servo key that is a plain value, an inline table, or an array holding anything but tables is
  // refused at its own line.
  if (servos && (!list || !list->is_array_of_tables()))
    return ProfileError{lineOf(*servos), "servo must be an array of tables, [[servo]]"};
  if (!list || list->empty()) return ProfileError{0, "the profile has no [[servo]]"};
  // Past the limit, the line reported is that of the first servo beyond it, the one at index
  // kMaxServos.
  if (list->size() > servo::kMaxServos)
    return ProfileError{lineOf(*list->get(servo::kMaxServos)),
                        "more than " + std::to_string(servo::kMaxServos) + " servos"};
  // The enum constants are the names in upper case: those must differ.
  std::map<std::string, std::pair<std::string, long>> names;  // by upper case: name, line
  for (const toml::node& node : *list) {
    // as_table cannot be null here, because the array was already checked to hold only tables.
    auto made = servoOf(*node.as_table(), lineOf(node));
    if (auto* failed = std::get_if<ProfileError>(&made)) return *failed;
    servo::Servo& servo = std::get<servo::Servo>(made);
    const long line = lineOf(*node.as_table()->get("name"));
    // Names are keyed by their upper case, the form they take in enum constants. For example,
    // "arm" and later "ARM" collide, and the second is reported with the first one's line.
    const auto [at, added] = names.try_emplace(upper(servo.name), servo.name, line);
    if (!added)
      return ProfileError{line, "the servos " + quoted(at->second.first) + " (line " +
                                    std::to_string(at->second.second) + ") and " +
                                    quoted(servo.name) + " make one C name, *_SERVO_" +
                                    upper(servo.name) + ": name them apart"};
    // With pca9685 units, a pulse must fit inside one PWM period of 1e6 / pwm_hz microseconds. At
    // pwm_hz 50 the period is 20000: max_us 2500 gives 125000 and passes, while max_us 25000 gives
    // 1.25e6 and is refused.
    if (profile.units == servo::Units::pca9685 && servo.max * profile.pwmHz > 1e6)
      return ProfileError{lineOf(*node.as_table()->get("max_us")),
                          "max_us is longer than a period of pwm_hz"};
    profile.servos.push_back(std::move(servo));
  }
  return profile;
}

// The parser nests a table for every part of a dotted key or header, on
// the stack (arrays and inline tables it bounds itself): a line with more
// dots outside strings and comments than a profile ever needs is refused
// before it is parsed. Strings may span lines; keys and headers may not.
std::optional<ProfileError> deepLine(std::string_view text) {
  long line = 1;
  int dots = 0;
  char quote = 0;
  bool comment = false;
  // Inside a comment nothing counts until the line ends. Inside a string only the closing quote
  // matters, and only double-quoted strings have backslash escapes, which skip the next byte, so
  // "a\"b" stays one string. `quote` is not reset at a line break, so a string may continue onto
  // the next line.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      // Dots are counted per line. For example, `servo.a.b = 1` counts 2 dots, `x = "1.2.3"`
      // counts none, and `center_us = 1500.5` counts 1.
      dots = 0;
      comment = false;
    } else if (comment) {
    } else if (quote != 0) {
      if (c == '\\' && quote == '"')
        ++i;
      else if (c == quote)
        quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '#') {
      comment = true;
    } else if (c == '.' && ++dots > servo::kMaxProfileDots) {
      return ProfileError{line, "more than " + std::to_string(servo::kMaxProfileDots) +
                                    " dots outside strings on a line: nested too deep"};
    }
  }
  return std::nullopt;
}

std::string message(const std::string& path, const ProfileError& error) {
  // Built by appending: GCC 12 warns falsely (-Wrestrict) on ":" + string.
  std::string text = path;
  if (error.line > 0) text.append(":").append(std::to_string(error.line));
  return text.append(": error: ").append(error.what);
}

}  // namespace

std::variant<servo::Profile, std::string> readServoProfile(const std::string& path) {
  // Opened without waiting (a FIFO with no writer would block the open) and
  // refused unless it is a regular file of a bounded size.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // A failed open is reported with the path and the system's reason only, with no line.
  if (fd < 0) return path + ": error: " + std::strerror(errno);
  struct stat info {};
  std::string text;
  std::string failed;
  // The checks run on the open descriptor, so they describe the very file that is then read. A
  // size exactly at the limit is accepted.
  if (::fstat(fd, &info) != 0) {
    failed = std::strerror(errno);
  } else if (!S_ISREG(info.st_mode)) {
    failed = "not a regular file";
  } else if (info.st_size > servo::kMaxProfileBytes) {
    failed = "larger than " + std::to_string(servo::kMaxProfileBytes) + " bytes";
  } else {
    // Read up to one byte past the limit: a file that grew since fstat is
    // still caught.
    text.resize(static_cast<std::size_t>(servo::kMaxProfileBytes) + 1);
    std::size_t have = 0;
    // Reads until end of file or until the buffer is full. A read interrupted by a signal is
    // retried; any other error stops the loop and keeps the system's reason.
    while (have < text.size()) {
      const ssize_t got = ::read(fd, text.data() + have, text.size() - have);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        failed = std::strerror(errno);
        break;
      }
      if (got == 0) break;
      have += static_cast<std::size_t>(got);
    }
    text.resize(have);
    // `have` can exceed the limit by one byte at most, and that is enough to tell the file is too
    // large. For example, with a limit of L, a file that grew to L+5 bytes fills the L+1 buffer
    // and is refused.
    if (failed.empty() && have > static_cast<std::size_t>(servo::kMaxProfileBytes))
      failed = "larger than " + std::to_string(servo::kMaxProfileBytes) + " bytes";
  }
  ::close(fd);
  // Every path after the open has reached the close by this point, so no error return leaves the
  // descriptor open.
  if (!failed.empty()) return path + ": error: " + failed;
  // The dot check runs before parsing, so a refused file never reaches the parser.
  if (auto tooDeep = deepLine(text)) return message(path, *tooDeep);

  // The path is given as the source name, and a parse error comes with its own line.
  toml::parse_result parsed = toml::parse(text, path);
  if (!parsed) {
    const toml::parse_error& error = parsed.error();
    return message(
        path, {static_cast<long>(error.source().begin.line), std::string(error.description())});
  }
  auto profile = profileOf(parsed.table());
  if (auto* wrong = std::get_if<ProfileError>(&profile)) return message(path, *wrong);
  return std::get<servo::Profile>(std::move(profile));
}

std::variant<std::vector<int>, std::string> servoSegments(const servo::Profile& profile,
                                                          const std::string& path,
                                                          const std::string& capture,
                                                          const std::vector<std::string>& names,
                                                          double frameTime, long frames) {
  // Builds one segment index per servo, in profile order, by looking each servo's segment up by
  // name in `names`.
  std::vector<int> segments;
  for (const servo::Servo& servo : profile.servos) {
    const auto at = std::find(names.begin(), names.end(), servo.segment);
    if (at == names.end()) {
      std::string has;
      // The message lists every segment name the capture has, separated by commas.
      for (const std::string& name : names) has.append(has.empty() ? "" : ", ").append(name);
      return message(path, {servo.line, capture + " has no segment " + quoted(servo.segment) +
                                            "; it has " + has});
    }
    // A name that appears twice is refused even though the lookup found its first occurrence; both
    // indices are reported.
    if (const auto again = std::find(at + 1, names.end(), servo.segment); again != names.end())
      return message(
          path,
          {servo.line, capture + " has two segments named " + quoted(servo.segment) + " (" +
                           std::to_string(at - names.begin()) + " and " +
                           std::to_string(again - names.begin()) + "): a servo cannot tell which"});
    segments.push_back(static_cast<int>(at - names.begin()));
  }
  const auto timing = servo::timing(profile, frameTime, frames);
  if (const auto* why = std::get_if<std::string>(&timing)) return message(path, {0, *why});
  return segments;
}

}  // namespace bvafix
