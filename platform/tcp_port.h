// A serial line reached over the network: a serial device server (or a
// program such as a serial-to-network redirector) that joins a TCP
// connection to its serial port in raw mode, byte for byte.
//
// The far end owns the line: its speed, parity and framing are set there, so
// Open takes any settings. The baud rate given to Open still paces the
// output (see OutputQueued). There are no modem lines over raw TCP: CTS and
// DSR read as on while the connection stands and drop when the far end
// closes it, so a sender that watches them sees the line go down.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/fd_port.h"
#include "platform/result.h"
#include "platform/serial.h"

namespace ncw {

// The device names that mean a line over TCP start with this: raw bytes, or
// the telnet protocol with the serial port control of RFC 2217 (rfc2217_port.h).
inline constexpr std::string_view kTcpScheme = "tcp://";
inline constexpr std::string_view kRfc2217Scheme = "rfc2217://";
inline bool IsTcpAddress(std::string_view device) { return device.substr(0, kTcpScheme.size()) == kTcpScheme; }
inline bool IsRfc2217Address(std::string_view device) {
  return device.substr(0, kRfc2217Scheme.size()) == kRfc2217Scheme;
}

struct TcpAddress {
  std::string host;  // a name, an IPv4 address, or an IPv6 address without its brackets
  std::string port;  // the decimal port number, 1-65535
};

// Splits "tcp://host:port" or "rfc2217://host:port" (an IPv6 address in
// brackets: "tcp://[::1]:4001"). False for anything else: no host, no port, a
// port out of range, more after the port, an IPv6 address without brackets.
bool ParseTcpAddress(std::string_view text, TcpAddress& out);

class TcpPort : public FdPort {
 public:
  // Nothing is connected until Open. `outputBuffer` is the size OutputFree counts from.
  explicit TcpPort(std::string address, int outputBuffer = 4096);

  const std::string& Address() const { return address_; }
  // How long Open waits for the far end to accept (all of the host's
  // addresses together) and how long Drain waits for the far end to
  // acknowledge the bytes written (SetWriteTimeout: how long Write waits for
  // the connection to take more).
  void SetConnectTimeout(int ms) { connectTimeoutMs_ = ms; }
  void SetDrainTimeout(int ms) { drainTimeoutMs_ = ms; }

  // Connects (again, when connected) to the address, trying each address of
  // the host in turn within the connect time-out. 64 for a malformed address,
  // 68 for a host that cannot be resolved or a peer that refuses or cannot be
  // reached, 24 when no peer answered in time.
  Status Open(const SerialSettings& settings) override;
  void Close() override;
  // Hands all bytes to the connection; 24 when it takes none for the write
  // time-out, an error number once the far end has closed.
  Status Write(std::string_view bytes) override;
  int OutputFree() override;
  // The larger of the bytes the connection has not sent yet and the bytes
  // that cannot have left the far end's serial port yet at the baud rate of
  // Open. Bytes sent but not yet acknowledged do not count: they wait only for
  // the network, and counting them would let an acknowledgement delayed by the
  // far end hold the sender back a whole round trip for every two characters.
  // Without the rate, the sender would fill the device server's buffer, and
  // an XOFF from the machine would stop the flow only after all of it had
  // gone out; so the device server should run at the rate chosen here.
  int OutputQueued() override;
  // Sleeps until the bytes written can have left at the baud rate, then until
  // the far end has acknowledged them all, within the drain time-out (24).
  Status Drain() override;
  // Forgets the bytes on their way at the baud rate. Bytes the connection has
  // taken cannot be called back; the sender keeps only a few there.
  void DiscardOutput() override;
  // The socket while the far end is there; -1 once it has closed (a closed
  // connection always polls readable).
  int InputFd() const override { return closedByPeer_ ? -1 : Fd(); }
  // CTS and DSR on while connected, both off once the far end has closed.
  uint8_t ModemStatus() override;
  // The far end closed or reset the connection.
  bool Gone() override { return IsOpen() && PeerClosed(); }
  // There are no modem lines to set over raw TCP.
  void SetModemControl(uint8_t) override {}

 protected:
  // Whether the far end has closed or reset the connection (remembered).
  bool PeerClosed();
  // Hands bytes to the connection as Write does; `onTheLine`: they are bytes
  // of the serial line, which count at its rate (not so a protocol's own).
  Status WriteRaw(std::string_view bytes, bool onTheLine);
  // The far end has closed (a read gave nothing: 57 once its last bytes are
  // read) or reset the connection; either way it is gone.
  Status ReadStopped(int err) override;

 private:
  std::string address_;
  int connectTimeoutMs_ = 5000;
  int drainTimeoutMs_ = 2000;
  bool closedByPeer_ = false;
};

}  // namespace ncw
