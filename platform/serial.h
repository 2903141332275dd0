// Serial ports (COM1:, COM2:) and their 8250 modem registers.
#pragma once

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
  virtual int Open(const SerialSettings& settings) = 0;  // 0 or an error number
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  virtual int Write(std::string_view bytes) = 0;          // 0 or an error number
  virtual int Waiting() = 0;                              // bytes ready to read
  virtual int Read(std::string& out, int max) = 0;        // 0 or an error number
  virtual int OutputFree() = 0;                           // free space in the output buffer
  virtual uint8_t ModemStatus() = 0;                      // CTS 0x10, DSR 0x20
  virtual void SetModemControl(uint8_t bits) = 0;         // DTR 0x01, RTS 0x02
};

}  // namespace ncw
