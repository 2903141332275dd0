// How long reading and writing the largest program the editor holds takes,
// and what the store's transaction and the start-up recovery cost on a data
// directory of many programs.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "store/program_store.h"
#include "store/transaction.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> BigBlocks() {
  std::vector<std::string> blocks;
  for (int i = 1; i <= 1500; ++i) blocks.push_back("N" + std::to_string(i * 10) + " G01 X1.2345 Y-2.5 F20.");
  return blocks;
}

std::string BigProgram() { return ncw::FormatProgram(": 0012 (BIG)", BigBlocks()); }

void BM_ParseProgram(benchmark::State& state) {
  std::string bytes = BigProgram();
  for (auto _ : state) benchmark::DoNotOptimize(ncw::ParseProgram(bytes));
}
BENCHMARK(BM_ParseProgram);

// A data directory of `programs` stored programs, removed at the end.
struct DataDir {
  static fs::path MakeDir() {
    std::random_device rd;
    fs::path p = fs::temp_directory_path() / ("ncwbench-" + std::to_string(rd()));
    fs::create_directories(p);
    return p;
  }
  // The files are written straight to the host directory: only the timed
  // part goes through the store.
  explicit DataDir(int programs) {
    const std::vector<std::string> blocks = {"N10 G00 X0 Y0", "N20 M30"};
    std::string contents;
    for (int i = 0; i < programs; ++i) {
      std::string number = ncw::PadNumber(std::to_string(i));
      contents += ncw::FormatDirRecord({number, "PART " + number, ncw::CharacterCount(blocks)});
      std::ofstream(path / ncw::ProgramFileName(number), std::ios::binary)
          << ncw::FormatProgram(ncw::HeaderBlock(number, ""), blocks);
    }
    std::ofstream(path / "CONTENTS", std::ios::binary) << contents;
  }
  ~DataDir() { fs::remove_all(path); }
  fs::path path = MakeDir();
  ncw::Dos dos{{{'C', path}}, 'C'};
  ncw::ProgramStore store{&dos, ""};
};

// Storing the largest program over an existing number: staging, journal,
// CONTENTS, rename, with their flushes to the disk.
void BM_StoreProgramFile(benchmark::State& state) {
  DataDir dir(static_cast<int>(state.range(0)));
  const std::vector<std::string> blocks = BigBlocks();
  const long count = ncw::CharacterCount(blocks);
  for (auto _ : state)
    if (ncw::StoreProgramFile(dir.store, "0001", "BIG", count, ": 0001 (BIG)", blocks) != 0)
      state.SkipWithError("the store failed");
}
BENCHMARK(BM_StoreProgramFile)->Arg(10)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

// Opening and reading one stored program on a data directory of 10 and of
// 20,000 programs: the lookup of its name does not grow with the directory.
void BM_OpenProgram(benchmark::State& state) {
  DataDir dir(static_cast<int>(state.range(0)));
  for (auto _ : state)
    if (!ncw::ReadProgram(dir.store, "0005")) state.SkipWithError("the program was not found");
}
BENCHMARK(BM_OpenProgram)->Arg(10)->Arg(20000)->Unit(benchmark::kMicrosecond);

// Looking for a program that is not there: only then is the directory listed
// (a name may stand on the disk in another case).
void BM_OpenMissingProgram(benchmark::State& state) {
  DataDir dir(static_cast<int>(state.range(0)));
  for (auto _ : state)
    if (ncw::ReadProgram(dir.store, "ZZZZ")) state.SkipWithError("a program was found");
}
BENCHMARK(BM_OpenMissingProgram)->Arg(10)->Arg(20000)->Unit(benchmark::kMicrosecond);

// The start-up recovery with nothing to recover.
void BM_RecoverStore(benchmark::State& state) {
  DataDir dir(static_cast<int>(state.range(0)));
  for (auto _ : state)
    if (ncw::RecoverStore(dir.store) != 0) state.SkipWithError("the recovery failed");
}
BENCHMARK(BM_RecoverStore)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
