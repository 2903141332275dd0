// The built portsim on a pseudo-terminal, talked to as the DNC host would:
// select and poll a port, read the machine's scripted request, send it a
// program, and stop it with SIGTERM; and the ways it refuses to start.

#include <gtest/gtest.h>

#include "portsim_run.h"
#include "support/rig.h"

namespace ncw::test {
namespace {

// DC4, a machine's digit and CR poll that machine. As a std::string it can be joined with a
// literal by +, as in kDc4 + "3\r".
const std::string kDc4(1, '\x14');
// T0012 and R0005 with CR LF, in even parity.
const std::string kT0012 = "\xD4\x30\x30\xB1\xB2\x8D\x0A";
// The top bit makes the number of ones even: R is 0x52 with three ones and becomes 0xD2, 5 is 0x35
// with four and stays, CR is 0x0D with three and becomes 0x8D.
const std::string kR0005 = "\xD2\x30\x30\x30\x35\x8D\x0A";

TEST(Portsim, AHostPollsTheScriptedRequestAndSendsTheProgram) {
  TempDir dir;
  // wait-for-eor holds R0005 back until the host has sent the program that ends in %.
  WriteHostFile(dir / "m3.txt", "# machine 3 wants a program, then stores one\nT0012\nwait-for-eor\nR0005\n");
  Portsim sim(dir.path(), {"--link", (dir / "com").string(), "--machine", "3:" + (dir / "m3.txt").string(), "--out",
                           (dir / "out").string()});
  ASSERT_TRUE(WaitExists(dir / "com")) << ReadHostFile(dir / "stderr");
  int fd = OpenHostEnd(dir / "com");
  ASSERT_GE(fd, 0);
  Write(fd, kDc4 + "1\r");
  EXPECT_EQ(Read(fd, 1, 200), "");  // machine 1 has nothing
  Write(fd, kDc4 + "3\r");
  EXPECT_EQ(Read(fd, kT0012.size(), 2000), kT0012);

  // The host goes away and comes back: the line stays up.
  close(fd);
  fd = OpenHostEnd(dir / "com");
  ASSERT_GE(fd, 0);
  // The CR right after the 3 ends the select. What follows is the program, and machine3.out has to
  // hold exactly those bytes, the leading CR LF too.
  Write(fd, kDc4 + "3\r\r\nN10 G00\r\n%\r\n");
  Write(fd, kDc4 + "3\r");
  EXPECT_EQ(Read(fd, kR0005.size(), 2000), kR0005);
  close(fd);

  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.Wait(), 0);
  EXPECT_EQ(ReadHostFile(dir / "out" / "machine3.out"), "\r\nN10 G00\r\n%\r\n");
  // symlink_status looks at the link itself. A plain exists would follow it and also be false for
  // a link left behind whose pseudo-terminal is gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "com"))) << "the link is removed";
  const std::string printed = ReadHostFile(dir / "stdout");
  EXPECT_EQ(printed.rfind("/dev/pts/", 0), 0u) << printed;
}

TEST(Portsim, AMachineHoldsTheLineWithXoffForAWhile) {
  TempDir dir;
  Portsim sim(dir.path(), {"--link", (dir / "com").string(), "--code", "5:2", "--xoff", "5:after=4,for=300"});
  ASSERT_TRUE(WaitExists(dir / "com")) << ReadHostFile(dir / "stderr");
  const int fd = OpenHostEnd(dir / "com");
  ASSERT_GE(fd, 0);
  // Taken before the write, so the time measured covers the whole hold. N10 and CR are the four
  // characters of after=4, so XOFF is due at the last one.
  const auto start = std::chrono::steady_clock::now();
  Write(fd, kDc4 + "5\rN10\r");
  EXPECT_EQ(Read(fd, 1, 2000), "\x13");
  EXPECT_EQ(Read(fd, 1, 100), "") << "XON too soon";
  EXPECT_EQ(Read(fd, 1, 2000), "\x11");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  close(fd);
  sim.Signal(SIGINT);
  EXPECT_EQ(sim.Wait(), 0);
}

TEST(Portsim, TypedLinesMakeMachinesSendAndTheEndOfInputStopsNothing) {
  TempDir dir;
  WriteHostFile(dir / "typed", "3 T0012\nnonsense\n");
  Portsim sim(dir.path(), {"--link", (dir / "com").string(), "--interactive"}, dir / "typed");
  ASSERT_TRUE(WaitExists(dir / "com")) << ReadHostFile(dir / "stderr");
  const int fd = OpenHostEnd(dir / "com");
  ASSERT_GE(fd, 0);
  Write(fd, kDc4 + "3\r");
  EXPECT_EQ(Read(fd, kT0012.size(), 2000), kT0012);
  close(fd);
  // Wait gives -1 while the process still runs; only the signal below may end it.
  EXPECT_EQ(sim.Wait(200), -1) << "still running after its input ended";
  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.Wait(), 0);
  EXPECT_NE(ReadHostFile(dir / "stderr").find("e.g. 3 T0012"), std::string::npos);
}

