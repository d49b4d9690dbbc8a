// The processor's 32-byte vector instructions (AVX2): whether this build can
// use them (BVAFIX_AVX2, with their header included) and whether the
// processor running it has them. Code for them is marked
// __attribute__((target("avx2"))) and chosen at run time, so that one
// build runs on every processor of its kind.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define BVAFIX_AVX2 1
#include <immintrin.h>
#endif

namespace bvafix {

inline bool haveAvx2() {
#if defined(BVAFIX_AVX2)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

}  // namespace bvafix
