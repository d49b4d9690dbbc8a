#include "view/report.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "base/console.h"
#include "base/cpu.h"
#include "table/layout.h"

namespace bvafix {

namespace {

// How far the stored value `stored` lies from the source value `value`, for
// channel `k`, exactly, as a double:
// - a translation is stored as trunc(N f) for the single-precision value f
//   and scale N (60, or --translation-scale's); N f, a product of two
//   24-bit significands, is exact in 48 bits and, unless the stored value is
//   0, below 2^15 in magnitude and within 1 of it, so |N f - stored| is
//   exact, and is the error in units of a step (1/N of a source unit);
// - a rotation turns back as stored * 45 / 512 (0.087890625 degrees), a
//   multiple of 2^-9 below 2^12; f has 24 significant bits and, unless the
//   stored value is 0, a magnitude of at least 1/16, so |f - back| spans
//   fewer than 53 bits and is exact, in degrees. With 0 stored it is |f|.
double errorOf(int k, double value, std::int16_t stored, float translationScale) {
  const double f = static_cast<float>(value);
  if (layout::isTranslation(k)) return std::fabs(f * translationScale - stored);
  return std::fabs(f - stored * layout::kRotationBack);
}

// Three decimals for an ordinary figure; a huge or tiny one in the short
// form, never hundreds of digits.
std::string readable(double value) {
  char text[64];
  const double magnitude = std::fabs(value);
  std::snprintf(text, sizeof text,
                magnitude < 1e9 && (magnitude >= 1e-3 || value == 0) ? "%.3f" : "%.6g", value);
  return text;
}

}  // namespace

std::string dividedExactly(double value, unsigned divisor) {
  // A double is a finite binary fraction, so its decimal expansion is finite
  // too: with 1074 decimals to_chars writes every digit of it. The long
  // division by `divisor` then goes over all of them, so the rounding is
  // decided on the exact quotient.
  char text[1500];
  const auto written =
      std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::fixed, 1074);
  if (written.ec != std::errc()) return "?";
  unsigned long long micros = 0;  // the quotient in millionths, truncated
  unsigned long long remainder = 0;
  int decimals = -1;  // decimals of the quotient so far; -1 before the point
  int firstDropped = -1;
  bool restNonZero = false;
  for (const char* p = text; p != written.ptr; ++p) {
    if (*p == '.') {
      decimals = 0;
      continue;
    }
    remainder = remainder * 10 + static_cast<unsigned>(*p - '0');
    const unsigned digit = static_cast<unsigned>(remainder / divisor);
    remainder %= divisor;
    if (decimals < 6) {
      micros = micros * 10 + digit;
      if (decimals >= 0) ++decimals;
    } else if (firstDropped < 0) {
      firstDropped = static_cast<int>(digit);
    } else if (digit != 0) {
      restNonZero = true;
    }
  }
  restNonZero = restNonZero || remainder != 0;
  if (firstDropped > 5 || (firstDropped == 5 && (restNonZero || micros % 2 == 1))) ++micros;
  std::string out = std::to_string(micros / 1000000) + ".";
  const std::string fraction = std::to_string(micros % 1000000);
  out.append(6 - fraction.size(), '0').append(fraction);
  return out;
}

std::string inSourceUnits(double error, float scale) {
  // scale = m 2^e with m a whole number of at most 24 bits: error / scale is
  // (error 2^-e) / m, the first factor exact, so the quotient is decided on
  // the exact value.
  int exponent = 0;
  const double fraction = std::frexp(static_cast<double>(scale), &exponent);
  const auto whole = static_cast<unsigned>(std::ldexp(fraction, 24));
  const int shift = exponent - 24;
  unsigned divisor = whole;
  int power = shift;
  while (divisor % 2 == 0 && divisor > 1) {
    divisor /= 2;
    ++power;
  }
  return dividedExactly(std::ldexp(error, -power), divisor);
}

void Report::start(const ClipStart& clip) {
  frameTime_ = clip.frameTime;
  if (keep_) {
    keptCounts_ = clip.table;
    // Grown as the rows come, not from the header's counts: memory follows
    // what the file holds.
    keptRows_ = static_cast<std::size_t>(std::max(tableBytes(clip.table), 0L) /
                                         layout::kValueBytes / layout::kChannels);
    keptValues_.clear();
    keptSources_.clear();
    keptMask_.clear();
  }
}

