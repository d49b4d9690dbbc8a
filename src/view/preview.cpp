#include "view/preview.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "table/line_text.h"
#include "view/preview_page.h"

namespace bvafix {

namespace {

// The longest segment name the page shows, in bytes of the input.
constexpr std::size_t kMaxName = 64;
// What a page holds besides the values, at most: the fixed text, the counts
// and the warnings (a few lines of at most a few thousand bytes each).
constexpr std::size_t kFixedBytes = 64 * 1024;
// Per segment besides its values: the script around them and an escaped name.
constexpr std::size_t kSegmentBytes = 64 + 6 * kMaxName;
// Per shown frame of a segment: six values of at most "-32768" with ",\t"
// between them as the table line has them, a comma before, and one
// character of wrapped channels.
constexpr std::size_t kFrameBytes = 6 * 6 + 5 * 2 + 1 + 1;
// The text of a table line's values: six "-32768" and five ",\t", rounded up
// to whole 16-byte words.
constexpr std::size_t kValuesInLine = 48;
static_assert(kValuesInLine >= 6 * 6 + 5 * 2);

// The 64 characters that hold the wrapped channels of a frame, one bit each.
constexpr char kMask[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The length of the UTF-8 sequence that starts `text` and its code point, or
// 0 when it is not well formed (overlong forms and surrogates included).
std::size_t utf8Sequence(std::string_view text, char32_t& point) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    point = lead & 0x1fu;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    point = lead & 0x0fu;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    point = lead & 0x07u;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xc0u) != 0x80u) return 0;
    point = (point << 6) | (byte(k) & 0x3fu);
  }
  const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (point < least[length] || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff)) return 0;
  return length;
}

// `text` as a JavaScript string literal that is safe inside a script element:
// quotes, backslashes, markup characters and everything that is not
// printable ASCII are written as \uXXXX escapes; well-formed UTF-8 keeps its
// characters, any other byte becomes U+FFFD.
std::string jsString(std::string_view text) {
  std::string out = "\"";
  const auto escape = [&out](char32_t unit) {
    char escaped[16];
    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(unit));
    out.append(escaped);
  };
  while (!text.empty()) {
    const char c = text.front();
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&') {
      out.push_back(c);
      text.remove_prefix(1);
      continue;
    }
    char32_t point = byte;
    std::size_t length = byte < 0x80 ? 1 : utf8Sequence(text, point);
    if (length == 0) {
      point = 0xfffd;
      length = 1;
    }
    if (point >= 0x10000) {
      escape(0xd800 + ((point - 0x10000) >> 10));
      escape(0xdc00 + ((point - 0x10000) & 0x3ff));
    } else {
      escape(point);
    }
    text.remove_prefix(length);
  }
  out.push_back('"');
  return out;
}

}  // namespace

Preview::Preview(OutFile& page, std::string capture) : page_(page), capture_(std::move(capture)) {}

void Preview::start(const ClipStart& clip) {
  const std::int16_t segments = clip.table.segments;
  const std::int16_t frames = clip.table.frames;
  frameTime_ = clip.frameTime;
  if (clip.parents) parents_ = *clip.parents;
  rotationOrders_ = clip.rotationOrders;
  segments_ = segments;
  frames_ = frames;
  // As many frames of every segment as the page has room for, evenly spaced.
  const std::size_t count = segments > 0 ? static_cast<std::size_t>(segments) : 0;
  const std::size_t perSegment = frames > 0 ? static_cast<std::size_t>(frames) : 0;
  std::size_t room = perSegment;
  if (count > 0) {
    const std::size_t budget = kMaxPageBytes - kFixedBytes - kPreviewHead.size() -
                               kPreviewTail.size() - count * kSegmentBytes;
    room = std::max<std::size_t>(1, budget / (count * kFrameBytes));
  }
  step_ = room >= perSegment ? 1 : static_cast<int>((perSegment + room - 1) / room);
  shown_ = static_cast<int>((perSegment + static_cast<std::size_t>(step_) - 1) /
                            static_cast<std::size_t>(step_));
  page_.write(kPreviewHead);
}

void Preview::segment(const SegmentStart& segment) {
  if (segment.inStep) {
    name_ = segment.name.substr(0, kMaxName);
  } else {
    name_ = "segment " + std::to_string(segment.segment) + " (out of step)";
  }
  inStep_ = segment.inStep;
  beginSegment(segment.segment);
  if (segment.segment == 0 && segment.inStep) frameTime_ = segment.frameTime;
}

void Preview::beginSegment(std::int16_t segment) {
  endSegment();
  open_ = segment;
  wrapped_.clear();
  firstValue_ = true;
  page_.write("<script>S(");
  page_.write(jsString(name_));
  page_.write(inStep_ ? ",1,[" : ",0,[");
}

void Preview::endSegment() {
  if (open_ < 0) return;
  page_.write("],\"");
  page_.write({wrapped_.data(), wrapped_.size()});
  page_.write("\");</script>\n");
  open_ = -1;
}

void Preview::row(const Row& line) {
  if (line.frame % step_ != 0) return;
  const LineNotes& notes = line.notes;
  char* at = page_.reserve(1 + std::max(kMaxValuesText, kMaxTableLine));
  if (!firstValue_) *at++ = ',';
  firstValue_ = false;
  // The table line's values as they stand, tabs and all, when it is written
  // already: "{" and "},\n" cut off. Its values are at most kValuesInLine
  // bytes, copied whole: the table line's buffer holds kMaxTableLine bytes,
  // and the page's room here as many.
  if (notes.table.size() > 4) {
    static_assert(1 + kValuesInLine <= kMaxTableLine);
    std::memcpy(at, notes.table.data() + 1, kValuesInLine);
    page_.commit(at + notes.table.size() - 4);
  } else {
    page_.commit(writeValues(line.values, at));
  }
  wrapped_.push_back(kMask[notes.wrapped & 63u]);
}

void Preview::finish(const std::vector<std::string>& warnings) {
  endSegment();
  std::string info = "<script>start({capture:" + jsString(capture_) +
                     ",segments:" + std::to_string(segments_) +
                     ",frames:" + std::to_string(frames_) + ",step:" + std::to_string(step_) +
                     ",shown:" + std::to_string(shown_) + ",frameTime:";
  if (const std::optional<double> frameTime = fixedFrameTime_ ? fixedFrameTime_ : frameTime_) {
    char number[32];
    *std::to_chars(number, number + sizeof number - 1, *frameTime).ptr = '\0';
    info += number;
  } else {
    info += "null";
  }
  if (translationScale_ != layout::kTranslationScale) {
    char number[32];
    // The float's own value, which the conversion multiplied by.
    *std::to_chars(number, number + sizeof number - 1, static_cast<double>(translationScale_)).ptr =
        '\0';
    info.append(",scale:").append(number);
  }
  if (up_ == 'z') info += ",up:\"z\"";
  if (rotationOrders_) {
    info += ",local:true,orders:[";
    for (std::size_t k = 0; k < rotationOrders_->size(); ++k)
      info.append(k == 0 ? "" : ",").append(jsString((*rotationOrders_)[k]));
    info += "]";
  }
  info += ",parents:[";
  for (std::size_t k = 0; k < parents_.size(); ++k)
    info.append(k == 0 ? "" : ",").append(std::to_string(parents_[k]));
  info += "],warnings:[";
  for (std::size_t k = 0; k < warnings.size(); ++k) {
    if (k > 0) info += ",";
    info += jsString(warnings[k].substr(0, 2000));
  }
  info += "]});</script>\n";
  page_.write(info);
  page_.write(kPreviewTail);
}

}  // namespace bvafix
