// The rfc2217:// port against a small device server of the test's own.
#include "platform/rfc2217_port.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "doubles/fake_rfc2217_server.h"
#include "e2e/tcp_server.h"
#include "platform/errors.h"
#include "platform/host.h"

namespace ncw {
namespace {

using namespace std::chrono_literals;
using Server = FakeRfc2217Server;
using Clock = std::chrono::steady_clock;

// Every byte value, 255 among them twice in a row.
std::string AllBytes() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  return bytes + "\xff\xff" + "\r\n\r";
}

// Reads from the port until `n` bytes came or 2 s passed.
std::string ReadFromPort(Rfc2217Port& port, size_t n) {
  std::string got, part;
  for (int i = 0; i < 200 && got.size() < n; ++i) {
    if (port.Read(part, 4096) != kOk) break;
    got += part;
    if (part.empty()) std::this_thread::sleep_for(10ms);
  }
  return got;
}

TEST(Rfc2217Port, HostDevicesNamedRfc2217AreSetUpLines) {
  auto port = MakeSerialPort("rfc2217://[::1]:4001");
  EXPECT_NE(dynamic_cast<Rfc2217Port*>(port.get()), nullptr);
  TcpAddress a;
  ASSERT_TRUE(ParseTcpAddress("rfc2217://[::1]:4001", a));
  EXPECT_EQ(a.host, "::1");
  EXPECT_EQ(a.port, "4001");
  for (const char* bad : {"rfc2217://", "rfc2217://host", "rfc2217://::1:23", "rfc2217:/h:1"}) {
    Rfc2217Port p(bad);
    EXPECT_EQ(p.Open(SerialSettings{}), kBadFileName) << bad;
    EXPECT_FALSE(p.IsOpen());
  }
  // Settings a local port refuses are refused here too, before connecting.
  Rfc2217Port odd("rfc2217://127.0.0.1:1");
  EXPECT_EQ(odd.Open(SerialSettings{57600, 'M', 6, 3}), kBadFileName);
}

// Each open sets the line afresh: rate, framing, no flow control, DTR and
// RTS on, the masks; DTR and RTS follow SetModemControl, each change once.
TEST(Rfc2217Port, EveryOpenSetsTheLine) {
  for (bool ipv6 : {false, true}) {
    SCOPED_TRACE(ipv6 ? "IPv6" : "IPv4");
    Server server({.ipv6 = ipv6});
    ASSERT_GT(server.port(), 0);
    Rfc2217Port port(server.Address());
    struct Case {
      SerialSettings settings;
      int parity;  // as the option codes it
    };
    const Case cases[] = {{{9600, 'N', 8, 1}, 1}, {{2400, 'E', 7, 2}, 3}, {{110, 'O', 8, 2}, 2}};
    for (size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[i];
      ASSERT_EQ(port.Open(c.settings), kOk);
      EXPECT_TRUE(port.LineControlled());
      ASSERT_TRUE(server.WaitFor([&](auto& all) { return all.size() == i + 1 && all.back().modemStateMask >= 0; }));
      const Server::Connection got = server.Connections().back();
      EXPECT_TRUE(got.optionOffered);
      EXPECT_EQ(got.baud, static_cast<uint32_t>(c.settings.baud));
      EXPECT_EQ(got.dataSize, c.settings.dataBits);
      EXPECT_EQ(got.parity, c.parity);
      EXPECT_EQ(got.stopSize, c.settings.stopBits);
      EXPECT_EQ(got.controls, (std::vector<uint8_t>{1, 8, 11}));
      EXPECT_EQ(got.modemStateMask, 0x30);
      EXPECT_EQ(got.lineStateMask, 0);
    }
    port.SetModemControl(0);
    port.SetModemControl(0);
    port.SetModemControl(kMcrRts);
    port.SetModemControl(kMcrDtr | kMcrRts);
    ASSERT_TRUE(server.WaitFor([](auto& all) { return all.back().controls.size() == 7; }));
    EXPECT_EQ(server.Connections().back().controls, (std::vector<uint8_t>{1, 8, 11, 9, 12, 11, 8}));
    port.DiscardOutput();
    ASSERT_TRUE(server.WaitFor([](auto& all) { return !all.back().purges.empty(); }));
    EXPECT_EQ(server.Connections().back().purges, std::vector<uint8_t>{2});
  }
}

// Binary data pass both ways unchanged, the byte 255 included.
TEST(Rfc2217Port, EveryByteValuePassesBothWays) {
  Server server({});
  Rfc2217Port port(server.Address());
  ASSERT_EQ(port.Open(SerialSettings{}), kOk);
  const std::string bytes = AllBytes();
  for (char c : bytes.substr(0, 10)) ASSERT_EQ(port.Write(std::string(1, c)), kOk);
  ASSERT_EQ(port.Write(bytes.substr(10)), kOk);
  ASSERT_TRUE(server.WaitFor([&](auto& all) { return all.back().data.size() >= bytes.size(); }));
  EXPECT_EQ(server.Connections().back().data, bytes);

  server.Send(bytes);
  ASSERT_TRUE([&] {
    for (int i = 0; i < 200; ++i, std::this_thread::sleep_for(10ms))
      if (port.Waiting() == static_cast<int>(bytes.size())) return true;
    return false;
  }());
  EXPECT_EQ(ReadFromPort(port, bytes.size()), bytes);
}

// CTS and DSR are what the server reports, as they change.
TEST(Rfc2217Port, ModemStatusFollowsTheServersNotifications) {
  Server server({.modemState = 0x20});
  Rfc2217Port port(server.Address());
  ASSERT_EQ(port.Open(SerialSettings{}), kOk);
  EXPECT_EQ(port.ModemStatus(), kMsrDsr);  // known when the open returns
  server.NotifyModemState(0x31);           // CTS and DSR, CTS changed
  ASSERT_TRUE([&] {
    for (int i = 0; i < 200; ++i, std::this_thread::sleep_for(10ms))
      if (port.ModemStatus() == (kMsrCts | kMsrDsr)) return true;
    return false;
  }());
  server.NotifyModemState(0x01);
  ASSERT_TRUE([&] {
    for (int i = 0; i < 200; ++i, std::this_thread::sleep_for(10ms))
      if (port.ModemStatus() == 0) return true;
    return false;
  }());
}

// A server that leaves something unanswered holds the open only for the
// option time-out. A device without modem lines (it never answers DTR and
// RTS) reads CTS and DSR as on, as a local pseudo-terminal does; a server that
// refuses the option, or says nothing at all, is a plain telnet line.
TEST(Rfc2217Port, AnUnansweredSettingDoesNotHoldTheOpen) {
  struct Case {
    const char* what;
    Server::Behaviour behaviour;
    bool controlled;
  };
  const Case cases[] = {
      {"no modem lines", {.hasModemLines = false, .modemState = 0}, true},
      {"no answers to the settings", {.answersSettings = false}, true},
      {"option refused", {.takesOption = false}, false},
      {"silent", {.silent = true}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Server server(c.behaviour);
    Rfc2217Port port(server.Address());
    port.SetOptionTimeout(200);
    const auto start = Clock::now();
    ASSERT_EQ(port.Open(SerialSettings{4800, 'N', 8, 1}), kOk);
    EXPECT_LT(Clock::now() - start, 2s);
    EXPECT_EQ(port.LineControlled(), c.controlled);
    EXPECT_EQ(port.ModemStatus(), kMsrCts | kMsrDsr);
    ASSERT_EQ(port.Write("N10\xff"), kOk);
    ASSERT_TRUE(server.WaitFor([](auto& all) { return all.size() == 1 && all.back().data == "N10\xff"; }));
    EXPECT_EQ(server.Connections().back().baud, c.controlled ? 4800u : 0u);
    server.Send("%");
    EXPECT_EQ(ReadFromPort(port, 1), "%");
  }
}

// Connection errors are those of tcp://; a server that closes at once (its
// port taken) is not there; one that goes away drops the line.
TEST(Rfc2217Port, ConnectionErrorsAreThoseOfTcp) {
  const int nobody = test::FreePort();
  Rfc2217Port none("rfc2217://127.0.0.1:" + std::to_string(nobody));
  EXPECT_EQ(none.Open(SerialSettings{}), kDeviceUnavailable);
  EXPECT_FALSE(none.IsOpen());

  Server taken({.closesAtOnce = true});
  Rfc2217Port busy(taken.Address());
  EXPECT_EQ(busy.Open(SerialSettings{}), kDeviceUnavailable);
  EXPECT_FALSE(busy.IsOpen());

  auto server = std::make_unique<Server>(Server::Behaviour{});
  Rfc2217Port port(server->Address());
  ASSERT_EQ(port.Open(SerialSettings{}), kOk);
  server->Send("AB");
  ASSERT_TRUE(server->WaitFor([](auto& all) { return all.back().modemStateMask >= 0; }));
  std::this_thread::sleep_for(50ms);
  server.reset();
  std::string got;
  ASSERT_TRUE([&] {
    for (int i = 0; i < 200; ++i, std::this_thread::sleep_for(10ms))
      if (port.ModemStatus() == 0) return true;
    return false;
  }());
  EXPECT_EQ(ReadFromPort(port, 2), "AB");
  EXPECT_EQ(port.Read(got, 10), kDeviceIoError);
  EXPECT_NE(port.Write("x"), kOk);
}

// The line rate counts characters of the line: a doubled 255 is one.
TEST(Rfc2217Port, TheQueueCountsCharactersOfTheLine) {
  Server server({});
  Rfc2217Port port(server.Address());
  ASSERT_EQ(port.Open(SerialSettings{300, 'N', 8, 1}), kOk);  // 30 characters a second
  const std::string bytes = std::string(20, '\xff') + std::string(40, 'X');
  ASSERT_EQ(port.Write(bytes), kOk);
  // Once the connection has passed everything on, only the line's count is left.
  ASSERT_TRUE(server.WaitFor([&](auto& all) { return all.back().data == bytes; }));
  const int queued = port.OutputQueued();
  EXPECT_LE(queued, 60);
  EXPECT_GE(queued, 40);
}

}  // namespace
}  // namespace ncw