void Report::keep(const Row& row) {
  const std::size_t at =
      static_cast<std::size_t>(row.segment) * static_cast<std::size_t>(keptCounts_.frames) +
      static_cast<std::size_t>(row.frame);
  if (at >= keptRows_) return;
  if (at >= keptMask_.size()) {
    keptMask_.resize(at + 1);
    keptValues_.resize((at + 1) * layout::kChannels);
    keptSources_.resize((at + 1) * layout::kChannels);
  }
  const LineNotes& notes = row.notes;
  std::uint8_t mask = 0;
  for (int k = 0; k < layout::kChannels; ++k) {
    const std::size_t v = at * layout::kChannels + static_cast<std::size_t>(k);
    keptValues_[v] = row.values[static_cast<std::size_t>(k)];
    if (notes.source != nullptr && k < notes.tokens && !(notes.wrapped & (1u << k))) {
      keptSources_[v] = static_cast<float>(notes.source[k]);
      mask = static_cast<std::uint8_t>(mask | 1u << k);
    }
  }
  keptMask_[at] = mask;
}

void Report::usePacked(const packing::Packed& packed) {
  PackedFigures figures;
  figures.maxError = packed.maxError;
  figures.dataBytes = packed.dataBytes();
  figures.indexBytes = packed.indexBytes();
  figures.total.fill(-1);
  const packing::Decoder decoder(packed);
  const long segments = keptCounts_.segments;
  const long frames = keptCounts_.frames;
  std::vector<std::int16_t> out(static_cast<std::size_t>(segments * layout::kChannels));
  for (long f = 0; f < frames; ++f) {
    decoder.frame(f, out.data());
    for (long s = 0; s < segments; ++s) {
      const std::size_t row = static_cast<std::size_t>(s * frames + f);
      if (row >= keptMask_.size()) continue;  // a row that never came
      for (int k = 0; k < layout::kChannels; ++k) {
        const auto c = static_cast<std::size_t>(k);
        const std::int16_t value = out[static_cast<std::size_t>(s) * layout::kChannels + c];
        const std::size_t v = row * layout::kChannels + c;
        figures.steps[c] = std::max(figures.steps[c], std::labs(long{value} - keptValues_[v]));
        if (keptMask_[row] & (1u << k))
          figures.total[c] =
              std::max(figures.total[c], errorOf(k, keptSources_[v], value, translationScale_));
      }
    }
  }
  packed_ = figures;
}

void Report::segment(const SegmentStart& segment) {
  if (segment.segment == 0 && segment.inStep) frameTime_ = segment.frameTime;
}

Report::Report(Vectors vectors) {
#if defined(BVAFIX_AVX2)
  wide_ = vectors == Vectors::best && useAvx2();
#else
  (void)vectors;
#endif
  smallest_.fill(HUGE_VAL);
  largest_.fill(-HUGE_VAL);
  largestError_.fill(-1);
}

