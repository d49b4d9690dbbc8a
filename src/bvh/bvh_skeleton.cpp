/*
 * Parses a BVH file's HIERARCHY and the MOTION header into a Skeleton, and parses the numbers the
 * file holds. readHeader gives the tokens to a Parser, and its run reads HIERARCHY, each ROOT tree
 * in turn, then Frames and Frame Time. When run returns, the next token is the first motion value.
 * Parser keeps the word last read in word_. Its helpers return false after storing a Malformed in
 * error_, and run passes that on. Joints are appended in file order with their parent's index, so
 * every parent's index is below its children's.
 */
#include "bvh/bvh_skeleton.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "base/exact_decimal.h"

namespace bvafix::bvh {

namespace {

// The order must match Channel's enumerators: channelOf casts the index, hasPosition takes
// positions as the first three, and rotationOrder takes rotations as the last three.
constexpr std::string_view kNames[] = {"Xposition", "Yposition", "Zposition",
                                       "Xrotation", "Yrotation", "Zrotation"};

// The match is exact and case-sensitive. Any other word, including the empty word at the end,
// gives nullopt, and that ends jointHead's channel list.
std::optional<Channel> channelOf(std::string_view word) {
  for (std::size_t k = 0; k < std::size(kNames); ++k)
    if (word == kNames[k]) return static_cast<Channel>(k);
  return std::nullopt;
}

// A 50-byte word shows as its first 40 bytes followed by ...' and an empty word means the tokens
// ran out.
std::string shown(std::string_view word) {
  if (word.empty()) return "the end of the file";
  std::string text = "'";
  text.append(word.substr(0, 40)).append(word.size() > 40 ? "...'" : "'");
  return text;
}

class Parser {
 public:
  explicit Parser(Tokens& tokens) : tokens_(tokens) {}

  std::variant<Skeleton, Malformed> run() {
    word_ = tokens_.next();
    if (word_ != "HIERARCHY") return expected("HIERARCHY");
    word_ = tokens_.next();
    if (word_ != "ROOT") return expected("ROOT");
    // Several ROOTs may follow one another. Each tree leaves word_ at the word after its root's
    // closing brace.
    while (word_ == "ROOT") {
      if (!tree()) return *error_;
    }
    if (word_ != "MOTION") return expected("ROOT or MOTION");
    if (tokens_.next() != "Frames:") return expected("Frames:");
    const std::optional<long> frames = count();
    if (!frames) return expected("a frame count");
    if (*frames > kMaxCount)
      return Malformed{tokens_.line(), "Frames: " + std::to_string(*frames) +
                                           " is more than 32767: the table's counts are 16-bit"};
    skeleton_.frames = *frames;
    if (tokens_.next() != "Frame") return expected("Frame Time:");
    if (tokens_.next() != "Time:") return expected("Frame Time:");
    word_ = tokens_.next();
    const std::optional<double> time = numberOf(word_);
    if (!time) return expected("a frame time");
    // A zero or negative frame time is ignored, and the skeleton keeps its default frameTime.
    if (*time > 0) skeleton_.frameTime = *time;
    return std::move(skeleton_);
  }

 private:
  // The message quotes word_, so callers set word_ to the offending word before calling this.
  Malformed expected(const std::string& what) {
    return Malformed{tokens_.line(), "expected " + what + ", found " + shown(word_)};
  }
  bool fail(const std::string& what) {
    error_ = expected(what);
    return false;
  }
  // Only a plain non-negative decimal integer is accepted: "+3", "-1", "3.0" and values too large
  // for long all give nullopt.
  std::optional<long> count() {
    word_ = tokens_.next();
    long value = 0;
    const auto [end, ec] = std::from_chars(word_.data(), word_.data() + word_.size(), value);
    if (ec != std::errc() || end != word_.data() + word_.size() || value < 0) return std::nullopt;
    return value;
  }

