// How fast the checker gets through a long mill program, and how much memory
// it takes: the block tests alone, the whole check run's block loop on the
// headless screen, and the limit of any check run, a plain read of the same
// program file split into words with std::from_chars and nothing checked.
// BM_CheckRunLoop also makes a limit pass beside every pass of its own and
// reports the ratio (x_limit). Run one benchmark per process for its own
// peak memory:
//   build/bin/check_bench --benchmark_filter=BM_TestBlocks
//   build/bin/check_bench --benchmark_filter=BM_CheckRunLoop
//   build/bin/check_bench --benchmark_filter=BM_ReadAndTokenise
// NCW_BENCH_BLOCKS=10000000 makes the program ten times as long.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "bench/support/read_and_tokenise.h"
#include "checker/check_run.h"
#include "checker/checker.h"
#include "doubles/scripted_keys.h"
#include "doubles/virtual_clock.h"
#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/errors.h"

// Every allocation of the process is counted, to show how many a block takes.
// (The replacement pair of operators is matched; the compiler cannot see that.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
std::atomic<int64_t> gAllocations{0};

void* operator new(size_t size) {
  ++gAllocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

using namespace ncw;
using bench::ReadAndTokenise;
using bench::Tokens;

// The program's length: a million blocks, or NCW_BENCH_BLOCKS of them.
const int kBlocks = [] {
  const char* blocks = std::getenv("NCW_BENCH_BLOCKS");
  return blocks ? std::atoi(blocks) : 1'000'000;
}();

MachineData Mill() {
  MachineData m;
  m.machineType = "1";
  m.toolOffsets = "40";
  m.toolCount = "20";
  m.toolChangeTime = "6";
  m.illegalAddresses = "BQ";
  m.negativeAddresses = "XYZIJKR";
  m.decimalAddresses = "XYZIJKRF";
  m.noPointMeaning = "1";
  m.incrementInch = "2";
  m.incrementMetric = "2";
  m.gCodeGroups[0] = "0428";
  m.gCodeGroups[1] = "00010203";
  m.gCodeGroups[2] = "171819";
  m.gCodeGroups[3] = "9091";
  m.gCodeGroups[5] = "9495";
  m.gCodeGroups[6] = "2021";
  m.gCodeGroups[9] = "80818283";
  m.powerUpMotion = "1";
  m.powerUpDistance = "1";
  m.powerUpUnits = "1";
  m.mCodes = "000103040506080930";
  return m;
}

// Block n of the program (n >= 1): mostly feed moves, with arcs, rapid moves,
// tool changes, comments and now and then a faulty block.
void MillBlock(int n, std::string& out) {
  out = "N" + std::to_string(n);
  const int x = n % 20000, y = (n * 7) % 15000;
  switch (n % 50) {
    case 0: out += " T" + std::to_string(n % 20 + 1) + " M06 (TOOL CHANGE)"; break;
    case 1: out += " G00 G90 Z.1 M03 S1200"; break;
    case 2: out += " G02 X1.5 Y2. I.5 J0 F15."; break;
    case 3: out += " G03 X-1.25 Y.75 R1.5"; break;
    case 4: out += " G81 X2. Y2. Z-.5 R.1 F8."; break;
    case 5: out += " G80 G00 Z1."; break;
    case 6: out += " X1..5 M07"; break;  // two faults: a second point, M07 not accepted
    default:
      out += " G01 X" + std::to_string(x / 10000) + "." + std::to_string(x % 10000) + " Y-" +
             std::to_string(y / 10000) + "." + std::to_string(y % 10000) + " F20.";
  }
}

double PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in kilobytes
}

// The tokenizer and the rules over 1M blocks: the first 1000 blocks of the
// program in turn, so that only the checker's own memory is counted.
void BM_TestBlocks(benchmark::State& state) {
  const MachineData mill = Mill();
  std::vector<std::string> blocks(1000);
  for (int n = 1; n <= 1000; ++n) MillBlock(n, blocks[static_cast<size_t>(n - 1)]);
  CheckContext ctx;
  ctx.machine = &mill;
  ctx.machineFileName = "MILL";
  BlockWords words;
  FaultMarks marks;
  int64_t faulty = 0;
  int64_t allocations = 0;
  for (auto _ : state) {
    PowerUp(ctx);
    const int64_t before = gAllocations;
    for (int n = 0; n < kBlocks; ++n)
      if (TestBlock(ctx, blocks[static_cast<size_t>(n % 1000)], words, marks) == BlockVerdict::Faulty) ++faulty;
    allocations += gAllocations - before;
  }
  benchmark::DoNotOptimize(faulty);
  state.SetItemsProcessed(state.iterations() * kBlocks);
  state.counters["allocs_per_block"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations() * kBlocks);
  state.counters["peak_MB"] = PeakMegabytes();
}
BENCHMARK(BM_TestBlocks)->Unit(benchmark::kMillisecond);

