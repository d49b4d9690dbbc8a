// A 64-bit hash of a byte stream that does not depend on how the stream is
// cut into pieces: it names the run that made a module, so that files of two
// runs are told apart. Not for security: two different tables collide with a
// chance of about 2^-64.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace bvafix {

class StreamHash {
 public:
  // Adds `n` bytes. Eight at a time, in the order of the stream.
  void update(const char* data, std::size_t n) {
    length_ += n;
    while (n > 0 && held_ > 0) {
      take(static_cast<unsigned char>(*data++));
      --n;
    }
    for (; n >= 8; data += 8, n -= 8) mix(load8(data));
    for (; n > 0; --n) take(static_cast<unsigned char>(*data++));
  }

  std::uint64_t value() const {
    std::uint64_t h = state_ ^ partial_ ^ (length_ * 0x9e3779b97f4a7c15u);
    // The finaliser of a well-known 64-bit mixer: every bit of the input
    // reaches every bit of the result.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdu;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53u;
    h ^= h >> 33;
    return h;
  }

 private:
  // One byte into the word being gathered; the word into the state when full.
  // The bytes make a little-endian word, as load8 reads them.
  void take(unsigned char byte) {
    partial_ |= std::uint64_t{byte} << (8 * held_);
    if (++held_ == 8) {
      mix(partial_);
      partial_ = 0;
      held_ = 0;
    }
  }
  // Eight bytes as a little-endian word on any machine (one load on most).
  static std::uint64_t load8(const char* p) {
    unsigned char b[8];
    std::memcpy(b, p, 8);
    std::uint64_t word = 0;
    for (int k = 7; k >= 0; --k) word = word << 8 | b[k];
    return word;
  }
  void mix(std::uint64_t word) {
    state_ = (state_ ^ word) * 0x100000001b3u;
    state_ ^= state_ >> 29;
  }

  std::uint64_t state_ = 0xcbf29ce484222325u;
  std::uint64_t partial_ = 0;
  unsigned held_ = 0;
  std::uint64_t length_ = 0;
};

}  // namespace bvafix
