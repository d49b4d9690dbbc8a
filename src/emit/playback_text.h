// The C text of a module's playback functions: one frame of every segment,
// and the pose at any time, interpolated, the same for every form of table
// (they read it through NAME_AT).
//
// NAME_frame(out, frame): a frame past the last gives the last.
// NAME_sample(out, t_us): f = t_us / T (T = NAME_FRAME_TIME_US, the one
// division), r = t_us - f T; at or past the last frame, the last frame;
// otherwise each value moves from frame f's a toward frame f + 1's b by
// w / 32768 of the way, w = (r K) >> 16 with K = floor(2^31 / T) (so w is
// r / T in 1/32768, rounded down): a + round(d w / 32768), a half away from
// zero, d = b - a for a translation and, for a rotation, b - a taken modulo
// 4096 into -2048 ... 2047 (the short way round); the result wrapped in 16
// bits as the table is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bvafix::playback {

// NAME_LOOP_US, one pass of a clip of `frames` frames `us` apart played in
// a loop, each frame for a frame time (never 0: `t % NAME_LOOP_US` is safe),
// or a comment where that passes a uint32_t.
std::string loopMacro(const std::string& macro, long frames, long us);

// K of the rule for a frame time of `us` microseconds.
inline std::uint32_t weightFactor(long us) {
  return static_cast<std::uint32_t>((std::uint64_t{1} << 31) / static_cast<std::uint64_t>(us));
}

// The header's declarations and macros of one clip (`table` NAME, `macro`
// its upper case), with its frame time in microseconds when it has one.
std::string declarations(const std::string& table, const std::string& macro,
                         std::optional<long> frameTimeUs);
// The functions in NAME.c.
std::string functions(const std::string& table, const std::string& macro, long frames,
                      std::optional<long> frameTimeUs);
// A bank's functions over its clips, and their declarations; `timed` when
// every clip has a frame time.
std::string bankDeclarations(const std::string& bank, bool timed);
std::string bankFunctions(const std::string& bank, const std::vector<std::string>& clipTables,
                          bool timed);
// The C names the playback text adds.
std::vector<std::string> names(const std::string& table, const std::string& macro);

}  // namespace bvafix::playback