// The program file of kBlocks blocks in a temporary directory, for as long
// as the benchmark runs.
struct ProgramFile {
  std::filesystem::path dir;
  std::filesystem::path path;
  ProgramFile() {
    char dirTemplate[] = "/tmp/ncw-check-bench-XXXXXX";
    dir = mkdtemp(dirTemplate);
    path = dir / "PROG0100";
    std::ofstream file(path, std::ios::binary);
    file << "\": 0100 (BENCH)\"\r\n";
    std::string block;
    for (int n = 1; n <= kBlocks; ++n) {
      MillBlock(n, block);
      file << '"' << block << "\"\r\n";
    }
  }
  ~ProgramFile() { std::filesystem::remove_all(dir); }
  ProgramFile(const ProgramFile&) = delete;
  ProgramFile& operator=(const ProgramFile&) = delete;
};

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The limit alone over the program file of BM_CheckRunLoop, or over the
// file NCW_BENCH_PROGRAM names (bench/check_terminal.sh gives its own).
void BM_ReadAndTokenise(benchmark::State& state) {
  const char* given = std::getenv("NCW_BENCH_PROGRAM");
  const std::optional<ProgramFile> program = given ? std::nullopt : std::make_optional<ProgramFile>();
  const std::filesystem::path path = given ? std::filesystem::path(given) : program->path;
  Tokens t;
  for (auto _ : state) {
    t = ReadAndTokenise(path);
    benchmark::DoNotOptimize(t);
  }
  state.SetItemsProcessed(state.iterations() * kBlocks);
  state.counters["words"] = static_cast<double>(t.words);
  state.counters["peak_MB"] = PeakMegabytes();
}
BENCHMARK(BM_ReadAndTokenise)->Unit(benchmark::kMillisecond);

// The check run's loop over a 1M-block program file read as a stream from a
// temporary drive, on the headless screen: counter, keyboard look, tests,
// reports, end message. Beside every pass, out of the benchmark's own time,
// a limit pass over the same file: x_limit is the check run's time over the
// limit's.
void BM_CheckRunLoop(benchmark::State& state) {
  const MachineData mill = Mill();
  VirtualClock clock;
  ScriptedKeys keys(clock);
  HeadlessDisplay display;  // shown when a frame is due, as a terminal is
  Platform p;
  p.clock = &clock;
  p.keys = &keys;
  p.display = &display;
  const ProgramFile program;
  const std::filesystem::path& dir = program.dir;
  Dos dos({{'C', dir}}, 'C');
  p.dos = &dos;
  const ProgramStore store{&dos, ""};
  CheckRun run;
  if (run.source.OpenProgram(store, "0100", HeaderUse::Given) != kOk) {
    state.SkipWithError("cannot open the program file");
    return;
  }
  int64_t allocations = 0;
  double checkSeconds = 0, limitSeconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (run.source.Restart() != kOk) state.SkipWithError("cannot read the program file again");
    run.ctx = CheckContext{};
    run.ctx.machine = &mill;
    run.ctx.machineFileName = "MILL";
    PowerUp(run.ctx);
    run.line = 0;
    keys.Press(Key::Char(' '));  // the key after " TEST COMPLETED "
    ShowCheckScreen(p, run);
    const int64_t before = gAllocations;
    benchmark::DoNotOptimize(RunCheckBlocks(p, run));
    allocations += gAllocations - before;
    checkSeconds += SecondsSince(start);
    state.PauseTiming();
    const auto limitStart = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(ReadAndTokenise(program.path));
    limitSeconds += SecondsSince(limitStart);
    state.ResumeTiming();
  }
  state.counters["allocs_per_block"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations() * kBlocks);
  state.SetItemsProcessed(state.iterations() * kBlocks);
  state.counters["peak_MB"] = PeakMegabytes();
  state.counters["limit_ms"] = limitSeconds * 1000 / static_cast<double>(state.iterations());
  state.counters["x_limit"] = limitSeconds > 0 ? checkSeconds / limitSeconds : 0;
}
BENCHMARK(BM_CheckRunLoop)->Unit(benchmark::kMillisecond);

}  // namespace
