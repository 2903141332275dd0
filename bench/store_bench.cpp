// How long reading and writing the largest program the editor holds takes.
#include <benchmark/benchmark.h>

#include "store/program_store.h"

namespace {

std::string BigProgram() {
  std::vector<std::string> blocks;
  for (int i = 1; i <= 1500; ++i) blocks.push_back("N" + std::to_string(i * 10) + " G01 X1.2345 Y-2.5 F20.");
  return ncw::FormatProgram(": 0012 (BIG)", blocks);
}

void BM_ParseProgram(benchmark::State& state) {
  std::string bytes = BigProgram();
  for (auto _ : state) benchmark::DoNotOptimize(ncw::ParseProgram(bytes));
}
BENCHMARK(BM_ParseProgram);

}  // namespace
