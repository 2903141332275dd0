// A drip feed of a large program with no holds: the host's peak memory and
// its share of the line. The program file (50 MB by default) is written to a
// scratch drive; DripFeed sends it to a line that plays a 38400-baud
// transmitter on the test clock (each character takes 10 bits of line time;
// what the host has written and the line has not yet sent is its queue), so
// the share is the line time the characters took over the time from the
// first character to the last, the host's own pauses before the program not
// counted. The peak resident set size is reported before and after the feed.
// Usage: drip_rss [megabytes] [baud]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "dnc/drip.h"
#include "doubles/virtual_clock.h"
#include "platform/dos.h"
#include "platform/result.h"
#include "platform/serial.h"
#include "rss_files.h"

namespace fs = std::filesystem;

namespace {

// A transmitter at `baud` on the virtual clock, with a machine that never holds.
class TimedLine : public ncw::SerialPort {
 public:
  TimedLine(ncw::VirtualClock& clock, long baud) : clock_(clock), charMs_(10.0 * 1000.0 / static_cast<double>(baud)) {}
  ncw::Status Open(const ncw::SerialSettings&) override { return 0; }
  void Close() override {}
  bool IsOpen() const override { return true; }
  ncw::Status Write(std::string_view bytes) override {
    const double now = static_cast<double>(clock_.Millis());
    if (sent_ == 0) firstMs_ = now;
    busyUntilMs_ = std::max(busyUntilMs_, now) + charMs_ * static_cast<double>(bytes.size());
    sent_ += bytes.size();
    return 0;
  }
  int Waiting() override { return 0; }
  ncw::Status Read(std::string& out, int) override {
    out.clear();
    return 0;
  }
  int OutputFree() override { return 4096 - OutputQueued(); }
  int OutputQueued() override {
    const double left = busyUntilMs_ - static_cast<double>(clock_.Millis());
    return left <= 0 ? 0 : static_cast<int>(std::ceil(left / charMs_));
  }
  ncw::Status Drain() override { return 0; }
  void DiscardOutput() override {}
  uint8_t ModemStatus() override { return ncw::kMsrCts | ncw::kMsrDsr; }
  void SetModemControl(uint8_t) override {}

  uint64_t Sent() const { return sent_; }
  // The line time the characters took over the time from the first to the last.
  double Share() const {
    const double span = busyUntilMs_ - firstMs_;
    return span <= 0 ? 0 : charMs_ * static_cast<double>(sent_) / span;
  }

 private:
  ncw::VirtualClock& clock_;
  double charMs_;
  double busyUntilMs_ = 0, firstMs_ = 0;
  uint64_t sent_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const double megabytes = argc > 1 ? std::atof(argv[1]) : 50;
  const long baud = argc > 2 ? std::atol(argv[2]) : 38400;
  char scratch[] = "/tmp/ncw-drip-XXXXXX";
  if (!mkdtemp(scratch)) return 1;
  const fs::path dir = scratch;
  const std::string sample = "N123456 G01 X1.2345 Y-2.5 F20.";
  const long blocks = static_cast<long>(megabytes * (1 << 20) / static_cast<double>(sample.size() + 4));
  if (!bench::WriteProgramFile(dir / "PROG0012", ": 0012", blocks,
                               [](long i) { return "N" + std::to_string(i % 1000000) + " G01 X1.2345 Y-2.5 F20."; }))
    return 1;

  ncw::VirtualClock clock;
  ncw::Dos dos({{'C', dir}}, 'C');
  ncw::Platform p;
  p.clock = &clock;
  p.dos = &dos;
  TimedLine line(clock, baud);
  ncw::DncHost h;
  h.p = &p;
  h.line = &line;
  h.link = {static_cast<int>(baud), 'N', 8, 1};
  h.config.quotedFormat = true;
  h.config.portCount = 1;
  h.config.Port(1).baud = baud;
  h.config.Port(1).tapeColumn = ncw::kHostNoParity;
  h.tables = ncw::BuildHostTables(true);

  const long before = bench::PeakRssKb();
  const auto start = std::chrono::steady_clock::now();
  const ncw::HostTransferResult r = ncw::DripFeed(h, ncw::DripRequest{"0012", {}, false, false}, 1);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long after = bench::PeakRssKb();
  std::error_code ec;
  const auto size = fs::file_size(dir / "PROG0012", ec);
  fs::remove_all(dir);

  std::printf("drip feed of %.1f MB (%ld blocks) at %ld baud: %s, %.1f MB sent, %.2f s of CPU time\n",
              ec ? 0.0 : static_cast<double>(size) / (1 << 20), blocks, baud,
              r.end == ncw::HostTransferEnd::Done ? "transmitted" : "not transmitted",
              static_cast<double>(line.Sent()) / (1 << 20), secs);
  std::printf("share of the line: %.2f %%\n", 100.0 * line.Share());
  std::printf("peak RSS: %ld kB before the feed, %ld kB after\n", before, after);
  return r.end == ncw::HostTransferEnd::Done ? 0 : 1;
}