  // A ROOT and every joint below it; `word_` is "ROOT". The joints that are
  // open are kept on a stack of their own, not the call stack, so that any
  // depth the joint limit allows is read.
  bool tree() {
    // Holds the indices of joints whose brace is still open; open.back() becomes the parent of the
    // next JOINT.
    std::vector<int> open;
    if (!jointHead(-1, open)) return false;
    while (!open.empty()) {
      if (word_ == "}") {
        open.pop_back();
        word_ = tokens_.next();
      } else if (word_ == "JOINT") {
        if (!jointHead(open.back(), open)) return false;
      } else if (word_ == "End") {
        // An End Site gets no joint of its own and is never pushed, so its '}' is consumed inside
        // endSite.
        if (!endSite()) return false;
      } else {
        return fail("JOINT, End Site or '}'");
      }
    }
    return true;
  }

  // ROOT or JOINT up to its channels: its name, its '{', OFFSET and
  // CHANNELS; `word_` is the keyword. The joint is pushed on `open`.
  bool jointHead(int parent, std::vector<int>& open) {
    const std::string_view first = tokens_.next();
    // "ROOT {" has no name, and neither does a file that ends after the keyword.
    if (first.empty() || first == "{" || first == "}") {
      word_ = first;
      return fail("a joint name");
    }
    std::string name(first);
    // A name may hold spaces (some exporters write "JOINT upper arm.L"): it
    // is the rest of the line.
    name += tokens_.restOfLine();
    if (name.size() > kMaxName) {
      error_ = Malformed{tokens_.line(), "the joint name " + shown(name) + " is longer than " +
                                             std::to_string(kMaxName) + " bytes"};
      return false;
    }
    // The limit is checked before the push, so the joint count never exceeds kMaxCount.
    if (skeleton_.joints.size() >= static_cast<std::size_t>(kMaxCount)) {
      error_ = Malformed{tokens_.line(), "more than 32767 joints: the table's counts are 16-bit"};
      return false;
    }
    const int index = static_cast<int>(skeleton_.joints.size());
    skeleton_.joints.push_back(Joint{name, parent, {}, {}});
    word_ = tokens_.next();
    if (word_ != "{") return fail("'{'");
    word_ = tokens_.next();
    if (word_ != "OFFSET") return fail("OFFSET");
    for (double& v : skeleton_.joints[static_cast<std::size_t>(index)].offset) {
      word_ = tokens_.next();
      const std::optional<double> value = numberOf(word_);
      if (!value) return fail("a number of the OFFSET");
      v = *value;
    }
    word_ = tokens_.next();
    if (word_ != "CHANNELS") return fail("CHANNELS");
    const long channelsLine = tokens_.line();
    const std::optional<long> n = count();
    if (!n || *n > 6) return fail("a channel count from 0 to 6");
    std::vector<Channel>& channels = skeleton_.joints[static_cast<std::size_t>(index)].channels;
    // Names are read until a word that is not a channel name, and that word stays in word_ for
    // tree. For example, "CHANNELS 3 Xrotation Yrotation Zrotation JOINT" reads three names and
    // stops at JOINT.
    for (word_ = tokens_.next(); const std::optional<Channel> c = channelOf(word_);
         word_ = tokens_.next())
      channels.push_back(*c);
    if (static_cast<long>(channels.size()) != *n) {
      // A structural word means the count disagrees with the names, and that is reported at the
      // CHANNELS line, e.g. "CHANNELS 6 names 3 channels". Any other stopping word is reported as
      // a bad channel name.
      if (word_ != "JOINT" && word_ != "End" && word_ != "}")
        return fail("a channel name (Xposition ... Zrotation)");
      error_ = Malformed{channelsLine, "CHANNELS " + std::to_string(*n) + " names " +
                                           std::to_string(channels.size()) + " channels"};
      return false;
    }
    // A channel named twice would be read one way for world poses and
    // another for --local: refused.
    for (std::size_t k = 0; k < channels.size(); ++k)
      if (std::find(channels.begin(), channels.begin() + static_cast<long>(k), channels[k]) !=
          channels.begin() + static_cast<long>(k)) {
        error_ = Malformed{channelsLine, "the joint " + shown(name) + " names " +
                                             std::string(kNames[static_cast<int>(channels[k])]) +
                                             " twice in its CHANNELS"};
        return false;
      }
    // This is the running total of values each MOTION frame must hold.
    skeleton_.channels += channels.size();
    open.push_back(index);
    return true;
  }

