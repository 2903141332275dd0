/*
 * Plays a serial port against the test clock without a thread: the effect of elapsed time is
 * worked out when a call needs it. Arrive moves due script entries into rx_ for Waiting and Read,
 * while Leave takes from queued_ what the baud rate would have sent by now, so it must run before
 * queued_ is used. Bytes are recorded as sent when they enter the buffer, not when they leave it.
 * Away decides whether the line is lost, and an Open after the return time clears that state.
 */
#include "doubles/fake_serial.h"

#include <algorithm>

#include "platform/errors.h"
#include "platform/serial_port.h"

namespace ncw {

FakeSerialPort::FakeSerialPort(Clock& clock, int outputBuffer) : clock_(clock), outputBuffer_(outputBuffer) {}

void FakeSerialPort::IncomingAt(int64_t ms, std::string_view bytes) {
  // upper_bound puts the entry after those of the same time and keeps script_ sorted, which Arrive
  // and MsUntilInput rely on.
  auto at = std::upper_bound(script_.begin(), script_.end(), ms, [](int64_t t, const Arrival& a) { return t < a.ms; });
  script_.insert(at, Arrival{ms, std::string(bytes)});
}

std::string FakeSerialPort::SentBytes() const {
  std::string all;
  for (const Sent& s : sent_) all += s.bytes;
  return all;
}

void FakeSerialPort::Arrive() {
  int64_t now = clock_.Millis();
  auto due = script_.begin();
  while (due != script_.end() && due->ms <= now) rx_ += (due++)->bytes;
  script_.erase(script_.begin(), due);
}

int FakeSerialPort::BitsPerByte() const {
  // A start bit, the data bits, the parity bit and the stop bits.
  return 1 + settings_.dataBits + (settings_.parity == 'N' ? 0 : 1) + settings_.stopBits;
}

void FakeSerialPort::Leave() {
  int64_t now = clock_.Millis() * 1000;
  // Held or idle time must not count as sending time, so the mark moves up to now; otherwise bytes
  // queued later would leave too early.
  if (holdOutput || queued_ == 0 || now < drainedUs_) {
    drainedUs_ = std::max(drainedUs_, now);
    return;
  }
  int64_t usPerBytes = BitsPerByte() * 1'000'000LL;  // for `baud` bytes
  int64_t gone = (now - drainedUs_) * settings_.baud / usPerBytes;
  if (gone >= queued_) {
    queued_ = 0;
    drainedUs_ = now;
  } else {
    // Only whole bytes leave, and the mark advances by just their time, so the remainder carries
    // over. At 9600 baud and 10 bits a byte, 5 ms lets 4 bytes go and advances 4166 us, keeping
    // 834 us for the next call.
    queued_ -= gone;
    drainedUs_ += gone * usPerBytes / settings_.baud;
  }
}

void FakeSerialPort::GoAwayAfterWriting(size_t bytes, int64_t back) {
  FailWriteAfter(bytes, kDeviceIoError);
  awayAfterWriting_ = true;
  backAt_ = back;
}

bool FakeSerialPort::Away() const {
  const int64_t now = clock_.Millis();
  if (backAt_ >= 0 && now >= backAt_) return false;
  // A Write that uses up the allowance exactly still succeeds; the line is away from then on.
  return (awayAt_ >= 0 && now >= awayAt_) || (awayAfterWriting_ && writeAllowance_ == 0);
}

Status FakeSerialPort::Open(const SerialSettings& settings) {
  opens_.push_back(settings);
  open_ = false;
  if (backAt_ >= 0 && clock_.Millis() >= backAt_) {  // the line is back: it works again
    awayAt_ = backAt_ = -1;
    awayAfterWriting_ = false;
    writeError_ = 0;
    // Moves what is due into rx_ first, so that the clear drops it too; later arrivals stay
    // scripted.
    Arrive();
    rx_.clear();
  } else if (Away()) {
    return kDeviceUnavailable;
  }
  if (int err = openError_) {
    openError_ = 0;
    return err;
  }
  if (int err = CheckSerialSettings(settings)) return err;
  settings_ = settings;
  open_ = true;
  queued_ = 0;
  drainedUs_ = clock_.Millis() * 1000;
  return kOk;
}

void FakeSerialPort::Close() {
  open_ = false;
  queued_ = 0;
}

Status FakeSerialPort::Write(std::string_view bytes) {
  if (!open_) return kBadFileNumber;
  if (Away()) return kDeviceIoError;
  int failure = 0;
  if (writeError_) {
    // With 10 bytes allowed, a Write of 12 queues 10 and then returns the error.
    if (bytes.size() > writeAllowance_) {
      bytes = bytes.substr(0, writeAllowance_);
      failure = writeError_;
    }
    writeAllowance_ -= bytes.size();
  }
  while (!bytes.empty()) {
    Leave();
    int64_t room = outputBuffer_ - queued_;
    if (room > 0) {
      size_t n = std::min(bytes.size(), static_cast<size_t>(room));
      sent_.push_back({clock_.Millis(), std::string(bytes.substr(0, n))});
      queued_ += static_cast<int64_t>(n);
      bytes.remove_prefix(n);
      continue;
    }
    if (holdOutput) {  // nothing moves: give up after a second, as the host port does
      clock_.SleepMs(1000);
      return kDeviceTimeout;
    }
    // Wait until the rest fits (or the whole buffer is free).
    int64_t need = std::min<int64_t>(static_cast<int64_t>(bytes.size()), outputBuffer_);
    int64_t bitMs = need * BitsPerByte() * 1000;
    // Rounded up, since a wait too short would leave the buffer short of room: 100 bytes of 10
    // bits at 9600 baud take 105 ms.
    clock_.SleepMs(std::max<int64_t>(1, (bitMs + settings_.baud - 1) / settings_.baud));
  }
  return failure;
}

int FakeSerialPort::Waiting() {
  if (!open_ || Away()) return 0;
  Arrive();
  return static_cast<int>(rx_.size());
}

Status FakeSerialPort::Read(std::string& out, int max) {
  out.clear();
  if (!open_) return kBadFileNumber;
  if (Away()) return kDeviceIoError;
  if (int err = readError_) {
    readError_ = 0;
    return err;
  }
  Arrive();
  // A negative max reads nothing, and what does not fit stays in rx_ for the next Read.
  size_t n = std::min(rx_.size(), static_cast<size_t>(std::max(max, 0)));
  out = rx_.substr(0, n);
  rx_.erase(0, n);
  return kOk;
}

int FakeSerialPort::OutputFree() {
  if (!open_) return 0;
  Leave();
  return static_cast<int>(std::max<int64_t>(0, outputBuffer_ - queued_));
}

int FakeSerialPort::OutputQueued() {
  if (!open_) return 0;
  Leave();
  return static_cast<int>(queued_);
}

Status FakeSerialPort::Drain() {
  if (!open_) return kBadFileNumber;
  Leave();
  if (queued_ == 0) return kOk;
  if (holdOutput) {
    clock_.SleepMs(1000);
    return kDeviceTimeout;
  }
  const int64_t us = queued_ * BitsPerByte() * 1'000'000LL / settings_.baud;
  clock_.SleepMs((us + 999) / 1000);
  Leave();
  return kOk;
}

void FakeSerialPort::DiscardOutput() {
  if (!open_) return;
  // Bytes that have already left by now must not be counted as discarded.
  Leave();
  discarded += queued_;
  queued_ = 0;
}

int64_t FakeSerialPort::MsUntilInput() {
  if (!open_ || script_.empty()) return -1;
  // An overdue entry not yet moved by Arrive gives 0; unread bytes in rx_ play no part.
  return std::max<int64_t>(0, script_.front().ms - clock_.Millis());
}

uint8_t FakeSerialPort::ModemStatus() {
  if (!open_) return 0;
  return (cts ? kMsrCts : 0) | (dsr ? kMsrDsr : 0);
}

void FakeSerialPort::SetModemControl(uint8_t bits) {
  if (open_) controls_.push_back({clock_.Millis(), static_cast<uint8_t>(bits & (kMcrDtr | kMcrRts))});
}

}  // namespace ncw
