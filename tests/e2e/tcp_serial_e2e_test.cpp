// kelm with COM1: on a device server over the network (NCW_COM1=tcp://...),
// socat or a listener of the test standing in for the device server: a punch
// arrives byte for byte and at the line rate, so XOFF stops it within a few
// characters; a load comes in; and a device server that is not there, refuses
// the transfer's connection or goes away during the punch leaves kelm on its
// error screen or its punch screen, then back at its main menu.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "serial_peer.h"
#include "support/rig.h"
#include "support/tmux.h"
#include "tcp_server.h"

namespace ncw::test {
namespace {

using namespace std::chrono_literals;

// A device server whose serial side takes every byte at once: it counts
// what arrives on its latest connection and can answer on it.
class CountingServer {
 public:
  CountingServer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof at;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&at), len) != 0 || listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &len) != 0)
      return;
    port_ = ntohs(at.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~CountingServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (connection_ >= 0) close(connection_);
    if (listener_ >= 0) close(listener_);
  }
  int port() const { return port_; }
  int64_t received() const { return received_; }
  void Send(char byte) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (connection_ >= 0) (void)!write(connection_, &byte, 1);
  }
  // Takes in what the line already carries, then sends `byte`; returns the
  // count of characters received before it went out. A reader thread that a
  // busy machine lets run late would otherwise count those as sent after it.
  int64_t CountThenSend(char byte) {
    std::lock_guard<std::mutex> hold(mutex_);
    TakeWaiting();
    if (connection_ >= 0) (void)!write(connection_, &byte, 1);
    return received_;
  }
  // The count with what the line already carries taken in.
  int64_t CountNow() {
    std::lock_guard<std::mutex> hold(mutex_);
    TakeWaiting();
    return received_;
  }
  bool WaitReceived(int64_t n, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (received_ < n && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
    return received_ >= n;
  }

 private:
  void TakeWaiting() {  // mutex_ held
    if (connection_ < 0) return;
    char buf[512];
    ssize_t n;
    while ((n = recv(connection_, buf, sizeof buf, MSG_DONTWAIT)) > 0) received_ += n;
  }
  void Run() {
    while (!stop_) {
      pollfd fds[2] = {{listener_, POLLIN, 0}, {connection_, POLLIN, 0}};
      if (poll(fds, connection_ >= 0 ? 2 : 1, 20) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        std::lock_guard<std::mutex> hold(mutex_);
        if (connection_ >= 0) close(connection_);
        connection_ = fd;
        received_ = 0;
        continue;
      }
      char buf[512];
      std::lock_guard<std::mutex> hold(mutex_);
      if (connection_ < 0) continue;
      ssize_t n = recv(connection_, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) received_ += n;
      if (n == 0) {
        close(connection_);
        connection_ = -1;
      }
    }
  }

  int listener_ = -1, connection_ = -1, port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> received_{0};
};

std::string ComOn(int port) { return "NCW_COM1=tcp://127.0.0.1:" + std::to_string(port); }

// Milliseconds of CPU the process has used.
int64_t CpuMs(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::string field;
  int64_t utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) stime = std::stoll(field);
  }
  return (utime + stime) * 1000 / sysconf(_SC_CLK_TCK);
}

#define REQUIRE_TMUX_AND_SOCAT()                                 \
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed"; \
  if (!SocatAvailable()) GTEST_SKIP() << "socat is not installed"

// Code 5 sends the program file as it is, so what the device server passed on
// can be read back exactly: the controller select of the baud menu on its
// connection, then on the transfer's own the ready code, the leader, the
// file once and the trailer.
TEST(TcpLine, APunchReachesTheDeviceServerByteForByte) {
  REQUIRE_TMUX_AND_SOCAT();
  TempDir disk, line;
  const std::string program = WriteLongProgram(disk, 12);
  const std::string received = (line / "line.bin").string();
  const int port = FreePort();
  DeviceServer server(port, true, "OPEN:" + received + ",creat,append");
  ASSERT_TRUE(server.Ready());
  TmuxSession t(std::string("exec ") + NCW_BIN_DIR + "/kelm", disk.path().string(), {ComOn(port)});
  ASSERT_NO_FATAL_FAILURE(PunchMenusAt9600(t, "5"));
  t.SendText("13");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor(10, 28, "PUNCHING PROGRAM  # 0013")) << t.Capture();
  ASSERT_TRUE(t.WaitFor(7, 24, "1    GENERATE OR EDIT PROGRAMS", 20000)) << t.Capture();
  const std::string trailerEnd("\x04\x14 ", 3);
  std::string got;
  for (int i = 0; i < 100; ++i) {
    got = ReadHostFile(received);
    if (got.size() >= trailerEnd.size() && got.compare(got.size() - 3, 3, trailerEnd) == 0) break;
    std::this_thread::sleep_for(20ms);
  }
  const std::string select(
      "\x14"
      "8\x14"
      "8\x14Q",
      6);
  const std::string ready("\x14Q", 2);
  ASSERT_GE(got.size(), select.size() + ready.size() + program.size());
  EXPECT_EQ(got.substr(0, 8), select + ready);
  const size_t at = got.find(program);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(got.rfind(program), at);  // sent once
  EXPECT_EQ(got.substr(got.size() - 3), trailerEnd);
  t.SendKeys("9");
  EXPECT_EQ(t.WaitExit(), 0);
}

