// A serial line on a serial device server that speaks the telnet protocol
// with the COM port control option of RFC 2217: the PC sets the line, as it
// sets a port of its own.
//
// Every Open connects, agrees on the option, and sets the baud rate, data
// size, parity, stop size, no flow control, and DTR and RTS on (as a local
// port raises them when it opens); SetModemControl sets DTR and RTS later.
// The server reports CTS and DSR whenever they change. Data are sent and
// received in telnet binary mode, with the byte 255 doubled on the wire, so
// every byte value passes unchanged.
//
// The server answers each setting with the value it took. One that does not
// answer within the option time-out does not hold up the open: a server
// whose device has no modem lines (a pseudo-terminal) does not answer the
// DTR and RTS settings, and such a line reads CTS and DSR as on, as a local
// pseudo-terminal does. A server that refuses the option is a plain telnet
// line, like a raw TCP one. Pacing, the queue count, the time-outs and the
// connection errors are those of tcp:// (tcp_port.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/tcp_port.h"

namespace ncw {

class Rfc2217Port : public TcpPort {
 public:
  // Nothing is connected until Open.
  explicit Rfc2217Port(std::string address, int outputBuffer = 4096);

  // How long Open waits for the server to take the option and answer the settings.
  void SetOptionTimeout(int ms) { optionTimeoutMs_ = ms; }

  // Connects and sets the line. 64 for settings a port does not accept (as on
  // a local port) or a malformed address; otherwise the errors of tcp://.
  Status Open(const SerialSettings& settings) override;
  Status Write(std::string_view bytes) override;
  int Waiting() override;
  Status Read(std::string& out, int max) override;
  // Also asks the server to throw away what it has not sent on the line yet.
  void DiscardOutput() override;
  // CTS and DSR as the server last reported them; both on for a device
  // without modem lines, or before the server has said; off once the far end
  // has closed.
  uint8_t ModemStatus() override;
  void SetModemControl(uint8_t bits) override;

  // Whether the server took the COM port option at the last Open.
  bool LineControlled() const { return local_[kComPortOption] == kOn; }

 private:
  static constexpr uint8_t kComPortOption = 44;
  enum OptionState : uint8_t { kOff, kAsked, kOn };

  // Takes what the connection holds now and decodes it.
  void Pump();
  void Decode(uint8_t byte);
  void Negotiate(uint8_t verb, uint8_t option);
  void Subnegotiation();
  // Sends a telnet command (IAC ...) or a COM port command with its value.
  void Command(std::initializer_list<uint8_t> bytes);
  void PortCommand(uint8_t code, std::string_view value);
  // Sleeps in poll until `done` or the deadline; false when the time ran out.
  template <typename Done>
  bool WaitUntil(int64_t deadline, Done done);

  int optionTimeoutMs_ = 500;
  std::string in_;       // received data bytes, not yet read
  int closedError_ = 0;  // the far end has closed: the error once in_ is read
  // The telnet decoder.
  enum class Rx { kData, kIac, kVerb, kSub, kSubIac } rx_ = Rx::kData;
  uint8_t verb_ = 0;
  std::string sub_;
  std::array<OptionState, 256> local_{}, remote_{};
  // What the server has answered since Open.
  uint32_t answered_ = 0;    // bit n: COM port command n (1-5 the line settings, 6 DTR, 7 RTS)
  bool modemLines_ = false;  // the device has them: it answered a DTR or RTS setting
  uint8_t modemState_ = kMsrCts | kMsrDsr;
  uint8_t control_ = 0;  // DTR and RTS as last set
};

}  // namespace ncw
