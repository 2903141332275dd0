// A serial port on a host terminal device (/dev/ttyS0, /dev/ttyUSB0, a
// pseudo-terminal slave) through termios.
#pragma once

#include <termios.h>

#include <cstdint>
#include <string>

#include "platform/serial.h"

namespace ncw {

// 0 when the settings are ones a port accepts (baud 110..38400 of the PC
// rates, parity N/E/O, 7 or 8 data bits, 1 or 2 stop bits), else 64.
int CheckSerialSettings(const SerialSettings& settings);

// Puts `t` (as read from the device) into raw mode with the settings: the baud
// rate, parity, data and stop bits, receiver on, modem lines not waited for, no
// hardware or software flow control. The settings must pass CheckSerialSettings.
void MakeRawTermios(const SerialSettings& settings, termios& t);
// Sets the line to `t`. A device that holds all of it but the framing (a
// pseudo-terminal keeps 8 bits without parity) counts as set. 0 or the
// platform error number.
int ApplyTermios(int fd, const termios& t);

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
int WriteAllWithin(int fd, std::string_view bytes, int timeoutMs, bool socket, LineClock& line);

class TermiosPort : public SerialPort {
 public:
  // Nothing is opened until Open. `outputBuffer` is the size OutputFree counts from.
  explicit TermiosPort(std::string path, int outputBuffer = 4096);
  ~TermiosPort() override;
  TermiosPort(const TermiosPort&) = delete;
  TermiosPort& operator=(const TermiosPort&) = delete;

  const std::string& Path() const { return path_; }
  // How long Write waits for the driver to take more bytes before it gives up
  // with a device time-out.
  void SetWriteTimeout(int ms) { writeTimeoutMs_ = ms; }

  // Opens the device non-blocking in raw mode with the settings; reopens if open.
  // 64 for settings the port does not accept, 68 (70 for no permission) when the
  // device cannot be opened or is no terminal.
  int Open(const SerialSettings& settings) override;
  void Close() override;
  bool IsOpen() const override { return fd_ >= 0; }
  // Hands all bytes to the driver; 24 when it takes none for the write time-out.
  int Write(std::string_view bytes) override;
  int Waiting() override;
  // Replaces `out` with up to `max` of the waiting bytes; never waits.
  int Read(std::string& out, int max) override;
  int OutputFree() override;
  // The larger of the driver's count (TIOCOUTQ) and the bytes that cannot
  // have left yet at the baud rate since they were written. A pseudo-terminal
  // reports nothing queued, so there the line rate alone counts.
  int OutputQueued() override;
  // Sleeps until the bytes written can have left at the baud rate, then
  // waits for the driver (tcdrain).
  int Drain() override;
  void DiscardOutput() override;
  int InputFd() const override { return fd_; }
  // CTS and DSR from the line state; both on for a device without modem lines.
  uint8_t ModemStatus() override;
  // Raises or drops DTR and RTS; a device without modem lines ignores it.
  void SetModemControl(uint8_t bits) override;

 private:
  std::string path_;
  int outputBuffer_;
  int writeTimeoutMs_ = 1000;
  int fd_ = -1;
  LineClock line_;  // the line rate of the open settings
};

}  // namespace ncw
