// The packer and its decoder on tables made to break them: every value of
// every table must come back within the error, read frame by frame or one
// at a time.
#include "table/packing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bvafix::testing {
namespace {

using Table = std::vector<std::int16_t>;

// A table of `segments` x `frames` whose value at (s, f, c) is `value`.
Table tableOf(int segments, int frames, const std::function<long(int, int, int)>& value) {
  Table table;
  for (int s = 0; s < segments; ++s)
    for (int f = 0; f < frames; ++f)
      for (int c = 0; c < 6; ++c) table.push_back(static_cast<std::int16_t>(value(s, f, c)));
  return table;
}

// A fixed sequence of numbers from 0 to 2^31 - 1.
struct Noise {
  unsigned long state;
  long next() {
    state = (state * 1103515245UL + 12345UL) & 0x7FFFFFFFUL;
    return static_cast<long>(state);
  }
};

struct Case {
  std::string what;
  int segments;
  int frames;
  std::function<long(int, int, int)> value;
};

std::vector<Case> cases() {
  auto noise = std::make_shared<Noise>(Noise{7});
  return {
      {"smooth motion", 3, 61,
       [](int s, int f, int c) { return std::lround(900 * std::sin(0.02 * f + s + c)); }},
      {"noise over all of 16 bits", 2, 40,
       [noise](int, int, int) { return noise->next() % 65536 - 32768; }},
      {"values at the edges of 16 bits", 1, 33,
       [](int, int f, int c) {
         return c % 2 ? (f % 3 ? 32767 : 32760) : (f % 2 ? -32768 : -32765);
       }},
      {"a jump across the whole range every frame", 1, 17,
       [](int, int f, int) { return f % 2 ? 32767 : -32768; }},
      {"rotations that wrap a turn", 2, 25,
       [](int s, int f, int) { return ((f * 300 + s * 1000) % 4096) - 2048; }},
      {"still channels beside moving ones", 2, 20,
       [](int s, int f, int c) { return c < 3 ? 100 * s - 7 : f * (c - 2) * 11; }},
      {"one frame", 2, 1, [](int s, int, int c) { return s * 10 + c - 30000; }},
      {"one block and one frame", 1, 9, [](int, int f, int c) { return f * f * (c + 1); }},
  };
}

// Every value of every case, by frame and one at a time, for errors from
// none to the largest.
TEST(Packing, EveryValueWithinTheError) {
  for (const Case& test : cases()) {
    const Table table = tableOf(test.segments, test.frames, test.value);
    const Counts counts{static_cast<std::int16_t>(test.segments),
                        static_cast<std::int16_t>(test.frames)};
    for (const long error : {0L, 1L, 4L, 300L, packing::kMaxError}) {
      const std::optional<packing::Packed> packed = packing::pack(table, counts, error);
      ASSERT_TRUE(packed) << test.what;
      const packing::Decoder decoder(*packed);
      std::vector<std::int16_t> frame(static_cast<std::size_t>(test.segments) * 6);
      for (int f = 0; f < test.frames; ++f) {
        decoder.frame(f, frame.data());
        for (int s = 0; s < test.segments; ++s)
          for (int c = 0; c < 6; ++c) {
            const long want = table[(static_cast<std::size_t>(s) * test.frames + f) * 6 + c];
            const long got = frame[static_cast<std::size_t>(s) * 6 + c];
            ASSERT_LE(std::labs(got - want), error)
                << test.what << " E=" << error << " s=" << s << " f=" << f << " c=" << c;
            ASSERT_EQ(decoder.at(s, f, c), got) << test.what << " E=" << error;
          }
      }
    }
  }
}

// Smooth motion takes a fraction of the table, more so with an error;
// noise over all 16 bits cannot be packed and is not made larger than a
// little above the table.
TEST(Packing, SizeFollowsTheMotion) {
  const auto bytes = [](const Case& test, long error) {
    const Table table = tableOf(test.segments, test.frames, test.value);
    const auto packed = packing::pack(
        table, {static_cast<std::int16_t>(test.segments), static_cast<std::int16_t>(test.frames)},
        error);
    return std::pair{packed->dataBytes() + packed->indexBytes(),
                     static_cast<long>(table.size()) * 2};
  };
  const std::vector<Case> all = cases();
  const auto [lossless, raw] = bytes(all[0], 0);
  const auto [lossy, unused] = bytes(all[0], 4);
  EXPECT_LT(lossless * 2, raw);
  EXPECT_LT(lossy * 5, lossless * 4);
  const auto [noisy, noiseRaw] = bytes(all[1], 0);
  EXPECT_LT(noisy, noiseRaw * 5 / 4);
}

// A record holds every moving channel of a block: a clip with thousands of
// them cannot be packed, and says so rather than make a record the decoder
// cannot count.
TEST(Packing, TooManyMovingChannels) {
  Noise noise{3};
  const Table table = tableOf(3000, 8, [&](int, int, int) { return noise.next() % 65536 - 32768; });
  EXPECT_FALSE(packing::pack(table, {3000, 8}, 0));
}

// The width code against its definition, the first w whose two's
// complement holds lo ... hi: every lo with every hi where the answer
// changes (0, and each power of two and its neighbours), and every hi with
// every such lo.
TEST(Packing, WidthCodeIsTheFewestBits) {
  const auto model = [](long lo, long hi) {
    if (lo == 0 && hi == 0) return 0;
    int w = 1;
    while (lo < -(1L << (w - 1)) || hi > (1L << (w - 1)) - 1) ++w;
    return w >= packing::kWidthOf16 ? packing::kWidthOf16 : w;
  };
  std::vector<long> edges = {0, 32767};
  for (long p = 1; p <= 32768; p *= 2)
    for (long d : {-1L, 0L, 1L})
      if (p + d <= 32767) edges.push_back(p + d);
  for (long lo = -32768; lo <= 0; ++lo)
    for (long hi : edges) ASSERT_EQ(packing::widthCode(lo, hi), model(lo, hi)) << lo << " " << hi;
  for (long hi = 0; hi <= 32767; ++hi)
    for (long e : edges)
      if (e <= 32768) {
        ASSERT_EQ(packing::widthCode(-e, hi), model(-e, hi)) << -e << " " << hi;
      }
}

}  // namespace
}  // namespace bvafix::testing
