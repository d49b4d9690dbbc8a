// The hot functions of a conversion, one data line at a time.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>

#include "bva/data_line.h"
#include "bva/number_token.h"
#include "table/fixed_point.h"
#include "table/line_text.h"

namespace {

// A data line as captures hold them, closed by its line feed.
const std::string kLine = "-35.38\t-17.64\t-29.56\t149.50\t-72.15\t137.37\t2.14\t2.14\t2.14\n";
const std::array<std::int16_t, 6> kValues = {-2122, -1058, -1773, 1700, -820, 1562};

void BM_GetNextNum(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t c = 0;
    for (int k = 0; k < 6; ++k) {
      std::string_view token;
      // Each call resumes at the offset the previous one returned, so six calls walk the six
      // channel fields of kLine.
      c = bvafix::getNextNum(kLine, token, c);
      benchmark::DoNotOptimize(token);
    }
  }
}
BENCHMARK(BM_GetNextNum);

void BM_ConvertDataLine(benchmark::State& state) {
  std::array<std::int16_t, 6> values{};
  bvafix::LineNotes notes;
  for (auto _ : state) {
    // Keeping both the result and the filled values observed stops the compiler from dropping the
    // conversion; notes is reused across iterations.
    benchmark::DoNotOptimize(bvafix::convertDataLine(kLine, values, notes));
    benchmark::DoNotOptimize(values);
  }
}
BENCHMARK(BM_ConvertDataLine);

void BM_FormatLines(benchmark::State& state) {
  char table[bvafix::kMaxTableLine];
  char check[bvafix::kMaxCheckLine];
  for (auto _ : state) {
    // ClobberMemory makes both written buffers count as read, so the formatting cannot be skipped.
    benchmark::DoNotOptimize(bvafix::formatLines(kValues, table, check));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FormatLines)->Name("FormatLines");

}  // namespace

BENCHMARK_MAIN();