// A later value equal to an end keeps the first, as otherLine does; the
// errors as errorOf has them. Every channel's error is |f a - stored b|,
// with (a, b) = (N, 1) for a translation and (1, 45/512) for a rotation:
// a product by 1 is exact, so it is errorOf's figure to the bit.
#if defined(BVAFIX_AVX2)
__attribute__((target("avx2"))) void Report::fullLine(
    const double* source, const std::array<std::int16_t, layout::kChannels>& values) {
  // The stored values as doubles, sign-extended to 32 bits and converted
  // (exactly): channels 0 to 3 in one register, 4 and 5 in another.
  __m128i first4 = _mm_setzero_si128();
  std::int32_t last2;
  std::memcpy(&first4, values.data(), 8);
  std::memcpy(&last2, values.data() + 4, 4);
  const __m256d stored0 = _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(first4));
  const __m128d stored1 = _mm_cvtepi32_pd(_mm_cvtepi16_epi32(_mm_cvtsi32_si128(last2)));
  const __m256d value0 = _mm256_loadu_pd(source);
  const __m128d value1 = _mm_loadu_pd(source + 4);
  _mm256_storeu_pd(&smallest_[0], _mm256_min_pd(value0, _mm256_loadu_pd(&smallest_[0])));
  _mm_storeu_pd(&smallest_[4], _mm_min_pd(value1, _mm_loadu_pd(&smallest_[4])));
  _mm256_storeu_pd(&largest_[0], _mm256_max_pd(value0, _mm256_loadu_pd(&largest_[0])));
  _mm_storeu_pd(&largest_[4], _mm_max_pd(value1, _mm_loadu_pd(&largest_[4])));
  const __m256d f0 = _mm256_cvtps_pd(_mm256_cvtpd_ps(value0));
  const __m128d f1 = _mm_cvtps_pd(_mm_cvtpd_ps(value1));
  const double n = translationScale_;
  const __m256d error0 = _mm256_sub_pd(_mm256_mul_pd(f0, _mm256_set_pd(1.0, n, n, n)),
                                       _mm256_mul_pd(stored0, _mm256_set_pd(0.087890625, 1, 1, 1)));
  const __m128d error1 = _mm_sub_pd(f1, _mm_mul_pd(stored1, _mm_set1_pd(0.087890625)));
  const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  _mm256_storeu_pd(&largestError_[0], _mm256_max_pd(_mm256_and_pd(error0, magnitude),
                                                    _mm256_loadu_pd(&largestError_[0])));
  _mm_storeu_pd(&largestError_[4], _mm_max_pd(_mm_and_pd(error1, _mm256_castpd256_pd128(magnitude)),
                                              _mm_loadu_pd(&largestError_[4])));
  ++fullLines_;
}
#endif

// Performance-critical with --report: once per data line. The usual line,
// six values kept by the conversion and none wrapped, updates the six
// channels four and two at a time with no branch where the processor has
// the 32-byte vector kind; every other line, and every line elsewhere, goes
// one channel at a time. Measure a change with bench/measure.sh (the
// --report ratio).
void Report::row(const Row& line) {
  const LineNotes& notes = line.notes;
  if (keep_) [[unlikely]]
    keep(line);
#if defined(BVAFIX_AVX2)
  if (wide_ && notes.source != nullptr && notes.tokens == 6 && notes.wrapped == 0) [[likely]] {
    fullLine(notes.source, line.values);
    return;
  }
#endif
  otherLine(line.values, notes);
}

void Report::otherLine(const std::array<std::int16_t, layout::kChannels>& values,
                       const LineNotes& notes) {
  // The reader keeps the source values for an observer that asks for them.
  if (notes.source == nullptr) return;
  for (int k = 0; k < notes.tokens && k < layout::kChannels; ++k) {
    const double value = notes.source[k];
    const auto c = static_cast<std::size_t>(k);
    if (value < smallest_[c]) smallest_[c] = value;
    if (value > largest_[c]) largest_[c] = value;
    ++values_[c];
    if (notes.wrapped & (1u << k)) {
      ++wrapped_[c];
      continue;
    }
    largestError_[c] = std::max(largestError_[c], errorOf(k, value, values[c], translationScale_));
  }
}

void Report::useServos(const servo::Profile& profile, const servo::Table& table) {
  const char* units = profile.units == servo::Units::us ? "us" : "counts";
  char line[256];
  std::snprintf(line, sizeof line, "  servos: %ld frames at %g Hz, pulses in %s\n", table.frames,
                table.rateHz, units);
  servos_ = line;
  std::snprintf(line, sizeof line, "  %-16s %-16s %-7s %7s %7s %8s %6s %10s\n", "servo", "segment",
                "channel", "lowest", "highest", "clamped", "held", "lag (us)");
  servos_ += line;
  for (std::size_t s = 0; s < profile.servos.size(); ++s) {
    const servo::Servo& servo = profile.servos[s];
    const servo::Figures& f = table.figures[s];
    std::snprintf(line, sizeof line, "  %-16s %-16s %-7s %7ld %7ld %8ld %6ld %10.1f\n",
                  servo.name.c_str(), printable(servo.segment).c_str(),
                  layout::channelName(servo.channel), f.lowest, f.highest, f.clamped, f.held,
                  f.largestLag);
    servos_ += line;
  }
}

