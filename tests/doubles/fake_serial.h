// The serial port test double: an in-memory port on the virtual clock with
// scripted incoming bytes, recorded outgoing bytes and modem control writes,
// settable modem status lines and injectable errors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/result.h"
#include "platform/serial.h"

namespace ncw {

class FakeSerialPort : public SerialPort {
 public:
  // `outputBuffer` is the driver's output buffer: written bytes queue there and
  // leave at the baud rate of the open settings, in the clock's time.
  explicit FakeSerialPort(Clock& clock, int outputBuffer = 4096);

  // Incoming bytes. Times are the clock's Millis() (absolute, not relative to
  // Open); bytes scripted for the same moment arrive in the order scripted.
  // They are kept while the port is closed and readable once it is open.
  void Incoming(std::string_view bytes) { IncomingAt(clock_.Millis(), bytes); }
  void IncomingAt(int64_t ms, std::string_view bytes);

  // The bytes the driver took, each chunk at the moment it took it: one record
  // per Write, or more when a Write had to wait for room in the buffer.
  struct Sent {
    int64_t ms;
    std::string bytes;
  };
  const std::vector<Sent>& sent() const { return sent_; }
  void ClearSent() { sent_.clear(); }  // for long runs that look at the bytes as they go
  std::string SentBytes() const;       // all of them, in order

  // Every SetModemControl while open, with its time; control() is the last bits.
  struct Control {
    int64_t ms;
    uint8_t bits;
  };
  const std::vector<Control>& controls() const { return controls_; }
  uint8_t control() const { return controls_.empty() ? 0 : controls_.back().bits; }

  // The settings of every Open call, whether it succeeded or not.
  const std::vector<SerialSettings>& opens() const { return opens_; }

  // Modem status lines as the far end drives them.
  bool cts = true;
  bool dsr = true;
  // While set, the far end takes nothing: the output buffer fills, and a Write
  // that finds no room gives a device time-out after 1 s (of the clock).
  bool holdOutput = false;

  // Injected errors. The next Open fails with `error`; the next Read fails with
  // `error`; once `bytes` more bytes have been written, the Write that goes past
  // them takes only those bytes and fails, and so does every later Write.
  void FailNextOpen(int error) { openError_ = error; }
  void FailNextRead(int error) { readError_ = error; }
  void FailWriteAfter(size_t bytes, int error) {
    writeAllowance_ = bytes;
    writeError_ = error;
  }

  // The line going away (a cable pulled, a device server rebooting): from
  // `ms` on, or once `bytes` more bytes have been written (the Write that
  // goes past them takes only those), every Read and Write fails with 57 and
  // Gone() holds until the port is closed; Open fails with 68 until `back`
  // (never: -1), and the line opened then works again. What was scripted to
  // come in meanwhile is lost.
  void GoAwayAt(int64_t ms, int64_t back = -1) {
    awayAt_ = ms;
    backAt_ = back;
  }
  void GoAwayAfterWriting(size_t bytes, int64_t back = -1);
  bool Away() const;  // the line is away now

  Status Open(const SerialSettings& settings) override;
  void Close() override;
  bool IsOpen() const override { return open_; }
  Status Write(std::string_view bytes) override;
  int Waiting() override;
  Status Read(std::string& out, int max) override;  // replaces `out`
  int OutputFree() override;
  int OutputQueued() override;
  // Lets the clock run until the output buffer is empty (a device time-out
  // after 1 s while holdOutput).
  Status Drain() override;
  void DiscardOutput() override;
  // The time until the next scripted byte arrives.
  int64_t MsUntilInput() override;
  // Bytes thrown away by DiscardOutput (they never left).
  int64_t discarded = 0;
  uint8_t ModemStatus() override;
  void SetModemControl(uint8_t bits) override;
  bool Gone() override { return open_ && Away(); }

 private:
  struct Arrival {
    int64_t ms;
    std::string bytes;
  };
  void Arrive();  // moves every arrival that is due into rx_
  void Leave();   // lets queued output leave at the baud rate
  int BitsPerByte() const;

  Clock& clock_;
  int outputBuffer_;
  bool open_ = false;
  SerialSettings settings_;
  std::vector<Arrival> script_;  // sorted by time
  std::string rx_;
  int64_t queued_ = 0;     // bytes in the output buffer
  int64_t drainedUs_ = 0;  // the moment the output buffer was last drained to
  std::vector<Sent> sent_;
  std::vector<Control> controls_;
  std::vector<SerialSettings> opens_;
  int openError_ = 0, readError_ = 0, writeError_ = 0;
  size_t writeAllowance_ = 0;
  int64_t awayAt_ = -1, backAt_ = -1;  // the line is away from awayAt_ until backAt_
  bool awayAfterWriting_ = false;      // ... or once the write allowance has run out
};

}  // namespace ncw
