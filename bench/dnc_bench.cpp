// What the DNC host's own work costs per transfer, with the line and the
// waits taken out (a fake line on the virtual clock): transmitting the
// largest program the host's editor holds, and receiving and storing it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>
#include <tuple>

#include "dnc/transfers.h"
#include "doubles/fake_serial.h"
#include "doubles/virtual_clock.h"
#include "platform/clock.h"
#include "platform/serial_port.h"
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
    if (line.Open({9600, 'N', 8, 1}) != ncw::kOk) std::abort();  // a fake port always opens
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
    if (line.Open({9600, 'N', 8, 1}) != ncw::kOk) state.SkipWithError("cannot open the port");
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

// The line rate a transmit reaches: a T of a 1000-block program on a real
// serial port (a pseudo-terminal, whose port paces its output at the baud
// rate as a line would) with the system clock, as the host runs. The far end
// stamps the first and the last byte; chars_per_s over baud/10 is the share
// of the line the host keeps busy. The pauses before and after are left out.
void BM_TransmitLineRate(benchmark::State& state) {
  const int baud = static_cast<int>(state.range(0));
  BenchHost b;
  ncw::SystemClock clock;
  b.p.clock = &clock;
  b.p.pauseScale = 0;
  std::vector<std::string> blocks;
  for (int i = 1; i <= 1000; ++i) blocks.push_back("N" + std::to_string(i * 10) + " G01 X1.2345 Y-2.5 F20.");
  ncw::ProgramStore store{&b.dos, ""};
  if (ncw::WriteProgram(store, "0012", ": 0012 (BIG)", blocks) != 0) state.SkipWithError("cannot write the program");
  int master = -1, slave = -1;
  char name[256] = {};
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  close(slave);
  ncw::TermiosPort line(name);
  if (line.Open({baud, 'N', 8, 1}) != 0) state.SkipWithError("cannot open the pseudo-terminal");
  b.h.line = &line;
  b.h.link = {baud, 'N', 8, 1};
  double share = 0, cps = 0;
  for (auto _ : state) {
    std::atomic<bool> done{false};
    int64_t first = -1, last = -1;
    size_t bytes = 0;
    std::thread far([&] {
      char buf[4096];
      while (!done.load()) {
        pollfd pf{master, POLLIN, 0};
        if (poll(&pf, 1, 20) <= 0) continue;
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) continue;
        last = ncw::MonotonicUs();
        if (first < 0) first = last;
        bytes += static_cast<size_t>(n);
      }
    });
    const bool sent = ncw::TransmitProgram(b.h, "0012", 1).end == ncw::HostTransferEnd::Done;
    std::ignore = line.Drain();  // only the transmit is measured; the pause below lets the line empty
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    done = true;
    far.join();
    if (!sent) state.SkipWithError("not sent");
    if (last > first && bytes > 1) cps = static_cast<double>(bytes - 1) * 1e6 / static_cast<double>(last - first);
    share = cps / (baud / 10.0);
  }
  close(master);
  state.counters["chars_per_s"] = cps;
  state.counters["line_share"] = share;
}
BENCHMARK(BM_TransmitLineRate)->Arg(9600)->Arg(19200)->Arg(38400)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
