// A serial port on a host terminal device (/dev/ttyS0, /dev/ttyUSB0, a
// pseudo-terminal slave) through termios.
#pragma once

#include <termios.h>

#include <cstdint>
#include <string>

#include "platform/fd_port.h"
#include "platform/result.h"
#include "platform/serial.h"

namespace ncw {

// 0 when the settings are ones a port accepts (baud 110..38400 of the PC
// rates, parity N/E/O, 7 or 8 data bits, 1 or 2 stop bits), else 64.
Status CheckSerialSettings(const SerialSettings& settings);

// Puts `t` (as read from the device) into raw mode with the settings: the baud
// rate, parity, data and stop bits, receiver on, modem lines not waited for, no
// hardware or software flow control. The settings must pass CheckSerialSettings.
void MakeRawTermios(const SerialSettings& settings, termios& t);
// Sets the line to `t`. A device that holds all of it but the framing (a
// pseudo-terminal keeps 8 bits without parity) counts as set. 0 or the
// platform error number.
Status ApplyTermios(int fd, const termios& t);

// Whether the device at `path` is one of the system's consoles: the names of
// /sys/class/tty/console/active and the first column of /proc/consoles, each
// a device under /dev, compared by device number. A test names the list
// file in NCW_TEST_CONSOLE_LIST instead (names separated by blanks, as /sys
// has them).
bool IsSystemConsole(const std::string& path);

class TermiosPort : public FdPort {
 public:
  // Nothing is opened until Open. `outputBuffer` is the size OutputFree counts from.
  explicit TermiosPort(std::string path, int outputBuffer = 4096);

  const std::string& Path() const { return path_; }

  // Opens the device non-blocking in raw mode with the settings; reopens if open.
  // 64 for settings the port does not accept, 77 for the system console (never
  // opened), 68 (70 for no permission) when the device cannot be opened or is
  // no terminal.
  Status Open(const SerialSettings& settings) override;
  int OutputFree() override;
  // The larger of the driver's count (TIOCOUTQ) and the bytes that cannot
  // have left yet at the baud rate since they were written. A pseudo-terminal
  // reports nothing queued, so there the line rate alone counts.
  int OutputQueued() override;
  // Sleeps until the bytes written can have left at the baud rate, then
  // waits for the driver (tcdrain).
  Status Drain() override;
  void DiscardOutput() override;
  // CTS and DSR from the line state; both on for a device without modem lines.
  uint8_t ModemStatus() override;
  // Raises or drops DTR and RTS; a device without modem lines ignores it.
  void SetModemControl(uint8_t bits) override;
  // The device hung up (a pulled adapter, the far end of a pseudo-terminal
  // closed), or its path no longer names the device that was opened.
  bool Gone() override;

 protected:
  // A read that gives nothing means nothing waits (the line is raw, with no
  // minimum count); a failed one is an error.
  Status ReadStopped(int err) override;

 private:
  std::string path_;
};

}  // namespace ncw