// On a serial device (one end of a socat pseudo-terminal pair): the host at
// the other end polls machine 3; when the device goes away portsim says so
// and ends.
TEST(Portsim, OnADeviceUntilTheDeviceGoesAway) {
  if (std::system("command -v socat >/dev/null 2>&1") != 0) GTEST_SKIP() << "socat is not installed";
  TempDir dir;
  const fs::path device = dir / "ttyA", host = dir / "ttyB";
  const pid_t socat = fork();
  if (socat == 0) {
    const std::string a = "pty,raw,echo=0,link=" + device.string(), b = "pty,raw,echo=0,link=" + host.string();
    execlp("socat", "socat", a.c_str(), b.c_str(), static_cast<char*>(nullptr));
    // Reached only if socat cannot be run. _exit skips the exit handlers and the buffered output
    // that the child copied from the test process.
    _exit(127);
  }
  ASSERT_TRUE(WaitExists(device) && WaitExists(host));
  WriteHostFile(dir / "m3.txt", "T0012\n");
  Portsim sim(dir.path(),
              {"--device", device.string(), "--baud", "9600", "--machine", "3:" + (dir / "m3.txt").string()});
  const int fd = OpenHostEnd(host);
  ASSERT_GE(fd, 0);
  // With --device no link appears that could be waited for, hence a fixed pause.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // portsim has the device open
  Write(fd, kDc4 + "3\r");
  EXPECT_EQ(Read(fd, kT0012.size(), 2000), kT0012);
  close(fd);
  // Ending socat closes its side of both pseudo-terminals, which takes the device from portsim.
  // Unlike a signal, that ends portsim with 1.
  kill(socat, SIGTERM);
  waitpid(socat, nullptr, 0);
  EXPECT_EQ(sim.Wait(), 1);
  EXPECT_NE(ReadHostFile(dir / "stderr").find("is gone"), std::string::npos) << ReadHostFile(dir / "stderr");
}

// name becomes part of the test's name, so it must be unique and made of letters and digits;
// message need only be a part of what portsim writes to stderr.
struct RefusalCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  const char* message;
};

class PortsimRefuses : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(PortsimRefuses, ToStartWithAMessage) {
  TempDir dir;
  Portsim sim(dir.path(), GetParam().args);
  EXPECT_EQ(sim.Wait(), GetParam().status);
  const std::string err = ReadHostFile(dir / "stderr");
  EXPECT_NE(err.find(GetParam().message), std::string::npos) << err;
}

// A device or link that cannot be set up gives status 1, a bad option value or an unreadable
// script gives 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, PortsimRefuses,
    ::testing::Values(
        RefusalCase{"MissingDevice", {"--device", "/nonexistent/ttyUSB9"}, 1, "cannot open /nonexistent/ttyUSB9"},
        RefusalCase{"NoTerminal", {"--device", "/dev/null"}, 1, "cannot set /dev/null"},
        RefusalCase{"MissingScript", {"--machine", "2:/nonexistent/script"}, 2, "cannot read the script"},
        RefusalCase{
            "LinkInAMissingDirectory", {"--link", "/nonexistent/dir/com"}, 1, "cannot link /nonexistent/dir/com"},
        RefusalCase{"BadTapeCode", {"--code", "1:7"}, 2, "the tape code is 0-3"}),
    [](const ::testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace ncw::test