void Report::print(std::FILE* out, Counts counts) const {
  const std::int16_t segments = counts.segments;
  const std::int16_t frames = counts.frames;
  std::fprintf(out, "report: %d segment%s, %d frame%s", segments, segments == 1 ? "" : "s", frames,
               frames == 1 ? "" : "s");
  if (const std::optional<double> frameTime = fixedFrameTime_ ? fixedFrameTime_ : frameTime_) {
    std::fprintf(out, "; frame time %g s (%s frames per second), %s s in all", *frameTime,
                 readable(1.0 / *frameTime).c_str(),
                 readable(std::max<int>(frames, 0) * *frameTime).c_str());
  }
  std::fputs("\n", out);
  std::fprintf(out, "  %-7s %14s %14s %14s %8s\n", "channel", "smallest", "largest",
               "largest error", "wrapped");
  for (int k = 0; k < 6; ++k) {
    const auto c = static_cast<std::size_t>(k);
    if (values_[c] + fullLines_ == 0) {
      std::fprintf(out, "  %-7s %14s %14s %14s %8d\n", layout::channelName(k), "-", "-", "-", 0);
      continue;
    }
    // Six significant digits at most, so that the columns hold whatever the
    // reader computed (a BVH pose, say); a negative zero is a zero.
    char smallest[32], largest[32];
    std::snprintf(smallest, sizeof smallest, "%.6g", smallest_[c] + 0.0);
    std::snprintf(largest, sizeof largest, "%.6g", largest_[c] + 0.0);
    const std::string error =
        largestError_[c] < 0
            ? "-"
            : inSourceUnits(largestError_[c], layout::isTranslation(k) ? translationScale_ : 1.0f);
    std::fprintf(out, "  %-7s %14s %14s %14s %8ld\n", layout::channelName(k), smallest, largest,
                 error.c_str(), wrapped_[c]);
  }
  const long cells = segments > 0 && frames > 0 ? 6L * segments * frames : 0;
  std::fprintf(out,
               "  errors in source units (translation units, degrees), wrapped values left "
               "out\n"
               "  table: %ld bytes as int (4 bytes each), %ld bytes as int16_t\n",
               cells * 4, cells * 2);
  const long bytes = tableBytes(counts);
  std::fputs(servos_.c_str(), out);
  if (packed_) {
    const long packed = packed_->dataBytes + packed_->indexBytes;
    std::fprintf(out,
                 "  packed within %ld step%s: %ld bytes of data and %ld of index, %ld bytes for "
                 "the %ld of the table (%.2f to 1)\n",
                 packed_->maxError, packed_->maxError == 1 ? "" : "s", packed_->dataBytes,
                 packed_->indexBytes, packed, bytes, packed > 0 ? double(bytes) / packed : 0.0);
    std::fprintf(out, "  %-7s %14s %14s %14s\n", "channel", "packed steps", "packed error",
                 "with fixed pt");
    for (int k = 0; k < layout::kChannels; ++k) {
      const auto c = static_cast<std::size_t>(k);
      const float scale = layout::isTranslation(k) ? translationScale_ : 1.0f;
      // A step is 1/N of a unit, or 360/4096 of a degree.
      const double steps = static_cast<double>(packed_->steps[c]);
      const std::string error = layout::isTranslation(k)
                                    ? inSourceUnits(steps, scale)
                                    : inSourceUnits(steps * layout::kRotationBack, 1.0f);
      const std::string total =
          packed_->total[c] < 0 ? "-" : inSourceUnits(packed_->total[c], scale);
      std::fprintf(out, "  %-7s %14ld %14s %14s\n", layout::channelName(k), packed_->steps[c],
                   error.c_str(), total.c_str());
    }
    return;
  }
  if (bytes > layout::kNearProgmemBytes && servos_.empty())
    std::fprintf(out,
                 "  the int16_t table passes %ld bytes, the largest object of a 16-bit target: "
                 "--progmem makes it in parts\n",
                 layout::kNearProgmemBytes);
}

}  // namespace bvafix
