// A table packed within a chosen error (--compress, --max-error): each
// channel is either one value for the whole clip, or keys every block of
// 2^shift frames joined by straight lines, with each frame's distance from
// its line stored in as few bits as its block needs. The generated C decoder
// and Decoder below read the same bits with the same arithmetic.
//
// The layout, frame-major so that a frame reads its values in order:
// - record j of block j: the key of every packed channel at frame j <<
//   shift (keyBits[channel] bits each), then from the next byte on a 4-bit
//   width code of every packed channel, then for every frame of the block one row: each packed
//   channel's residual in its width, as a two's complement number;
// - one last record holds only the keys at the end of the clip.
// Bits run from the lowest of each byte up; a record begins on a byte.
//
// A value is, in 16-bit arithmetic that wraps (as the table's values do):
//   key   = base + q step                       (q the key's stored bits)
//   line  = key_j + floor((key_j+1 - key_j) i / 2^shift)   (i the frame in
//           the block; the difference taken as a signed 16-bit number)
//   value = line + residual step
// with step 2E + 1 (1 for a channel kept exact). The packer checks every
// value it stores against the table, so |value - table| <= E holds for
// every one by construction.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "table/layout.h"

namespace bvafix::packing {

// The most values a packed table may hold: the packer keeps the whole
// table in memory (two bytes a value, with --report ten).
inline constexpr long kMaxValues = 16L << 20;
// The most segments a packed table may hold: the decoder counts channels,
// six a segment, in 16 bits.
inline constexpr long kMaxSegments = 65535 / layout::kChannels;
// The largest error --max-error takes: its step, 2E + 1, is a 16-bit number.
inline constexpr long kMaxError = 32767;
// A block holds 2^kShift frames: 8 left the fewest bytes on every capture
// measured (at 30 frames a second, lossless and within 4 steps), and a
// constant lets the decoder shift by a constant.
inline constexpr int kShift = 3;
// A record's bits are counted in 16 bits.
inline constexpr long kMaxRecordBytes = 8191;
// A part of the data is one C object: at most 32,767 bytes, with the three
// bytes of padding that let a reader take three bytes at any bit up to the
// end of the last record (a read of no bits there too).
inline constexpr long kPartBytes = layout::kNearProgmemBytes;
inline constexpr long kPadding = 3;
// The width code of 16 bits (15 bits are stored as 16).
inline constexpr int kWidthOf16 = 15;
// A channel's info byte in the decoder's table: its key's bits, and flags.
inline constexpr unsigned kInfoKeyBits = 31;   // the low bits: the key's bits, 0 to 16
inline constexpr unsigned kInfoConstant = 32;  // one value all through
inline constexpr unsigned kInfoExact = 64;     // step 1, whatever the clip's step
inline constexpr unsigned kInfoTurn = 128;     // a rotation, sampled the short way round

struct Channel {
  std::uint16_t base = 0;    // the value of a constant channel; else the keys' origin
  std::uint8_t keyBits = 0;  // 0 to 16
  bool constant = false;     // one value for the whole clip: no bits in any record
  bool exact = false;        // step 1, whatever the clip's step
  bool turn = false;         // a rotation: sampled the short way round a turn of 4096
};

// How a table's values lie: `columns` of `frames` each, in groups of
// `group` columns; column k's value at frame f is at
// ((k / group) frames + f) group + k % group. A module's poses are groups
// of six, one a segment (segment, frame, channel); a servo table is one
// group of every servo (frame, servo). Bit c of `turns` marks column c of
// every group a rotation.
struct Shape {
  long columns = 0;
  long frames = 0;
  long group = 1;
  unsigned turns = 0;

  long at(long column, long frame) const {
    return ((column / group) * frames + frame) * group + column % group;
  }
  bool isTurn(long column) const {
    const long c = column % group;
    return c < 32 && ((turns >> c) & 1u) != 0;
  }
  // The poses of `counts`: X, Y, Z translation and X, Y, Z rotation.
  static Shape poses(Counts counts);
};

// Where a record lies and the bits of each of its rows.
struct Record {
  std::uint16_t part = 0;
  std::uint16_t offset = 0;   // bytes into the part
  std::uint16_t rowBits = 0;  // 0 for the last record
};

struct Packed {
  Counts counts;
  long maxError = 0;
  std::uint16_t step = 1;                        // 2 maxError + 1
  int shift = kShift;                            // a block holds 2^shift frames
  std::vector<Channel> channels;                 // one a column, in the shape's order
  long packedChannels = 0;                       // those not constant
  std::uint16_t keyBits = 0;                     // of a record's keys
  std::vector<Record> records;                   // one a block, and the last
  std::vector<std::vector<std::uint8_t>> parts;  // each ends with kPadding zero bytes

  long blocks() const { return static_cast<long>(records.size()) - 1; }
  // The bits of a record where its width codes begin (the first byte after
  // its keys, so that a code is half a byte), and where its rows begin.
  long widthStart() const { return (keyBits + 7L) / 8 * 8; }
  long rowStart() const { return widthStart() + 4 * packedChannels; }
  // The bytes of the packed data, padding included, and of the index: the
  // channel table (three bytes a channel) and the record table (where each
  // record lies and the bits of its rows: four bytes a record where
  // addresses have 16 bits).
  long dataBytes() const;
  long indexBytes() const;
};

// Packs the poses `table` (segment, frame, channel: the module's order) of
// `counts` within `maxError` steps; none when a record would pass
// kMaxRecordBytes (a clip of thousands of moving channels).
// The width code of a block whose residuals run from `lo` to `hi` (lo <= 0
// <= hi): the fewest bits of two's complement that hold them all, 0 when
// all are 0, kWidthOf16 for 15 or 16.
int widthCode(long lo, long hi);

std::optional<Packed> pack(std::span<const std::int16_t> table, Counts counts, long maxError);
// The columns of `table`, laid out as `shape` says, the same way, using
// `table` up: it holds the residuals afterwards, and no copy of it is made.
// The packed clip's counts hold its frames (and no segments).
std::optional<Packed> packInPlace(std::span<std::int16_t> table, const Shape& shape, long maxError);

// Reads a packed table as the generated C does.
class Decoder {
 public:
  explicit Decoder(const Packed& packed);
  // Every channel of frame `frame`, segment-major, into `out` (six a
  // segment).
  void frame(long frame, std::int16_t* out) const;
  std::int16_t at(long segment, long frame, int channel) const;

 private:
  std::uint16_t bits(const Record& record, long bit, int n) const;
  // A packed channel's value at frame i of the block of `record`, its key
  // at bit kp of both records, its width at wp and its residual at rp.
  std::int16_t value(const Channel& channel, const Record& record, const Record& next, long i,
                     long kp, long wp, long rp) const;
  const Packed& packed_;
};

}  // namespace bvafix::packing
