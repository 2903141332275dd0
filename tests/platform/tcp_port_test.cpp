#include "platform/tcp_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "doubles/loopback.h"
#include "platform/errors.h"
#include "platform/host.h"
#include "platform/serial_port.h"

namespace ncw {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A listening socket on the loopback address, on a port of its own.
class Listener {
 public:
  explicit Listener(int family = AF_INET, int backlog = 4, int receiveBuffer = 0) {
    fd_ = ListenOnLoopback(family, backlog, port_, receiveBuffer);
  }
  ~Listener() {
    if (fd_ >= 0) close(fd_);
  }
  bool Ready() const { return fd_ >= 0; }
  int port() const { return port_; }
  // The next connection, or -1 when none came within 2 s.
  int Accept() {
    pollfd pfd{fd_, POLLIN, 0};
    if (poll(&pfd, 1, 2000) <= 0) return -1;
    return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The far end's side of a connection.
struct Peer {
  explicit Peer(int fd) : fd(fd) {}
  ~Peer() { Close(); }
  void Close() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  // Reads until `n` bytes came, the connection ended, or 2 s passed.
  std::string Read(size_t n) {
    std::string got;
    const auto end = Clock::now() + 2s;
    while (got.size() < n && Clock::now() < end) {
      pollfd pfd{fd, POLLIN, 0};
      if (poll(&pfd, 1, 50) <= 0) continue;
      char buf[256];
      ssize_t r = read(fd, buf, sizeof buf);
      if (r <= 0) break;
      got.append(buf, static_cast<size_t>(r));
    }
    return got;
  }
  void Send(std::string_view bytes) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  int fd;
};

std::string Address(const std::string& host, int port) { return "tcp://" + host + ":" + std::to_string(port); }

// Sleeps in short steps until `done` or 2 s passed; returns `done()`.
template <typename Done>
bool Within2s(Done done) {
  for (int i = 0; i < 200; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Settings that a port on a serial device refuses: over TCP the far end has
// its own, so they are taken as they come.
constexpr SerialSettings kOddSettings{57600, 'M', 6, 3};

TEST(TcpAddress, SplitsHostAndPortAndRefusesEverythingElse) {
  struct Good {
    const char* text;
    const char* host;
    const char* port;
  };
  for (const Good& g : {Good{"tcp://127.0.0.1:23", "127.0.0.1", "23"}, Good{"tcp://[::1]:4001", "::1", "4001"},
                        Good{"tcp://ds-04.shop.example:65535", "ds-04.shop.example", "65535"},
                        Good{"tcp://h:1", "h", "1"}, Good{"tcp://h:08", "h", "8"}}) {
    TcpAddress a;
    ASSERT_TRUE(ParseTcpAddress(g.text, a)) << g.text;
    EXPECT_EQ(a.host, g.host) << g.text;
    EXPECT_EQ(a.port, g.port) << g.text;
  }
  for (const char* bad :
       {"tcp://", "tcp://host", "tcp://host:", "tcp://host:99999", "tcp://host:0", "tcp://:23", "tcp://host:23/",
        "tcp://host:2x", "tcp://host:-1", "tcp://host:123456", "tcp://::1:23", "tcp://[::1]", "tcp://[::1]23",
        "tcp://[]:23", "tcp://[::1:23", "tcp://a b:23", "/dev/ttyS0", "tcp:/host:23"}) {
    TcpAddress a;
    EXPECT_FALSE(ParseTcpAddress(bad, a)) << bad;
    // Opening such a port fails at once with its error, and the port stays closed.
    TcpPort port(bad);
    const auto start = Clock::now();
    EXPECT_EQ(port.Open(SerialSettings{}), kBadFileName) << bad;
    EXPECT_LT(Clock::now() - start, 100ms) << bad;
    EXPECT_FALSE(port.IsOpen());
    std::string got;
    EXPECT_EQ(port.Read(got, 1), kBadFileNumber);
    EXPECT_EQ(port.Write("x"), kBadFileNumber);
    EXPECT_EQ(port.ModemStatus(), 0);
  }
}

TEST(TcpSerialPort, HostDevicesNamedTcpAreLinesOverTheNetwork) {
  auto tcp = MakeSerialPort("tcp://127.0.0.1:4001");
  EXPECT_NE(dynamic_cast<TcpPort*>(tcp.get()), nullptr);
  auto device = MakeSerialPort("/dev/ttyUSB0");
  EXPECT_NE(dynamic_cast<TermiosPort*>(device.get()), nullptr);
  EXPECT_FALSE(tcp->IsOpen());
  EXPECT_FALSE(device->IsOpen());
}

TEST(TcpSerialPort, TalksRawBytesBothWays) {
  Listener server;
  ASSERT_TRUE(server.Ready());
  TcpPort port(Address("127.0.0.1", server.port()));
  ASSERT_EQ(port.Open(kOddSettings), kOk);
  ASSERT_TRUE(port.IsOpen());
  Peer peer(server.Accept());
  ASSERT_GE(peer.fd, 0);

  const std::string out("N10 G01\r\n\x11\x13\0\xff%", 13);
  ASSERT_EQ(port.Write(out), kOk);
  EXPECT_EQ(peer.Read(out.size()), out);

  EXPECT_EQ(port.Waiting(), 0);
  pollfd idle{port.InputFd(), POLLIN, 0};
  EXPECT_EQ(poll(&idle, 1, 0), 0);
  const std::string in("\x12\r\nX\x13\0\x7f", 7);
  peer.Send(in);
  pollfd ready{port.InputFd(), POLLIN, 0};
  ASSERT_EQ(poll(&ready, 1, 2000), 1);  // the descriptor wakes a sleeper
  ASSERT_TRUE(Within2s([&] { return port.Waiting() == 7; }));
  std::string got;
  ASSERT_EQ(port.Read(got, 3), kOk);
  EXPECT_EQ(got, in.substr(0, 3));
  EXPECT_EQ(port.Waiting(), 4);
  ASSERT_EQ(port.Read(got, 100), kOk);
  EXPECT_EQ(got, in.substr(3));
  ASSERT_EQ(port.Read(got, 100), kOk);  // nothing waiting: returns at once, empty
  EXPECT_EQ(got, "");

  // No modem lines over raw TCP: CTS and DSR on while connected, control writes change nothing.
  EXPECT_EQ(port.ModemStatus(), kMsrCts | kMsrDsr);
  port.SetModemControl(0);
  EXPECT_EQ(port.ModemStatus(), kMsrCts | kMsrDsr);
  EXPECT_GT(port.OutputFree(), 0);
  EXPECT_LE(port.OutputFree(), 4096);

  port.Close();
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.InputFd(), -1);
  EXPECT_EQ(port.Write("x"), kBadFileNumber);
  EXPECT_EQ(peer.Read(1), "");  // the far end sees the connection end
}

// The host part as a number of either family or as a name.
TEST(TcpSerialPort, ConnectsByIpv4Ipv6OrName) {
  struct Case {
    int family;
    const char* host;
  };
  for (const Case& c : {Case{AF_INET, "127.0.0.1"}, Case{AF_INET, "localhost"}, Case{AF_INET6, "[::1]"}}) {
    Listener server(c.family);
    if (!server.Ready()) {
      ADD_FAILURE_AT(__FILE__, __LINE__) << "no loopback listener for " << c.host;
      continue;
    }
    TcpPort port(Address(c.host, server.port()));
    ASSERT_EQ(port.Open(SerialSettings{}), kOk) << c.host;
    Peer peer(server.Accept());
    ASSERT_GE(peer.fd, 0) << c.host;
    ASSERT_EQ(port.Write("%"), kOk);
    EXPECT_EQ(peer.Read(1), "%") << c.host;
  }
}

// Opening a connected port again connects afresh; the old connection ends.
TEST(TcpSerialPort, OpeningAgainReconnects) {
  Listener server;
  ASSERT_TRUE(server.Ready());
  TcpPort port(Address("127.0.0.1", server.port()));
  ASSERT_EQ(port.Open(SerialSettings{}), kOk);
  Peer first(server.Accept());
  ASSERT_EQ(port.Open(SerialSettings{}), kOk);
  Peer second(server.Accept());
  ASSERT_GE(second.fd, 0);
  EXPECT_EQ(first.Read(1), "");
  ASSERT_EQ(port.Write("Q"), kOk);
  EXPECT_EQ(second.Read(1), "Q");
}

// The far end closing is the line going down: its last bytes are still read,
// then Read fails, CTS and DSR drop, writes fail and the descriptor no longer
// wakes a sleeper.
TEST(TcpSerialPort, APeerThatClosesDropsTheLine) {
  Listener server;
  ASSERT_TRUE(server.Ready());
  TcpPort port(Address("127.0.0.1", server.port()));
  ASSERT_EQ(port.Open(SerialSettings{}), kOk);
  Peer peer(server.Accept());
  ASSERT_GE(peer.fd, 0);
  peer.Send("AB");
  EXPECT_FALSE(port.Gone());
  peer.Close();
  ASSERT_TRUE(Within2s([&] { return port.ModemStatus() == 0; }));
  EXPECT_TRUE(port.Gone()) << "the line went away: the DNC host waits for it";
  std::string got;
  ASSERT_EQ(port.Read(got, 10), kOk);
  EXPECT_EQ(got, "AB");
  EXPECT_EQ(port.Read(got, 10), kDeviceIoError);
  EXPECT_EQ(got, "");
  EXPECT_EQ(port.Read(got, 10), kDeviceIoError);
  EXPECT_EQ(port.Waiting(), 0);
  EXPECT_EQ(port.InputFd(), -1);
  EXPECT_NE(port.Write("x"), kOk);
  EXPECT_NE(port.Drain(), kOk);
  EXPECT_TRUE(port.IsOpen());  // until the program closes it
  port.Close();
  EXPECT_FALSE(port.IsOpen());
  EXPECT_FALSE(port.Gone());
}

// A write to a far end that has gone away fails with an error number and
// raises no signal (which would end the program).
TEST(TcpSerialPort, WritingToAResetConnectionFailsWithoutASignal) {
  Listener server;
  ASSERT_TRUE(server.Ready());
  TcpPort port(Address("127.0.0.1", server.port()));
  ASSERT_EQ(port.Open(SerialSettings{}), kOk);
  Peer peer(server.Accept());
  ASSERT_GE(peer.fd, 0);
  linger reset{1, 0};  // close with a reset
  ASSERT_EQ(setsockopt(peer.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
  peer.Close();
  std::this_thread::sleep_for(50ms);
  int err = kOk;
  for (int i = 0; i < 3 && err == kOk; ++i) err = port.Write("x");
  EXPECT_NE(err, kOk);
  EXPECT_EQ(port.ModemStatus(), 0);

  // The write itself, on a socket whose other end is gone.
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  close(pair[1]);
  LineClock line;
  EXPECT_EQ(WriteAllWithin(pair[0], "x", 100, true, line), kDeviceFault);
  close(pair[0]);
}

TEST(TcpSerialPort, NobodyListeningIsAnUnavailableDeviceAtOnce) {
  int freePort;
  {
    Listener gone;
    ASSERT_TRUE(gone.Ready());
    freePort = gone.port();
  }
  TcpPort port(Address("127.0.0.1", freePort));
  const auto start = Clock::now();
  EXPECT_EQ(port.Open(SerialSettings{}), kDeviceUnavailable);
  EXPECT_LT(Clock::now() - start, 1s);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.ModemStatus(), 0);
}

// A peer that never answers (here: a listener whose queue of connections is
// full, so the handshake is never completed) ends the open at the time-out.
TEST(TcpSerialPort, APeerThatNeverAnswersTimesOut) {
  Listener server(AF_INET, 0);
  ASSERT_TRUE(server.Ready());
  TcpPort filler(Address("127.0.0.1", server.port()));
  filler.SetConnectTimeout(300);
  ASSERT_EQ(filler.Open(SerialSettings{}), kOk);  // takes the only place in the queue
  TcpPort port(Address("127.0.0.1", server.port()));
  port.SetConnectTimeout(300);
  const auto start = Clock::now();
  EXPECT_EQ(port.Open(SerialSettings{}), kDeviceTimeout);
  const auto took = Clock::now() - start;
  EXPECT_GE(took, 290ms);
  EXPECT_LT(took, 3s);
  EXPECT_FALSE(port.IsOpen());
}

// The baud rate given to Open paces the queue the sender looks at, as the
// device server's serial port takes the bytes.
TEST(TcpSerialPort, QueueFollowsTheLineRateAndDrainWaitsForIt) {
  Listener server;
  ASSERT_TRUE(server.Ready());
  TcpPort port(Address("127.0.0.1", server.port()));
  ASSERT_EQ(port.Open(SerialSettings{1200, 'E', 7, 1}), kOk);  // 10 bits a byte: 120 bytes/s
  Peer peer(server.Accept());
  ASSERT_GE(peer.fd, 0);
  EXPECT_EQ(port.OutputQueued(), 0);
  const auto start = Clock::now();
  ASSERT_EQ(port.Write(std::string(24, 'a')), kOk);  // 200 ms on the line
  const int queued = port.OutputQueued();
  EXPECT_GE(queued, 20);
  EXPECT_LE(queued, 24);
  ASSERT_EQ(port.Drain(), kOk);
  EXPECT_GE(Clock::now() - start, 190ms);
  EXPECT_EQ(port.OutputQueued(), 0);
  ASSERT_EQ(port.Write(std::string(24, 'b')), kOk);
  port.DiscardOutput();
  EXPECT_EQ(port.OutputQueued(), 0);
  EXPECT_EQ(peer.Read(48).size(), 48u);
}

// A far end that takes nothing: Write gives up with a time-out, the bytes
// the connection could not send count as queued, and Drain gives up too.
TEST(TcpSerialPort, AFarEndThatTakesNothingTimesOutWritesAndDrain) {
  Listener server(AF_INET, 4, 4096);
  ASSERT_TRUE(server.Ready());
  TcpPort port(Address("127.0.0.1", server.port()));
  port.SetWriteTimeout(200);
  port.SetDrainTimeout(200);
  ASSERT_EQ(port.Open(SerialSettings{}), kOk);
  Peer peer(server.Accept());
  ASSERT_GE(peer.fd, 0);
  auto start = Clock::now();
  EXPECT_EQ(port.Write(std::string(16 << 20, 'x')), kDeviceTimeout);
  EXPECT_LT(Clock::now() - start, 5s);
  EXPECT_GT(port.OutputQueued(), 0);
  EXPECT_EQ(port.ModemStatus(), kMsrCts | kMsrDsr);  // held, not gone
  port.DiscardOutput();
  start = Clock::now();
  EXPECT_EQ(port.Drain(), kDeviceTimeout);
  const auto took = Clock::now() - start;
  EXPECT_GE(took, 190ms);
  EXPECT_LT(took, 3s);
}

// socat as the device server: what goes out comes back.
TEST(TcpSerialPort, TalksToSocatsListener) {
  if (std::system("command -v socat >/dev/null 2>&1") != 0) GTEST_SKIP() << "socat is not installed";
  int freePort;
  {
    Listener probe;
    ASSERT_TRUE(probe.Ready());
    freePort = probe.port();
  }
  const std::string listen = "TCP-LISTEN:" + std::to_string(freePort) + ",bind=127.0.0.1,reuseaddr";
  pid_t pid = fork();
  if (pid == 0) {
    execlp("socat", "socat", listen.c_str(), "EXEC:cat", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  TcpPort port(Address("127.0.0.1", freePort));
  EXPECT_TRUE(Within2s([&] { return port.Open(SerialSettings{9600, 'N', 8, 1}) == kOk; }));
  const std::string out("\x14Q:0012 (FLANGE)\r\nN10 G00\r\n\x04", 28);
  EXPECT_EQ(port.Write(out), kOk);
  EXPECT_TRUE(Within2s([&] { return port.Waiting() >= static_cast<int>(out.size()); }));
  std::string got;
  EXPECT_EQ(port.Read(got, 100), kOk);
  EXPECT_EQ(got, out);
  EXPECT_EQ(port.Drain(), kOk);
  port.Close();
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

}  // namespace
}  // namespace ncw
