// What the ports on one non-blocking descriptor share, whether the descriptor
// is a terminal device (serial_port.h) or a connection (tcp_port.h): reading
// what waits, handing bytes over within a time-out, and the count of the
// bytes that cannot have left the line yet at its character rate.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/serial.h"

namespace ncw {

// When the bytes handed to a line have left it at the line's character rate
// (a start bit, the data bits, the parity bit and the stop bits a byte). For
// a port whose driver cannot tell how much still waits, or whose line lies
// beyond it, this is the count that keeps the sender a few characters ahead.
class LineClock {
 public:
  // Starts with nothing on the line; a baud rate of 0 or less times nothing.
  void Start(const SerialSettings& settings);
  // `bytes` have just been handed to the line.
  void Sent(int64_t bytes);
  // The bytes that cannot have left yet.
  int Queued() const;
  // Microseconds until the last byte handed over has left (0 when it has).
  int64_t UsUntilFree() const;
  // Sleeps until then.
  void SleepUntilFree() const;
  // Forgets the bytes on their way.
  void Clear();

 private:
  int64_t byteUs_ = 0;        // one character on the line
  int64_t lineFreeAtUs_ = 0;  // when the last byte handed over has left
};

// Hands all of `bytes` to the non-blocking descriptor `fd`, sleeping in poll
// while it takes none, and counts each part taken on `line`. 0, 24 when it
// takes nothing for `timeoutMs`, or the platform number of the failure. A
// socket is written without the signal that a peer gone away would raise.
Status WriteAllWithin(int fd, std::string_view bytes, int timeoutMs, bool socket, LineClock& line);

class FdPort : public SerialPort {
 public:
  ~FdPort() override;
  FdPort(const FdPort&) = delete;
  FdPort& operator=(const FdPort&) = delete;

  // How long Write waits for the descriptor to take more bytes before it
  // gives up with a device time-out.
  void SetWriteTimeout(int ms) { writeTimeoutMs_ = ms; }

  void Close() override;
  bool IsOpen() const override { return fd_ >= 0; }
  // Hands all bytes to the descriptor; 24 when it takes none for the write time-out.
  Status Write(std::string_view bytes) override;
  int Waiting() override;
  // Replaces `out` with up to `max` of the waiting bytes; never waits. Bytes
  // already taken when a read fails are handed over; the failure shows at
  // the next Read.
  Status Read(std::string& out, int max) override;
  int InputFd() const override { return fd_; }

 protected:
  // Nothing is open until Opened. `outputBuffer` is the size FreeOf counts
  // from; `socket`: the descriptor is a connection.
  FdPort(int outputBuffer, bool socket);

  // Takes `fd`, open and set up with the settings, as the port's descriptor,
  // with nothing on the line yet.
  void Opened(int fd, const SerialSettings& settings);
  int Fd() const { return fd_; }
  // The line rate of the open settings.
  LineClock& Line() { return line_; }
  // Hands bytes over as Write does, counting them on `line`.
  Status WriteOn(std::string_view bytes, LineClock& line);
  // The room left in the output buffer with `queued` bytes in it; none while closed.
  int FreeOf(int queued) const;
  // What stops a Read other than an empty descriptor: `err`, the errno of a
  // failed read, or 0 when the read gave no bytes. The error number that
  // stands for, or 0 when it only means nothing more waits.
  virtual Status ReadStopped(int err) = 0;

 private:
  int outputBuffer_;
  bool socket_;
  int writeTimeoutMs_ = 1000;
  int fd_ = -1;
  LineClock line_;
};

}  // namespace ncw
