// The processor's kernels, chosen once a run: the 32-byte vector code
// (AVX2) where this build has it and the processor runs it, else the
// portable code. BVAFIX_CPU=portable in the environment forces the portable
// code for the whole run, so that it can be run and compared end to end on
// any machine; the results are the same either way.
//
// Vector code is marked __attribute__((target("avx2"))) under
// BVAFIX_AVX2 (with its header included here) and taken only where
// useAvx2() says so, so that one build runs on every processor of its kind.
#pragma once

#include <string_view>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define BVAFIX_AVX2 1
#include <immintrin.h>
#endif

namespace bvafix {

enum class Kernels { portable, avx2 };

// What BVAFIX_CPU (given as `setting`, null when unset) and the processor
// choose: "portable" the portable code, anything else the best there is.
Kernels chooseKernels(const char* setting);

// The run's kernels: chooseKernels of the environment, taken once, on the
// first call, and the same for the rest of the run.
Kernels runKernels();

inline bool useAvx2() {
  return runKernels() == Kernels::avx2;
}

// The name of a choice, as BVAFIX_CPU takes it.
std::string_view kernelsName(Kernels kernels);

}  // namespace bvafix
