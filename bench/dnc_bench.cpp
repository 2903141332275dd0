// What the DNC host's own work costs per transfer, with the line and the
// waits taken out (a fake line on the virtual clock): transmitting the
// largest program the host's editor holds, and receiving and storing it.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "dnc/transfers.h"
#include "doubles/fake_serial.h"
#include "doubles/virtual_clock.h"
#include "store/program_store.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> BigBlocks() {
  std::vector<std::string> blocks;
  for (int i = 1; i <= 1550; ++i) blocks.push_back("N" + std::to_string(i * 10) + " G01 X1.2345 Y-2.5 F20.");
  return blocks;
}

struct BenchHost {
  BenchHost() : dir(MakeDir()), dos({{'C', dir}}, 'C') {
    p.clock = &clock;
    p.dos = &dos;
    line.Open({9600, 'N', 8, 1});
    h.p = &p;
    h.line = &line;
    h.config.quotedFormat = true;
    h.tables = ncw::BuildHostTables(true);
  }
  ~BenchHost() { fs::remove_all(dir); }
  static fs::path MakeDir() {
    std::random_device rd;
    fs::path d = fs::temp_directory_path() / ("ncwbench-dnc-" + std::to_string(rd()));
    fs::create_directories(d);
    return d;
  }
  fs::path dir;
  ncw::VirtualClock clock;
  ncw::Dos dos;
  ncw::Platform p;
  ncw::FakeSerialPort line{clock, 1 << 30};
  ncw::DncHost h;
};

void BM_TransmitProgram(benchmark::State& state) {
  BenchHost b;
  const auto blocks = BigBlocks();
  ncw::ProgramStore store{&b.dos, ""};
  if (ncw::WriteProgram(store, "0012", ": 0012 (BIG)", blocks) != 0) state.SkipWithError("cannot write the program");
  size_t sent = 0;
  for (auto _ : state) {
    ncw::FakeSerialPort line{b.clock, 1 << 30};
    line.Open({9600, 'N', 8, 1});
    b.h.line = &line;
    if (ncw::TransmitProgram(b.h, "0012", 1).end != ncw::HostTransferEnd::Done) state.SkipWithError("not sent");
    sent = line.SentBytes().size();
  }
  state.counters["bytes_sent"] = static_cast<double>(sent);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ncw::CharacterCount(blocks)));
}
BENCHMARK(BM_TransmitProgram)->Unit(benchmark::kMillisecond);

void BM_AcceptProgram(benchmark::State& state) {
  BenchHost b;
  std::string wire;
  for (const auto& block : BigBlocks()) wire += block + "\r\n";
  wire += "%\r\n";
  for (auto _ : state) {
    b.line.Incoming(wire);
    if (ncw::AcceptProgram(b.h, "0012", 1, false).end != ncw::HostTransferEnd::Done) state.SkipWithError("not stored");
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(wire.size()));
}
BENCHMARK(BM_AcceptProgram)->Unit(benchmark::kMillisecond);

}  // namespace
