// How fast the whole plot run gets through a long mill program in running
// mode on the headless screen, and how much memory it takes: the program
// file is read as a stream from a temporary drive; every block is checked,
// interpreted and drawn point by point, with the status rows and the key
// look of running mode. Beside every pass, out of the benchmark's own time,
// a limit pass reads and tokenises the same file (bench/support): x_limit is
// the plot run's time over the limit's. One benchmark per process for its own
// peak memory:
//   build/bin/plot_bench
// With NCW_BENCH_DISK set to a directory holding MDF-VMC1 and a program 0900
// (PROG0900 and CONTENTS, as bench/mill_program.sh writes them), that program
// is plotted on that machine instead of the generated one:
//   NCW_BENCH_DISK=dir build/bin/plot_bench
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/support/read_and_tokenise.h"
#include "checker/check_run.h"
#include "doubles/fake_devices.h"
#include "doubles/scripted_keys.h"
#include "doubles/virtual_clock.h"
#include "platform/dos.h"
#include "platform/errors.h"
#include "plot/plot_run.h"

namespace {

using namespace ncw;

constexpr int kBlocks = 1'000'000;

// A 20 x 20 inch mill with home in the middle of X and Y.
MachineData Mill() {
  MachineData m;
  m.machineType = "1";
  m.rapidX = m.rapidY = m.rapidZ = "400";
  m.rapidPath = "1";
  m.accelX = m.accelY = m.accelZ = "60";
  m.toolOffsets = "40";
  m.toolCount = "20";
  m.toolChangeTime = "6";
  m.negativeAddresses = "XYZIJKR";
  m.decimalAddresses = "XYZIJKRF";
  m.noPointMeaning = "1";
  m.incrementInch = "2";
  m.incrementMetric = "2";
  m.limitPlusX = m.limitMinusX = m.limitPlusY = m.limitMinusY = "10";
  m.limitPlusZ = "1";
  m.limitMinusZ = "10";
  m.gCodeGroups[0] = "042892";
  m.gCodeGroups[1] = "00010203";
  m.gCodeGroups[2] = "171819";
  m.gCodeGroups[3] = "9091";
  m.gCodeGroups[6] = "2021";
  m.gCodeGroups[9] = "8081828384";
  m.gCodeGroups[10] = "9899";
  m.powerUpMotion = "1";
  m.powerUpDistance = "1";
  m.powerUpUnits = "1";
  m.mCodes = "0003040530";
  m.feedScale = "1";
  m.powerUpFeedMode = "1";
  return m;
}

// Block n (n >= 1): feed moves across a pocket, arcs, rapids and drilling
// cycles, all inside the travel.
void MillBlock(int n, std::string& out) {
  out = "N" + std::to_string(n % 9999 + 1);
  const int x = n % 40000, y = (n * 7) % 30000;
  auto coordinate = [](int v) { return std::to_string(v / 10000) + "." + std::to_string(v % 10000); };
  switch (n % 20) {
    case 0: out += " G00 X1. Y1."; break;
    case 1: out += " G01 X2. Y1. F20."; break;
    case 2: out += " G02 X3. Y1. I.5 J0 F15."; break;
    case 3: out += " G03 X4. Y1. R.5"; break;
    case 4: out += " G00 X4. Y4."; break;
    case 5: out += " G98 G81 X4. Y4. Z-.5 R.1 F8."; break;
    case 6: out += " X5."; break;
    case 7: out += " G80 G00 Z0"; break;
    default: out += " G01 X" + coordinate(x) + " Y-" + coordinate(y) + " F20."; break;
  }
}

double PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The generated program of kBlocks blocks on the mill above, in a temporary
// directory for as long as the benchmark runs; or the program 0900 and the
// machine VMC1 of NCW_BENCH_DISK, left as they are.
struct BenchDisk {
  std::filesystem::path dir;
  std::string program = "0100";
  std::string machine;  // a machine file's name; empty for Mill()
  bool own = false;
  BenchDisk() {
    if (const char* given = std::getenv("NCW_BENCH_DISK"); given && *given) {
      dir = given;
      program = "0900";
      machine = "VMC1";
      return;
    }
    char dirTemplate[] = "/tmp/ncw-plot-bench-XXXXXX";
    dir = mkdtemp(dirTemplate);
    own = true;
    std::ofstream file(dir / "PROG0100", std::ios::binary);
    file << "\": 0100 (BENCH)\"\r\n";
    std::string block;
    for (int n = 1; n <= kBlocks; ++n) {
      MillBlock(n, block);
      file << '"' << block << "\"\r\n";
    }
  }
  ~BenchDisk() {
    if (own) std::filesystem::remove_all(dir);
  }
  BenchDisk(const BenchDisk&) = delete;
  BenchDisk& operator=(const BenchDisk&) = delete;
};

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PlotRunLoop(benchmark::State& state) {
  VirtualClock clock;
  ScriptedKeys keys(clock);
  RecordingSpeaker speaker(clock);
  HeadlessDisplay display;
  Platform p;
  p.clock = &clock;
  p.keys = &keys;
  p.speaker = &speaker;
  p.display = &display;
  const BenchDisk disk;
  Dos dos({{'C', disk.dir}}, 'C');
  p.dos = &dos;
  const ProgramStore store{&dos, ""};
  CheckSession session;
  session.machine = disk.machine.empty() ? Mill() : ReadMachineFile(dos, disk.machine);
  session.machineFileName = disk.machine.empty() ? "MILL" : disk.machine;
  const std::filesystem::path file = disk.dir / ("PROG" + disk.program);
  int64_t lines = 0;
  double plotSeconds = 0, limitSeconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    CheckRun run;
    run.mode = RunMode::Plot;
    SetUpContext(run, session);
    if (run.source.OpenProgram(store, disk.program, HeaderUse::Given) != kOk) {
      state.SkipWithError("cannot open the program file");
      break;
    }
    keys.Type("1n");          // the X-Y plane, no plotter
    keys.Press(keys::F(8));   // running from the header on
    keys.Press(keys::F(10));  // after " TEST COMPLETED "
    PlotMemory memory;
    RunPlot(p, run, memory, "COM1:");
    lines += run.line;
    plotSeconds += SecondsSince(start);
    state.PauseTiming();
    const auto limitStart = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(bench::ReadAndTokenise(file));
    limitSeconds += SecondsSince(limitStart);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(lines);
  state.counters["blocks_per_s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
  state.counters["peak_MB"] = PeakMegabytes();
  state.counters["limit_ms"] = limitSeconds * 1000 / static_cast<double>(state.iterations());
  state.counters["x_limit"] = limitSeconds > 0 ? plotSeconds / limitSeconds : 0;
}
BENCHMARK(BM_PlotRunLoop)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
