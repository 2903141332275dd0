// Peak memory of the DNC host receiving and storing one large program from a
// machine: a line that makes the tape as it is read (so that the tape itself
// is held nowhere) delivers N megabytes of blocks and the "%" to
// AcceptProgram, and the peak resident set size of the process is reported
// before and after (getrusage), with the size of the stored file.
// Usage: receive_rss [megabytes] (default 3.5; a program past the host's 4 MB
// limit is read to its end and not stored)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "dnc/transfers.h"
#include "doubles/virtual_clock.h"
#include "platform/dos.h"
#include "platform/result.h"
#include "platform/serial.h"
#include "rss_files.h"

namespace fs = std::filesystem;

namespace {

// A machine sending blocks until `bytes` have gone, then the end of record.
class TapeLine : public ncw::SerialPort {
 public:
  explicit TapeLine(size_t bytes) : left_(bytes) {}
  Status Open(const ncw::SerialSettings&) override { return 0; }
  void Close() override {}
  bool IsOpen() const override { return true; }
  Status Write(std::string_view) override { return 0; }
  int Waiting() override {
    Fill();
    return static_cast<int>(piece_.size() - at_);
  }
  Status Read(std::string& out, int max) override {
    Fill();
    const size_t n = std::min(piece_.size() - at_, static_cast<size_t>(std::max(max, 0)));
    out.assign(piece_, at_, n);
    at_ += n;
    return 0;
  }
  int OutputFree() override { return 4096; }
  int OutputQueued() override { return 0; }
  Status Drain() override { return 0; }
  void DiscardOutput() override {}
  uint8_t ModemStatus() override { return ncw::kMsrCts | ncw::kMsrDsr; }
  void SetModemControl(uint8_t) override {}

 private:
  void Fill() {
    if (at_ < piece_.size() || ended_) return;
    piece_.clear();
    at_ = 0;
    while (piece_.size() < 4096 && left_ > 0) {
      const std::string block = "N" + std::to_string(++block_ * 10) + " G01 X1.2345 Y-2.5 F20.\r\n";
      piece_ += block;
      left_ -= std::min(left_, block.size());
    }
    if (left_ == 0 && piece_.size() < 4096) {
      piece_ += "%\r\n";
      ended_ = true;
    }
  }
  size_t left_;
  long block_ = 0;
  std::string piece_;
  size_t at_ = 0;
  bool ended_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  const double megabytes = argc > 1 ? std::atof(argv[1]) : 3.5;
  char scratch[] = "/tmp/ncw-receive-XXXXXX";
  if (!mkdtemp(scratch)) return 1;
  const fs::path dir = scratch;
  ncw::VirtualClock clock;
  ncw::Dos dos({{'C', dir}}, 'C');
  ncw::Platform p;
  p.clock = &clock;
  p.dos = &dos;
  TapeLine line(static_cast<size_t>(megabytes * (1 << 20)));
  ncw::DncHost h;
  h.p = &p;
  h.line = &line;
  h.config.quotedFormat = true;
  h.tables = ncw::BuildHostTables(true);

  const long before = bench::PeakRssKb();
  const auto start = std::chrono::steady_clock::now();
  const ncw::HostTransferResult r = ncw::AcceptProgram(h, "0012", 1, false);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long after = bench::PeakRssKb();
  std::error_code ec;
  const auto stored = fs::file_size(dir / "PROG0012", ec);
  fs::remove_all(dir);

  std::printf("received %.1f MB of tape in %.2f s: %s, file of %.1f MB\n", megabytes, secs,
              r.end == ncw::HostTransferEnd::Done ? "stored" : "not stored",
              ec ? 0.0 : static_cast<double>(stored) / (1 << 20));
  std::printf("peak RSS: %ld kB before receiving, %ld kB after\n", before, after);
  return r.end == ncw::HostTransferEnd::Done || r.end == ncw::HostTransferEnd::TooLarge ? 0 : 1;
}