// The machine answers the DC1 of a binary load with its program: kelm
// stores exactly what came, less the first byte, up to the ten zeros.
TEST(TcpLine, ALoadComesInThroughTheDeviceServer) {
  REQUIRE_TMUX_AND_SOCAT();
  TempDir disk, line;
  const std::string program = "\": 0013 (SHAFT)\"\r\n\"N10 G00 X1\"\r\n\"N20 M30\"\r\n";
  WriteHostFile(line / "tape.bin", "\x12" + program + std::string(10, '\0'));
  // On every connection: the bytes up to kelm's first DC1 (DC4 "Q" and the
  // DC1 itself on the transfer's connection), then the tape.
  WriteHostFile(line / "machine.sh", "#!/bin/sh\nhead -c 3 >/dev/null\ncat " + (line / "tape.bin").string() + "\n");
  std::filesystem::permissions(line / "machine.sh", std::filesystem::perms::owner_all);
  const int port = FreePort();
  DeviceServer server(port, true, "EXEC:" + (line / "machine.sh").string(), false);
  ASSERT_TRUE(server.Ready());
  TmuxSession t(std::string("exec ") + NCW_BIN_DIR + "/kelm", disk.path().string(), {ComOn(port)});
  ASSERT_TRUE(t.WaitFor(3, 38, "KELM")) << t.Capture();
  t.SendKeys("4");
  ASSERT_TRUE(t.WaitFor(4, 30, "TAPE CODES AVAILABLE :")) << t.Capture();
  t.SendKeys("5");
  ASSERT_TRUE(t.WaitFor(3, 30, "BAUD RATES AVAILABLE :")) << t.Capture();
  t.SendKeys("7");
  ASSERT_TRUE(t.WaitForText("ENTER")) << t.Capture();
  t.SendText("13");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor(12, 19, "ENTER PROGRAM NAME")) << t.Capture();
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor(10, 28, "READING PROGRAM  # 0013")) << t.Capture();
  ASSERT_TRUE(t.WaitFor(7, 24, "1    GENERATE OR EDIT PROGRAMS", 20000)) << t.Capture();
  EXPECT_EQ(ReadHostFile(disk / "PROG0013"), program);
  EXPECT_NE(ReadHostFile(disk / "CONTENTS").find("\"0013\""), std::string::npos);
  t.SendKeys("9");
  EXPECT_EQ(t.WaitExit(), 0);
}

// Nobody at the address: the baud menu's open fails with the port error
// screen, and a key brings back the main menu.
TEST(TcpLine, NobodyListeningShowsThePortErrorAndReturnsToTheMenu) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir disk;
  WriteLongProgram(disk, 2);
  const int port = FreePort();
  ASSERT_FALSE(Listening(port));
  TmuxSession t(std::string("exec ") + NCW_BIN_DIR + "/kelm", disk.path().string(), {ComOn(port)});
  ASSERT_TRUE(t.WaitFor(3, 38, "KELM")) << t.Capture();
  t.SendKeys("3");
  ASSERT_TRUE(t.WaitFor(4, 30, "TAPE CODES AVAILABLE :")) << t.Capture();
  t.SendKeys("3");
  ASSERT_TRUE(t.WaitFor(10, 33, "I/O ERROR # 68")) << t.Capture();
  EXPECT_TRUE(t.WaitFor(12, 26, "PRESS ANY KEY TO RETURN TO MENU")) << t.Capture();
  ASSERT_TRUE(KeyUntilTheMainMenu(t)) << t.Capture();
  t.SendKeys("9");
  EXPECT_EQ(t.WaitExit(), 0);
}

