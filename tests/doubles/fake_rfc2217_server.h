// A serial device server speaking RFC 2217 for the tests of the rfc2217://
// port: it listens on the loopback address, serves one connection at a time,
// records what each connection set up and the data it carried, and answers
// as a real one does, or as one whose device has no modem lines, or as one
// that does not know the option.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ncw {

class FakeRfc2217Server {
 public:
  struct Behaviour {
    bool ipv6 = false;            // listen on ::1 instead of 127.0.0.1
    bool takesOption = true;      // answers WILL COM-PORT-OPTION with DO (else DONT)
    bool answersSettings = true;  // echoes baud, data size, parity, stop size and flow control
    bool hasModemLines = true;    // answers the DTR and RTS settings
    bool silent = false;          // answers nothing at all (not even telnet)
    bool closesAtOnce = false;    // takes each connection and closes it
    uint8_t modemState = 0x30;    // CTS and DSR, reported when the mask is set
  };

  // What one connection set up, in the order it came.
  struct Connection {
    uint32_t baud = 0;
    int dataSize = -1, parity = -1, stopSize = -1;
    std::vector<uint8_t> controls;  // SET-CONTROL values
    int modemStateMask = -1, lineStateMask = -1;
    std::vector<uint8_t> purges;
    std::string data;  // what came as data, IAC doubling undone
    bool optionOffered = false;
  };

  explicit FakeRfc2217Server(Behaviour behaviour);
  ~FakeRfc2217Server();
  FakeRfc2217Server(const FakeRfc2217Server&) = delete;
  FakeRfc2217Server& operator=(const FakeRfc2217Server&) = delete;

  int port() const { return port_; }
  // "rfc2217://127.0.0.1:PORT" (or [::1]).
  std::string Address() const;
  std::vector<Connection> Connections();
  // Data to the client on the current connection, each 255 doubled.
  void Send(std::string_view data);
  // A NOTIFY-MODEMSTATE on the current connection.
  void NotifyModemState(uint8_t state);
  // Sleeps in short steps until `done()` holds or 2 s passed.
  bool WaitFor(const std::function<bool(const std::vector<Connection>&)>& done);

 private:
  void Run();
  void Serve(uint8_t byte);
  void SubCommand();
  void Reply(std::string_view bytes);  // raw, to the current connection

  Behaviour b_;
  int listener_ = -1, connection_ = -1, port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<Connection> connections_;
  // The telnet decoder of the current connection.
  int rx_ = 0;
  uint8_t verb_ = 0;
  std::string sub_;
};

}  // namespace ncw
