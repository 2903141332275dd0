// What the host's transfers tell of as they go: the delay and the accepting
// of a program, every line sent and received, the log entries and the
// programs stored. A transfer reports them at the moment they happen,
// between its line reads and writes, and leaves showing and logging them to
// its observer. The host's own observer (HostObserver) shows them on the
// scanning screen and writes the activity log; a test or a status display
// may take them instead.
#pragma once

#include <cstdint>
#include <string_view>

#include "dnc/activity_log.h"

namespace ncw {

struct DncHost;

// How far a transfer has got: `done` of `total` (0: not known) `unit`s of
// `program` (the program number, CONTENTS for the directory).
struct TransferProgress {
  bool receiving = false;
  std::string_view program;
  std::string_view unit;  // "bytes" or "blocks"
  uint64_t done = 0;
  uint64_t total = 0;
  // A drip feed's: the block being sent and how long the line has been held.
  std::string_view block;
  int64_t heldMs = 0;
};

class TransferObserver {
 public:
  virtual ~TransferObserver() = default;
  // A program or the directory goes out to `port` after the transfer delay.
  virtual void Delaying(int port) = 0;
  // The host now takes a program from `port`.
  virtual void Accepting(int port) = 0;
  // A line goes out, before its end of block and conversion; told before
  // any of it is written.
  virtual void LineSent(int port, std::string_view line) = 0;
  // A line came in, decoded; empty when nothing came within the gap.
  virtual void LineReceived(int port, std::string_view line) = 0;
  // An entry of the activity log, with the program number it names (or none).
  virtual void Logged(int port, LogCode code, std::string_view number) = 0;
  // An entry that also names a block ("N500"): a drip feed's.
  virtual void LoggedBlock(int port, LogCode code, std::string_view number, std::string_view /*block*/) {
    Logged(port, code, number);
  }
  // A received program was stored, file and CONTENTS record.
  virtual void Stored(int port, std::string_view number) = 0;
  // How far the transfer has got: told when it starts and after each line.
  virtual void Progress(int /*port*/, const TransferProgress& /*progress*/) {}
};

// The host's own observer: the delay text with an empty line before and
// after it, an empty line and the accept text with the port number, every
// line as it is sent or received, each on a line of its own on the scanning
// screen, and the log entries through LogEvent. A log that cannot be written
// loses the entry and the transfer goes on: the first such error waits in
// h.lostLogError for the disk warning after the request. A stored program
// shows nothing; its log entry tells of it. The entries and the progress
// also go into the host's status record (dnc/status.h).
class HostObserver final : public TransferObserver {
 public:
  explicit HostObserver(DncHost& h) : h_(h) {}
  void Delaying(int port) override;
  void Accepting(int port) override;
  void LineSent(int port, std::string_view line) override;
  void LineReceived(int port, std::string_view line) override;
  void Logged(int port, LogCode code, std::string_view number) override;
  void LoggedBlock(int port, LogCode code, std::string_view number, std::string_view block) override;
  void Stored(int port, std::string_view number) override;
  void Progress(int port, const TransferProgress& progress) override;

 private:
  DncHost& h_;
};

}  // namespace ncw
