// Serial ports (COM1:, COM2:) and their 8250 modem registers.
#pragma once

#include "platform/result.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace ncw {

struct SerialSettings {
  int baud = 9600;
  char parity = 'N';  // 'N', 'E', 'O'
  int dataBits = 8;
  int stopBits = 1;
};

// Modem status register bits and modem control register bits.
constexpr uint8_t kMsrCts = 0x10, kMsrDsr = 0x20;
constexpr uint8_t kMcrDtr = 0x01, kMcrRts = 0x02;

class SerialPort {
 public:
  virtual ~SerialPort() = default;
  virtual Status Open(const SerialSettings& settings) = 0;  // 0 or an error number
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  virtual Status Write(std::string_view bytes) = 0;    // 0 or an error number
  virtual int Waiting() = 0;                           // bytes ready to read
  virtual Status Read(std::string& out, int max) = 0;  // 0 or an error number
  virtual int OutputFree() = 0;                        // free space in the output buffer
  // Bytes written that have not yet left on the line.
  virtual int OutputQueued() = 0;
  // Sleeps until every byte written has left on the line; 0 or an error number.
  virtual Status Drain() = 0;
  // Throws away the bytes written that have not left yet.
  virtual void DiscardOutput() = 0;
  // For sleeping until input comes: a descriptor that polls readable when a
  // byte arrives (-1 when there is none), and, for a port whose bytes arrive
  // at known moments, the milliseconds until the next one (-1: none or unknown).
  virtual int InputFd() const { return -1; }
  virtual int64_t MsUntilInput() { return -1; }
  // Whether the line has gone away under the open port: a terminal device
  // that hung up or is no longer there (a USB adapter pulled out, the far end
  // of a pseudo-terminal closed), a connection the far end closed. Such a
  // line comes back only by opening the port again. False while closed.
  virtual bool Gone() { return false; }
  virtual uint8_t ModemStatus() = 0;               // CTS 0x10, DSR 0x20
  virtual void SetModemControl(uint8_t bits) = 0;  // DTR 0x01, RTS 0x02
};

}  // namespace ncw
