// torval in a real terminal on a real line (a socat pseudo-terminal whose
// machine takes everything and says nothing): start-up, the controller
// picture, terminal mode and back, the start menu and the exit; and a link
// device that does not exist.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "serial_peer.h"
#include "support/rig.h"
#include "support/tmux.h"
#include "tcp_server.h"

namespace ncw::test {
namespace {

constexpr const char* kDncData = "COM1:9600\r\n\r\nACTIVITY\r\n9600\r\n0\r\n\r\n\r\n\r\n";

TEST(TorvalE2e, PictureTerminalModeAndBackThenExit) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  if (!SocatAvailable()) GTEST_SKIP() << "socat is not installed";
  TempDir disk, line;
  WriteHostFile(disk / "DNCDATA", kDncData);
  SerialPeer peer(line.path(), "cat > " + (line / "machine.txt").string());
  ASSERT_TRUE(peer.Ready());
  TmuxSession t(std::string("exec ") + NCW_BIN_DIR + "/torval", disk.path().string(), {"NCW_COM1=" + peer.Device()});
  ASSERT_TRUE(t.WaitFor(3, 31, "RS-232 PORT CONTROLLER")) << t.Capture();
  ASSERT_TRUE(t.WaitFor(14, 20, "1    Display TORVAL demonstration messages", 20000)) << t.Capture();
  EXPECT_EQ(t.Row(25), "    F9 = Terminal mode       F10 = Editor       Ctrl+Break = Return to DOS");
  t.SendKeys("2");
  ASSERT_TRUE(t.WaitFor(14, 18, "  TORVAL is now actively scanning for inputs")) << t.Capture();
  t.SendKeys("F9");
  ASSERT_TRUE(t.WaitForText("Scanning halted - You are now in direct terminal mode")) << t.Capture();
  t.SendText("g1");
  ASSERT_TRUE(t.WaitFor(20, 1, "g1")) << t.Capture();
  t.SendKeys("F9");
  ASSERT_TRUE(t.WaitFor(14, 18, "  TORVAL is now actively scanning for inputs", 20000)) << t.Capture();
  t.SendKeys("Escape");
  ASSERT_TRUE(t.WaitFor(16, 20, "3    Exit & return to DOS operating system")) << t.Capture();
  t.SendKeys("3");
  EXPECT_EQ(t.WaitExit(), 0);
  // The machine got the select-and-poll strings and the typed g1 (even parity).
  const std::string got = ReadHostFile(line / "machine.txt");
  EXPECT_NE(got.find("\x14"
                     "1\r"),
            std::string::npos);
  EXPECT_NE(got.find("\xe7\xb1"), std::string::npos);
}

// The line to the controller through a device server over the network: the
// start-up sweep's polls reach it, and the host runs and ends as on a port.
TEST(TorvalE2e, TheLinkThroughADeviceServerOverTcp) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  if (!SocatAvailable()) GTEST_SKIP() << "socat is not installed";
  TempDir disk, line;
  WriteHostFile(disk / "DNCDATA", kDncData);
  const std::string received = (line / "line.bin").string();
  const int port = FreePort();
  DeviceServer server(port, false, "OPEN:" + received + ",creat,append");
  ASSERT_TRUE(server.Ready());
  TmuxSession t(std::string("exec ") + NCW_BIN_DIR + "/torval", disk.path().string(),
                {"NCW_COM1=tcp://127.0.0.1:" + std::to_string(port)});
  ASSERT_TRUE(t.WaitFor(14, 20, "1    Display TORVAL demonstration messages", 20000)) << t.Capture();
  t.SendKeys("3");
  EXPECT_EQ(t.WaitExit(), 0);
  const std::string got = ReadHostFile(received);
  for (char p : std::string("12345678")) EXPECT_NE(got.find(std::string("\x14") + p + "\r"), std::string::npos) << p;
}

TEST(TorvalE2e, ALinkDeviceThatDoesNotExistEndsWithAReport) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir disk;
  WriteHostFile(disk / "DNCDATA", kDncData);
  const std::string err = (disk / "err.txt").string();
  TmuxSession t(std::string("exec ") + NCW_BIN_DIR + "/torval 2>" + err, disk.path().string(),
                {"NCW_COM1=" + (disk / "no-such-tty").string()});
  EXPECT_EQ(t.WaitExit(), 1);
  const std::string report = ReadHostFile(err);
  EXPECT_NE(report.find("torval: the link to the port controller (COM1:9600) cannot be opened"), std::string::npos)
      << report;
}

