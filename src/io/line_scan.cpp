/*
 * Gives the vector form of the scan for the first control character other than a tab, and falls
 * back to the byte-at-a-time scan where AVX2 is not built.
 */
#include "io/line_scan.h"

#include "base/cpu.h"

namespace bvafix {

#if defined(BVAFIX_AVX2)

// stopsScan in four instructions: min(v, Ctrl-Z) == v, and not a tab.
__attribute__((target("avx2"))) std::size_t firstScanStopWide(const char* p) {
  const __m256i ctrlZ = _mm256_set1_epi8('\x1a');
  const __m256i tab = _mm256_set1_epi8('\t');
  for (std::size_t i = 0; i < kScanBytes; i += 32) {
    __m256i v;
    std::memcpy(&v, p + i, sizeof v);
    const __m256i low = _mm256_cmpeq_epi8(_mm256_min_epu8(v, ctrlZ), v);
    const __m256i hit = _mm256_andnot_si256(_mm256_cmpeq_epi8(v, tab), low);
    // The lowest set bit of the mask is the first stopping byte within this 32-byte block.
    if (const auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(hit)); mask != 0)
      return i + static_cast<std::size_t>(std::countr_zero(mask));
  }
  return kScanBytes;
}

#else

std::size_t firstScanStopWide(const char* p) {
  return firstScanStopBytewise(p);
}

#endif

}  // namespace bvafix
