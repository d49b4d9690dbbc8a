#include "table/packing.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace bvafix::packing {

namespace {

// The keys move by at most this many steps when the packer looks for the
// pair of lines that leaves the narrowest residuals: on the real captures
// measured, 2 steps in one pass keep all but 1.5% of what 3 steps in two
// passes gain, in half the time.
constexpr long kKeySearch = 2;
constexpr int kSearchPasses = 1;

long floorDiv(long a, long b) {
  const long q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// A 16-bit value as the signed number it stands for.
long asSigned(std::uint16_t v) {
  return v >= 0x8000u ? static_cast<long>(v) - 0x10000L : static_cast<long>(v);
}

int bitsFor(unsigned long v) {
  int n = 0;
  while (v != 0) {
    ++n;
    v >>= 1;
  }
  return n;
}

int widthOf(int code) {
  return code == kWidthOf16 ? 16 : code;
}

// The line through keys `from` and `to` (in steps) at frame i of a block.
std::uint16_t line(std::uint16_t from, std::uint16_t to, long i, int shift) {
  const long d = asSigned(static_cast<std::uint16_t>(to - from));
  return static_cast<std::uint16_t>(from + ((d * i) >> shift));  // a floor, as C++20 shifts
}

// One channel made for one block size. Its residuals, one a frame as
// stored (two's complement), replace its values in the table.
struct ChannelCode {
  Channel channel;
  std::vector<std::uint16_t> keys;   // the keys' stored bits, one a record
  std::vector<std::uint8_t> widths;  // width codes, one a block
};

class ChannelPacker {
 public:
  ChannelPacker(std::span<std::int16_t> table, long frames, long stride, int shift)
      : table_(table), frames_(frames), stride_(stride), shift_(shift) {}

  long value(long frame) const { return table_[static_cast<std::size_t>(frame * stride_)]; }

  // The channel's code; its residuals then stand in the table in place of
  // its values.
  ChannelCode pack(long maxError) {
    ChannelCode code = made(maxError);
    if (!code.channel.constant)
      for (long f = 0; f < frames_; ++f)
        table_[static_cast<std::size_t>(f * stride_)] =
            static_cast<std::int16_t>(asSigned(residuals_[static_cast<std::size_t>(f)]));
    return code;
  }

 private:
  ChannelCode made(long maxError) {
    ChannelCode code;
    long lo = value(0);
    long hi = lo;
    for (long f = 1; f < frames_; ++f) {
      lo = std::min(lo, value(f));
      hi = std::max(hi, value(f));
    }
    code.channel.base = static_cast<std::uint16_t>(lo);
    if (lo == hi) {
      code.channel.constant = true;
      return code;
    }
    if (maxError > 0 && withStep(code, lo, maxError)) return code;
    code.channel.exact = maxError > 0;
    withStep(code, lo, 0);
    return code;
  }

  long blocks() const { return (frames_ + (1L << shift_) - 1) >> shift_; }
  long framesOf(long block) const { return std::min(1L << shift_, frames_ - (block << shift_)); }
  // The residual stored for `frame` on a line at `at`, both in steps.
  long residual(long frame, std::uint16_t at) const {
    return asSigned(static_cast<std::uint16_t>(target_[static_cast<std::size_t>(frame)] - at));
  }
  // The bits of block `block`'s residuals between keys qa and qb.
  long blockBits(long block, long qa, long qb) const {
    long lo = 0;
    long hi = 0;
    const long n = framesOf(block);
    const auto a = static_cast<std::uint16_t>(qa);
    const auto b = static_cast<std::uint16_t>(qb);
    for (long i = 0; i < n; ++i) {
      const long q = residual((block << shift_) + i, line(a, b, i, shift_));
      lo = std::min(lo, q);
      hi = std::max(hi, q);
    }
    return n * widthOf(widthCode(lo, hi));
  }

  // Makes the channel with step 2 error + 1: each value is stored as the
  // number of steps from the smallest (less the error) that comes nearest;
  // false when one would not come back within the error (past the edge of
  // 16 bits).
  bool withStep(ChannelCode& code, long lo, long error) {
    const long step = 2 * error + 1;
    target_.resize(static_cast<std::size_t>(frames_));
    for (long f = 0; f < frames_; ++f)
      target_[static_cast<std::size_t>(f)] =
          static_cast<std::uint16_t>(floorDiv(value(f) - lo + error, step));
    const long n = blocks();
    std::vector<long> q(static_cast<std::size_t>(n + 1));
    for (long j = 0; j <= n; ++j)
      q[static_cast<std::size_t>(j)] =
          target_[static_cast<std::size_t>(std::min(j << shift_, frames_ - 1))];
    // Each key in turn moves to where its two blocks need the fewest bits.
    for (int pass = 0; pass < kSearchPasses; ++pass) {
      for (long j = 0; j <= n; ++j) {
        const auto cost = [&](long at) {
          long bits = 0;
          if (j > 0) bits += blockBits(j - 1, q[static_cast<std::size_t>(j - 1)], at);
          if (j < n) bits += blockBits(j, at, q[static_cast<std::size_t>(j + 1)]);
          return bits;
        };
        long& here = q[static_cast<std::size_t>(j)];
        long best = cost(here);
        const long from = here;
        for (long d = -kKeySearch; d <= kKeySearch; ++d) {
          const long at = from + d;
          if (d == 0 || at < 0 || at > 0xFFFF) continue;
          if (const long bits = cost(at); bits < best) {
            best = bits;
            here = at;
          }
        }
      }
    }
    code.keys.assign(q.begin(), q.end());
    code.widths.clear();
    residuals_.clear();
    unsigned long largest = 0;
    for (long k : q) largest = std::max(largest, static_cast<unsigned long>(k));
    code.channel.keyBits = static_cast<std::uint8_t>(bitsFor(largest));
    for (long j = 0; j < n; ++j) {
      long rlo = 0;
      long rhi = 0;
      const auto a = static_cast<std::uint16_t>(q[static_cast<std::size_t>(j)]);
      const auto b = static_cast<std::uint16_t>(q[static_cast<std::size_t>(j + 1)]);
      for (long i = 0; i < framesOf(j); ++i) {
        const long f = (j << shift_) + i;
        const std::uint16_t at = line(a, b, i, shift_);
        const long r = residual(f, at);
        const long back = asSigned(static_cast<std::uint16_t>(lo + step * (at + r)));
        if (back < value(f) - error || back > value(f) + error) return false;
        rlo = std::min(rlo, r);
        rhi = std::max(rhi, r);
        residuals_.push_back(static_cast<std::uint16_t>(r));
      }
      code.widths.push_back(static_cast<std::uint8_t>(widthCode(rlo, rhi)));
    }
    return true;
  }

  std::span<std::int16_t> table_;
  long frames_;
  long stride_;
  int shift_;
  std::vector<std::uint16_t> target_;     // each frame's value in steps from the base
  std::vector<std::uint16_t> residuals_;  // each frame's residual, as stored
};

class BitWriter {
 public:
  explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  // The low n (at most 16) bits of `value`.
  void put(unsigned long value, int n) {
    if (n == 0) return;
    unsigned long bits = value & ((1UL << n) - 1);
    int left = n;
    if (const int used = static_cast<int>(bit_ & 7); used != 0) {
      out_.back() = static_cast<std::uint8_t>(out_.back() | ((bits << used) & 0xFF));
      bits >>= 8 - used;
      left -= 8 - used;
    }
    for (; left > 0; left -= 8, bits >>= 8) out_.push_back(static_cast<std::uint8_t>(bits & 0xFF));
    bit_ += n;
  }
  long bits() const { return bit_; }

 private:
  std::vector<std::uint8_t>& out_;
  long bit_ = 0;
};

// The clip made with blocks of 2^shift frames; none when a record is too
// large.
std::optional<Packed> packWith(std::span<std::int16_t> table, const Shape& shape, long maxError,
                               int shift) {
  Packed packed;
  packed.counts = {0, static_cast<std::int16_t>(shape.frames)};
  packed.maxError = maxError;
  packed.step = static_cast<std::uint16_t>(2 * maxError + 1);
  packed.shift = shift;
  const long frames = shape.frames;
  const long channels = shape.columns;
  std::vector<ChannelCode> codes;
  codes.reserve(static_cast<std::size_t>(channels));
  for (long k = 0; k < channels; ++k) {
    ChannelPacker packer(table.subspan(static_cast<std::size_t>(shape.at(k, 0))), frames,
                         shape.group, shift);
    codes.push_back(packer.pack(maxError));
    codes.back().channel.turn = shape.isTurn(k);
    packed.channels.push_back(codes.back().channel);
    if (!codes.back().channel.constant) {
      ++packed.packedChannels;
      packed.keyBits = static_cast<std::uint16_t>(packed.keyBits + codes.back().channel.keyBits);
    }
  }
  const long blocks = (frames + (1L << shift) - 1) >> shift;
  std::vector<std::uint8_t> record;
  std::vector<std::uint8_t> part;
  for (long j = 0; j <= blocks; ++j) {
    record.clear();
    BitWriter out(record);
    for (const ChannelCode& code : codes)
      if (!code.channel.constant)
        out.put(code.keys[static_cast<std::size_t>(j)], code.channel.keyBits);
    long rowBits = 0;
    if (j < blocks) {
      out.put(0, static_cast<int>(packed.widthStart() - packed.keyBits));
      for (const ChannelCode& code : codes) {
        if (code.channel.constant) continue;
        out.put(code.widths[static_cast<std::size_t>(j)], 4);
        rowBits += widthOf(code.widths[static_cast<std::size_t>(j)]);
      }
      const long n = std::min(1L << shift, frames - (j << shift));
      for (long i = 0; i < n; ++i) {
        const long f = (j << shift) + i;
        for (std::size_t k = 0; k < codes.size(); ++k) {
          const ChannelCode& code = codes[k];
          if (code.channel.constant) continue;
          // The channel's residual, in the table where its value was.
          const std::int16_t r = table[static_cast<std::size_t>(shape.at(static_cast<long>(k), f))];
          out.put(static_cast<std::uint16_t>(r), widthOf(code.widths[static_cast<std::size_t>(j)]));
        }
      }
    }
    if (static_cast<long>(record.size()) > kMaxRecordBytes) return std::nullopt;
    if (static_cast<long>(part.size() + record.size()) > kPartBytes - kPadding) {
      part.resize(part.size() + kPadding, 0);
      packed.parts.push_back(std::move(part));
      part.clear();
    }
    packed.records.push_back({static_cast<std::uint16_t>(packed.parts.size()),
                              static_cast<std::uint16_t>(part.size()),
                              static_cast<std::uint16_t>(rowBits)});
    part.insert(part.end(), record.begin(), record.end());
  }
  part.resize(part.size() + kPadding, 0);
  packed.parts.push_back(std::move(part));
  return packed;
}

}  // namespace

long Packed::dataBytes() const {
  long bytes = 0;
  for (const auto& part : parts) bytes += static_cast<long>(part.size());
  return bytes;
}

long Packed::indexBytes() const {
  return 3 * static_cast<long>(channels.size()) + 4 * static_cast<long>(records.size());
}

int widthCode(long lo, long hi) {
  if (lo == 0 && hi == 0) return 0;
  // w bits hold -2^(w-1) ... 2^(w-1) - 1: hi needs bit_width(hi) bits and a
  // sign, lo < 0 needs bit_width(-lo - 1) and a sign.
  const auto m = static_cast<unsigned long>(std::max({hi, -lo - 1, 0L}));
  const int w = static_cast<int>(std::bit_width(m)) + 1;
  return w >= kWidthOf16 ? kWidthOf16 : w;
}

Shape Shape::poses(Counts counts) {
  return {static_cast<long>(counts.segments) * layout::kChannels, counts.frames, layout::kChannels,
          0x38u};
}

std::optional<Packed> packInPlace(std::span<std::int16_t> table, const Shape& shape,
                                  long maxError) {
  return packWith(table, shape, maxError, kShift);
}

std::optional<Packed> pack(std::span<const std::int16_t> table, Counts counts, long maxError) {
  std::vector<std::int16_t> copy(table.begin(), table.end());
  auto packed = packInPlace(copy, Shape::poses(counts), maxError);
  if (packed) packed->counts = counts;
  return packed;
}

Decoder::Decoder(const Packed& packed) : packed_(packed) {}

std::uint16_t Decoder::bits(const Record& record, long bit, int n) const {
  const std::uint8_t* p = packed_.parts[record.part].data() + record.offset + (bit >> 3);
  const unsigned long x =
      p[0] | static_cast<unsigned long>(p[1]) << 8 | static_cast<unsigned long>(p[2]) << 16;
  return static_cast<std::uint16_t>((x >> (bit & 7)) & ((1UL << n) - 1));
}

std::int16_t Decoder::value(const Channel& ch, const Record& record, const Record& next, long i,
                            long kp, long wp, long rp) const {
  const Packed& p = packed_;
  const std::uint16_t step = ch.exact ? 1 : p.step;
  const int kw = ch.keyBits;
  const std::uint16_t a = kw ? bits(record, kp, kw) : 0;
  const std::uint16_t b = kw ? bits(next, kp, kw) : 0;
  const int w = widthOf(bits(record, wp, 4));
  std::uint16_t r = 0;
  if (w > 0) {
    const std::uint16_t half = static_cast<std::uint16_t>(1u << (w - 1));
    r = static_cast<std::uint16_t>((bits(record, rp, w) ^ half) - half);
  }
  return static_cast<std::int16_t>(asSigned(static_cast<std::uint16_t>(
      ch.base +
      step * static_cast<unsigned>(static_cast<std::uint16_t>(line(a, b, i, p.shift) + r)))));
}

void Decoder::frame(long frame, std::int16_t* out) const {
  const Packed& p = packed_;
  const long j = frame >> p.shift;
  const long i = frame & ((1L << p.shift) - 1);
  const Record& record = p.records[static_cast<std::size_t>(j)];
  const Record& next = p.records[static_cast<std::size_t>(j + 1)];
  long kp = 0;
  long wp = p.widthStart();
  long rp = p.rowStart() + i * record.rowBits;
  for (std::size_t k = 0; k < p.channels.size(); ++k) {
    const Channel& ch = p.channels[k];
    if (ch.constant) {
      out[k] = static_cast<std::int16_t>(asSigned(ch.base));
      continue;
    }
    out[k] = value(ch, record, next, i, kp, wp, rp);
    kp += ch.keyBits;
    rp += widthOf(bits(record, wp, 4));
    wp += 4;
  }
}

std::int16_t Decoder::at(long segment, long frame, int channel) const {
  const Packed& p = packed_;
  const std::size_t target = static_cast<std::size_t>(segment * layout::kChannels + channel);
  const Channel& ch = p.channels[target];
  if (ch.constant) return static_cast<std::int16_t>(asSigned(ch.base));
  const long j = frame >> p.shift;
  const long i = frame & ((1L << p.shift) - 1);
  const Record& record = p.records[static_cast<std::size_t>(j)];
  long kp = 0;
  long wp = p.widthStart();
  long rp = p.rowStart() + i * record.rowBits;
  for (std::size_t k = 0; k < target; ++k) {
    if (p.channels[k].constant) continue;
    kp += p.channels[k].keyBits;
    rp += widthOf(bits(record, wp, 4));
    wp += 4;
  }
  return value(ch, record, p.records[static_cast<std::size_t>(j + 1)], i, kp, wp, rp);
}

}  // namespace bvafix::packing