  // End Site { OFFSET x y z }; `word_` is "End".
  bool endSite() {
    word_ = tokens_.next();
    if (word_ != "Site") return fail("Site");
    if ((word_ = tokens_.next()) != "{") return fail("'{'");
    if ((word_ = tokens_.next()) != "OFFSET") return fail("OFFSET");
    // The End Site's three offsets are checked to be numbers, then discarded.
    for (int k = 0; k < 3; ++k)
      if (!numberOf(word_ = tokens_.next())) return fail("a number of the OFFSET");
    if ((word_ = tokens_.next()) != "}") return fail("'}'");
    // Leaves word_ at the word after the End Site's brace, which tree then examines.
    word_ = tokens_.next();
    return true;
  }

  Tokens& tokens_;
  Skeleton skeleton_;
  std::string_view word_;
  std::optional<Malformed> error_;
};

}  // namespace

bool Joint::hasPosition() const {
  for (const Channel c : channels)
    if (c <= Channel::zPosition) return true;
  return false;
}

// Rotation letters come out in channel order: Zrotation Xrotation Yrotation gives "ZXY", and a
// joint with no rotations gives "".
std::string Joint::rotationOrder() const {
  std::string order;
  for (const Channel c : channels)
    if (c >= Channel::xRotation)
      order.push_back(static_cast<char>('X' + (static_cast<int>(c) - 3)));
  return order;
}

// Performance-critical: every value of the MOTION section passes here.
// Measure a change with bench/measure.sh (instructions per joint-frame).
std::optional<double> numberOf(std::string_view word) {
  // Only one '+' is dropped. "++5" then fails both paths, because neither the loop nor from_chars
  // accepts '+'.
  if (word.starts_with('+')) {
    word.remove_prefix(1);
    if (word.starts_with('-')) return std::nullopt;  // "+-5" is not a number
  }
  // The usual short decimal, [-]digits[.digits] with at most 19 digits and a
  // whole of at most 2^53: exact_decimal::quotient gives it as from_chars
  // does (tests/bvh_skeleton_test.cpp compares the two).
  {
    std::size_t i = word.starts_with('-') ? 1 : 0;
    std::uint64_t whole = 0;
    int digits = 0, fraction = 0;
    bool point = false;
    for (; i < word.size(); ++i) {
      const char c = word[i];
      if (c >= '0' && c <= '9') {
        // Overflow can only happen past 19 digits, and the digits <= 19 test rejects those.
        whole = whole * 10 + static_cast<unsigned>(c - '0');
        ++digits;
        // Counts the digits after the point. For "-12.50": whole 1250, fraction 2, negative,
        // giving -12.5.
        fraction += point;
      } else if (c == '.' && !point) {
        point = true;
      } else {
        break;
      }
    }
    // "." and "" have no digits, and "5e3" stops at 'e'; all three go on to from_chars. "5." is
    // accepted here as 5.
    if (i == word.size() && digits > 0 && digits <= 19 &&
        exact_decimal::fits(whole, static_cast<unsigned long>(fraction)))
      return exact_decimal::quotient(whole, static_cast<unsigned long>(fraction),
                                     word.starts_with('-'));
  }
  double value = 0;
  // from_chars also takes exponents and long mantissas here. It parses "inf" and "nan" as well,
  // and isfinite rejects them.
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec != std::errc() || end != word.data() + word.size() || word.empty() ||
      !std::isfinite(value))
    return std::nullopt;
  return value;
}

// The tokens advance either way. On failure they stand where parsing stopped, and the Malformed
// carries that line.
std::variant<Skeleton, Malformed> readHeader(Tokens& tokens) {
  return Parser(tokens).run();
}

}  // namespace bvafix::bvh
