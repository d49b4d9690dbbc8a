#include "base/cpu.h"

#include <cstdlib>
#include <cstring>

namespace bvafix {

namespace {

bool processorHasAvx2() {
#if defined(BVAFIX_AVX2)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

}  // namespace

Kernels chooseKernels(const char* setting) {
  if (setting != nullptr && std::strcmp(setting, "portable") == 0) return Kernels::portable;
  return processorHasAvx2() ? Kernels::avx2 : Kernels::portable;
}

Kernels runKernels() {
  // Read once and never written again: every part of the run sees the same
  // choice, as the environment had it when the run began.
  static const Kernels chosen = chooseKernels(std::getenv("BVAFIX_CPU"));
  return chosen;
}

std::string_view kernelsName(Kernels kernels) {
  return kernels == Kernels::avx2 ? "avx2" : "portable";
}

}  // namespace bvafix