// A device server that takes one connection only: the baud menu has it, the
// transfer's own open is refused and shows the port error screen.
TEST(TcpLine, ARefusedTransferOpenShowsThePortErrorAndReturnsToTheMenu) {
  REQUIRE_TMUX_AND_SOCAT();
  TempDir disk;
  WriteLongProgram(disk, 2);
  const int port = FreePort();
  DeviceServer server(port, false, "OPEN:/dev/null");
  ASSERT_TRUE(server.Ready());
  TmuxSession t(std::string("exec ") + NCW_BIN_DIR + "/kelm", disk.path().string(), {ComOn(port)});
  ASSERT_NO_FATAL_FAILURE(PunchMenusAt9600(t, "3"));
  for (int i = 0; i < 100 && Listening(port); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_FALSE(Listening(port));
  t.SendText("13");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor(10, 33, "I/O ERROR # 68")) << t.Capture();
  ASSERT_TRUE(KeyUntilTheMainMenu(t)) << t.Capture();
  t.SendKeys("9");
  EXPECT_EQ(t.WaitExit(), 0);
}

// The device server closes the connection in the middle of a punch: the line
// is down, so kelm holds at its punch screen, asleep, until ESC takes it
// back to the main menu.
TEST(TcpLine, ADeviceServerThatGoesAwayHoldsThePunchUntilEsc) {
  REQUIRE_TMUX_AND_SOCAT();
  TempDir disk, line;
  WriteLongProgram(disk, 400);
  const std::string received = (line / "line.bin").string();
  const int port = FreePort();
  // Each connection passes on 300 bytes at most, then the far end closes it.
  DeviceServer server(port, true, "SYSTEM:head -c 300 >> " + received);
  ASSERT_TRUE(server.Ready());
  TmuxSession t(std::string("exec ") + NCW_BIN_DIR + "/kelm", disk.path().string(), {ComOn(port)});
  ASSERT_NO_FATAL_FAILURE(PunchMenusAt9600(t, "3"));
  t.SendText("13");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor(10, 28, "PUNCHING PROGRAM  # 0013")) << t.Capture();
  for (int i = 0; i < 250 && ReadHostFile(received).size() < 306; ++i) std::this_thread::sleep_for(20ms);
  ASSERT_EQ(ReadHostFile(received).size(), 306u);  // the controller select and the first 300
  std::this_thread::sleep_for(300ms);
  const int pid = t.Pid();
  ASSERT_GT(pid, 0);
  const int64_t cpuBefore = CpuMs(pid);
  std::this_thread::sleep_for(1s);
  EXPECT_LT(CpuMs(pid) - cpuBefore, 200) << "CPU used while the line is down";
  EXPECT_TRUE(t.WaitFor(10, 28, "PUNCHING PROGRAM  # 0013", 0)) << t.Capture();
  t.SendKeys("Escape");
  ASSERT_TRUE(t.WaitFor(7, 24, "1    GENERATE OR EDIT PROGRAMS")) << t.Capture();
  t.SendKeys("9");
  EXPECT_EQ(t.WaitExit(), 0);
}

// However fast the device server takes the bytes, kelm sends them at the
// rate chosen, so an XOFF from the machine stops the line within a few
// characters, as on a serial port of its own.
TEST(TcpLine, XoffStopsTheLineWithinAFewCharacters) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir disk;
  const std::string program = WriteLongProgram(disk, 400);
  CountingServer server;
  ASSERT_GT(server.port(), 0);
  TmuxSession t(std::string("exec ") + NCW_BIN_DIR + "/kelm", disk.path().string(), {ComOn(server.port())});
  ASSERT_NO_FATAL_FAILURE(PunchMenusAt9600(t, "3"));
  t.SendText("13");
  t.SendKeys("Enter");
  ASSERT_TRUE(server.WaitReceived(1000, 10s));
  // 9600 baud carries 960 characters a second.
  const auto start = std::chrono::steady_clock::now();
  const int64_t atStart = server.CountNow();
  std::this_thread::sleep_for(500ms);
  const int64_t atEnd = server.CountNow();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LE(atEnd - atStart, static_cast<int64_t>(960 * seconds) + 20) << "faster than the line";
  const int64_t atXoff = server.CountThenSend(19);  // XOFF
  std::this_thread::sleep_for(500ms);
  EXPECT_LE(server.CountNow() - atXoff, 4) << "characters sent after XOFF";
  EXPECT_TRUE(t.WaitFor(10, 28, "PUNCHING PROGRAM  # 0013", 0)) << t.Capture();
  server.Send(17);  // XON
  ASSERT_TRUE(server.WaitReceived(server.received() + 300, 5s));
  t.SendKeys("Escape");
  ASSERT_TRUE(t.WaitFor(7, 24, "1    GENERATE OR EDIT PROGRAMS")) << t.Capture();
  EXPECT_LT(server.received(), static_cast<int64_t>(program.size()));
  t.SendKeys("9");
  EXPECT_EQ(t.WaitExit(), 0);
}

}  // namespace
}  // namespace ncw::test