// A link device that is the system console (here a pseudo-terminal the
// test's console list names) is never opened or swept: torval ends with a
// report that names the setting to make.
TEST(TorvalE2e, ALinkOnTheSystemConsoleIsRefusedWithTheSetting) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave = ptsname(master);
  TempDir disk;
  WriteHostFile(disk / "DNCDATA", kDncData);
  WriteHostFile(disk / "consoles", "tty0 " + slave.substr(5) + "\n");
  std::filesystem::create_symlink(slave, disk / "com1");
  const std::string err = (disk / "err.txt").string();
  TmuxSession t(std::string("exec ") + NCW_BIN_DIR + "/torval 2>" + err, disk.path().string(),
                {"NCW_COM1=" + (disk / "com1").string(), "NCW_TEST_CONSOLE_LIST=" + (disk / "consoles").string()});
  EXPECT_EQ(t.WaitExit(), 1);
  const std::string report = ReadHostFile(err);
  EXPECT_NE(report.find("torval: the link to the port controller (COM1:9600) cannot be opened: the device is the "
                        "system console (error 77)\ntorval: set NCW_COM1 to the controller's line, e.g. "
                        "NCW_COM1=/dev/ttyUSB0\n"),
            std::string::npos)
      << report;
  char got[64];
  EXPECT_LE(read(master, got, sizeof got), 0) << "nothing was written to the console";
  close(master);
}

// Started where there is no DNCDATA, torval says where the sample one is
// installed, on its screen and, after ESC, on standard error with the setting
// that makes a copy of it drive C:.
TEST(TorvalE2e, NoDncDataNamesTheSampleOne) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir disk;
  const std::string err = (disk / "err.txt").string();
  TmuxSession t(std::string("exec ") + NCW_BIN_DIR + "/torval 2>" + err, disk.path().string(),
                {"NCW_DRIVES=C=" + disk.path().string()});
  ASSERT_TRUE(t.WaitForText("Configuration file DNCDATA not found on drives A thru F")) << t.Capture();
  EXPECT_TRUE(t.WaitForText("A sample DNCDATA is in /")) << t.Capture();
  EXPECT_NE(t.Capture().find("/share/ncworkstation/disk"), std::string::npos) << t.Capture();
  t.SendKeys("Escape");
  EXPECT_EQ(t.WaitExit(), 1);
  const std::string report = ReadHostFile(err);
  EXPECT_NE(report.find("torval: no DNCDATA on the current drive or on A: to F:\ntorval: the sample one is in /"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("/share/ncworkstation/disk: copy that directory"), std::string::npos) << report;
  EXPECT_NE(report.find("(NCW_DRIVES=C=<the copy>)"), std::string::npos) << report;
}

// In a terminal smaller than 80 x 25 torval says so and takes no key (the
// exit typed meanwhile is not acted on); made large enough it shows its
// screen whole and goes on.
TEST(TorvalE2e, ASmallTerminalThenResized) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  if (!SocatAvailable()) GTEST_SKIP() << "socat is not installed";
  TempDir disk, line;
  WriteHostFile(disk / "DNCDATA", kDncData);
  SerialPeer peer(line.path(), "cat > /dev/null");
  ASSERT_TRUE(peer.Ready());
  TmuxSession t(std::string("exec ") + NCW_BIN_DIR + "/torval", disk.path().string(), {"NCW_COM1=" + peer.Device()}, 80,
                24);
  ASSERT_TRUE(t.WaitFor(1, 1, "Terminal too small: 80 x 24")) << t.Capture();
  t.SendText("3");
  EXPECT_EQ(t.WaitExit(1000), -1) << "a key typed while too small was acted on";
  t.Resize(80, 25);
  ASSERT_TRUE(t.WaitFor(3, 31, "RS-232 PORT CONTROLLER")) << t.Capture();
  ASSERT_TRUE(t.WaitFor(14, 20, "1    Display TORVAL demonstration messages", 20000)) << t.Capture();
  t.SendText("3");
  EXPECT_EQ(t.WaitExit(), 0);
}

}  // namespace
}  // namespace ncw::test
