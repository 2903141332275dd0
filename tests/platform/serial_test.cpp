#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "doubles/fake_serial.h"
#include "platform/errors.h"
#include "platform/serial_port.h"
#include "support/rig.h"

namespace ncw {
namespace {

using namespace std::chrono_literals;

// A pseudo-terminal: the port opens the slave path, the test talks from the master.
struct Pty {
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave = ptsname(master);
  }
  ~Pty() {
    if (master >= 0) close(master);
  }
  // Reads from the master until `n` bytes came or 2 s passed.
  std::string ReadMaster(size_t n) {
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + 2s;
    while (got.size() < n && std::chrono::steady_clock::now() < deadline) {
      pollfd pfd{master, POLLIN, 0};
      if (poll(&pfd, 1, 100) <= 0) continue;
      char buf[256];
      ssize_t r = read(master, buf, sizeof buf);
      if (r > 0) got.append(buf, static_cast<size_t>(r));
    }
    return got;
  }
  int master = -1;
  std::string slave;
};

// Sleeps in short steps until the port has `n` bytes waiting or 2 s passed.
int WaitFor(SerialPort& port, int n) {
  for (int i = 0; i < 200 && port.Waiting() < n; ++i) std::this_thread::sleep_for(10ms);
  return port.Waiting();
}

TEST(TermiosSerialPort, TalksRawBytesThroughAPseudoTerminal) {
  Pty pty;
  ASSERT_FALSE(pty.slave.empty());
  TermiosPort port(pty.slave);
  ASSERT_EQ(port.Open(SerialSettings{}), kOk);
  ASSERT_TRUE(port.IsOpen());

  // Raw both ways: no newline translation, no XON/XOFF, NUL and 0xFF pass.
  const std::string out("N10 G01\r\n\x11\x13\0\xff%", 13);
  ASSERT_EQ(port.Write(out), kOk);
  EXPECT_EQ(pty.ReadMaster(out.size()), out);

  const std::string in("\x12\r\nX\x13\0\x7f", 7);
  ASSERT_EQ(write(pty.master, in.data(), in.size()), static_cast<ssize_t>(in.size()));
  ASSERT_EQ(WaitFor(port, 7), 7);
  std::string got;
  ASSERT_EQ(port.Read(got, 3), kOk);
  EXPECT_EQ(got, in.substr(0, 3));
  ASSERT_EQ(port.Read(got, 100), kOk);
  EXPECT_EQ(got, in.substr(3));
  ASSERT_EQ(port.Read(got, 100), kOk);  // nothing waiting: returns at once, empty
  EXPECT_EQ(got, "");

  // A pseudo-terminal has no modem lines: CTS and DSR read as on, control writes are ignored.
  EXPECT_EQ(port.ModemStatus(), kMsrCts | kMsrDsr);
  port.SetModemControl(kMcrDtr | kMcrRts);
  port.SetModemControl(0);
  EXPECT_GT(port.OutputFree(), 0);
  EXPECT_LE(port.OutputFree(), 4096);

  port.Close();
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.Write("x"), kBadFileNumber);
}

TEST(TermiosSerialPort, OpenAppliesTheSettings) {
  Pty pty;
  ASSERT_FALSE(pty.slave.empty());
  TermiosPort port(pty.slave);
  int fd = open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  termios cooked{};
  ASSERT_EQ(tcgetattr(fd, &cooked), 0);
  ASSERT_TRUE(cooked.c_lflag & ICANON);

  // A pseudo-terminal keeps the speed, stop bits and raw mode, but always reads
  // back 8 data bits without parity, so those are checked on the termios below.
  termios t{};
  ASSERT_EQ(port.Open(SerialSettings{300, 'E', 7, 2}), kOk);
  ASSERT_EQ(tcgetattr(fd, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), B300);
  EXPECT_EQ(cfgetispeed(&t), B300);
  EXPECT_TRUE(t.c_cflag & CSTOPB);
  EXPECT_FALSE(t.c_cflag & CRTSCTS);
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_FALSE(t.c_iflag & (IXON | IXOFF | ICRNL));
  EXPECT_FALSE(t.c_oflag & OPOST);
  // Opening again replaces the settings.
  ASSERT_EQ(port.Open(SerialSettings{38400, 'N', 8, 1}), kOk);
  ASSERT_EQ(tcgetattr(fd, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), B38400);
  EXPECT_FALSE(t.c_cflag & CSTOPB);
  close(fd);

  t = cooked;
  MakeRawTermios(SerialSettings{300, 'E', 7, 2}, t);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS7));
  EXPECT_EQ(t.c_cflag & (PARENB | PARODD), static_cast<tcflag_t>(PARENB));
  EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  t = cooked;
  MakeRawTermios(SerialSettings{4800, 'O', 8, 1}, t);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | PARODD), static_cast<tcflag_t>(PARENB | PARODD));
  EXPECT_FALSE(t.c_cflag & CSTOPB);

  // Settings the port does not take are refused, and the port stays closed.
  EXPECT_EQ(port.Open(SerialSettings{57600, 'N', 8, 1}), kBadFileName);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.Open(SerialSettings{9600, 'M', 8, 1}), kBadFileName);
  EXPECT_EQ(port.Open(SerialSettings{9600, 'N', 6, 1}), kBadFileName);
}

// A pseudo-terminal takes 7 bits with even parity as 8 without; asked the
// same again it refuses a setting that changes nothing it can do. The port
// opens every time.
TEST(TermiosSerialPort, APseudoTerminalOpensAt7E1AgainAndAgain) {
  Pty pty;
  ASSERT_FALSE(pty.slave.empty());
  TermiosPort port(pty.slave);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(port.Open(SerialSettings{2400, 'E', 7, 1}), kOk) << "open " << i + 1;
    ASSERT_EQ(port.Write("IN;"), kOk);
    EXPECT_EQ(pty.ReadMaster(3), "IN;");
    port.Close();
  }
}

TEST(TermiosSerialPort, MissingOrNonTerminalDeviceIsUnavailable) {
  TermiosPort missing("/nonexistent/ttyS9");
  EXPECT_EQ(missing.Open(SerialSettings{}), kDeviceUnavailable);
  EXPECT_FALSE(missing.IsOpen());
  std::string got;
  EXPECT_EQ(missing.Read(got, 10), kBadFileNumber);
  TermiosPort notTty("/dev/null");
  EXPECT_EQ(notTty.Open(SerialSettings{}), kDeviceUnavailable);
  EXPECT_FALSE(notTty.IsOpen());
}

// The far end of the line closing (a pseudo-terminal's master, as a USB
// adapter pulled out hangs the device up) is the line gone; a line that is
// only quiet is not.
TEST(TermiosSerialPort, AFarEndThatClosesIsTheLineGone) {
  auto pty = std::make_unique<Pty>();
  ASSERT_FALSE(pty->slave.empty());
  TermiosPort port(pty->slave);
  ASSERT_EQ(port.Open(SerialSettings{}), kOk);
  EXPECT_FALSE(port.Gone());
  pty.reset();
  EXPECT_TRUE(port.Gone());
  EXPECT_NE(port.Write("x"), kOk);
  port.Close();
  EXPECT_FALSE(port.Gone()) << "a closed port is not watched";
  EXPECT_EQ(port.Open(SerialSettings{}), kDeviceUnavailable) << "the device is not there";
}

// A device the console list names is refused, whatever path names it; any
// other terminal opens.
TEST(TermiosSerialPort, TheSystemConsoleIsNeverOpened) {
  Pty console, other;
  ASSERT_FALSE(console.slave.empty());
  test::TempDir dir;
  test::WriteHostFile(dir / "active", "tty0 " + console.slave.substr(std::string("/dev/").size()) + "\n");
  ASSERT_EQ(setenv("NCW_TEST_CONSOLE_LIST", (dir / "active").c_str(), 1), 0);
  const std::filesystem::path link = dir / "com1";
  std::filesystem::create_symlink(console.slave, link);
  EXPECT_TRUE(IsSystemConsole(console.slave));
  EXPECT_TRUE(IsSystemConsole(link.string()));
  EXPECT_FALSE(IsSystemConsole(other.slave));
  EXPECT_FALSE(IsSystemConsole((dir / "active").string())) << "no device";
  TermiosPort refused(link.string()), taken(other.slave);
  EXPECT_EQ(refused.Open(SerialSettings{}), kSystemConsole);
  EXPECT_FALSE(refused.IsOpen());
  EXPECT_EQ(taken.Open(SerialSettings{}), kOk);
  unsetenv("NCW_TEST_CONSOLE_LIST");
}

TEST(TermiosSerialPort, WriteTimesOutWhenTheFarEndTakesNothing) {
  Pty pty;
  ASSERT_FALSE(pty.slave.empty());
  TermiosPort port(pty.slave);
  port.SetWriteTimeout(200);
  ASSERT_EQ(port.Open(SerialSettings{}), kOk);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(port.Write(std::string(1 << 20, 'x')), kDeviceTimeout);  // the master never reads
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 200ms);
  EXPECT_LT(took, 5s);
}

// A pseudo-terminal reports nothing queued (TIOCOUTQ on its slave gives 0),
// so the port counts the bytes that cannot have left yet at the baud rate.
TEST(TermiosSerialPort, QueueFollowsTheLineRateAndDrainWaitsForIt) {
  Pty pty;
  ASSERT_FALSE(pty.slave.empty());
  TermiosPort port(pty.slave);
  ASSERT_EQ(port.Open(SerialSettings{1200, 'E', 7, 1}), kOk);  // 10 bits a byte: 120 bytes/s
  EXPECT_EQ(port.OutputQueued(), 0);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(port.Write(std::string(24, 'a')), kOk);  // 200 ms on the line
  const int queued = port.OutputQueued();
  EXPECT_GE(queued, 20);
  EXPECT_LE(queued, 24);
  ASSERT_EQ(port.Drain(), kOk);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 190ms);
  EXPECT_EQ(port.OutputQueued(), 0);
  ASSERT_EQ(port.Write(std::string(24, 'b')), kOk);
  port.DiscardOutput();
  EXPECT_EQ(port.OutputQueued(), 0);
}

class FakeSerialPortTest : public ::testing::Test {
 protected:
  VirtualClock clock;
  FakeSerialPort port{clock, 100};
};

TEST_F(FakeSerialPortTest, TimedIncomingBytesArriveWithTheVirtualClock) {
  port.IncomingAt(500, "CD");
  port.Incoming("AB");  // scripted before Open: readable once open
  port.IncomingAt(200, "x");
  ASSERT_EQ(port.Open(SerialSettings{}), kOk);
  std::string got;
  EXPECT_EQ(port.Waiting(), 2);
  ASSERT_EQ(port.Read(got, 10), kOk);
  EXPECT_EQ(got, "AB");
  clock.Advance(199);
  EXPECT_EQ(port.Waiting(), 0);
  clock.Advance(1);
  EXPECT_EQ(port.Waiting(), 1);
  clock.Advance(400);  // both arrivals due: in time order
  ASSERT_EQ(port.Read(got, 2), kOk);
  EXPECT_EQ(got, "xC");
  ASSERT_EQ(port.Read(got, 2), kOk);
  EXPECT_EQ(got, "D");
}

TEST_F(FakeSerialPortTest, RecordsOutputAndControlWithTimesAndDrainsAtTheBaudRate) {
  ASSERT_EQ(port.Open(SerialSettings{1200, 'N', 8, 1}), kOk);  // 10 bits a byte: 120 bytes/s
  ASSERT_EQ(port.Write(std::string(40, 'a')), kOk);
  EXPECT_EQ(port.OutputFree(), 60);
  clock.Advance(250);  // 30 bytes have left
  EXPECT_EQ(port.OutputFree(), 90);
  clock.Advance(750);
  EXPECT_EQ(port.OutputFree(), 100);

  // More than the buffer holds: the Write waits (in virtual time) for room.
  ASSERT_EQ(port.Write(std::string(150, 'b')), kOk);
  ASSERT_EQ(port.sent().size(), 3u);
  EXPECT_EQ(port.sent()[0].ms, 0);
  EXPECT_EQ(port.sent()[1].ms, 1000);
  EXPECT_EQ(port.sent()[1].bytes, std::string(100, 'b'));
  EXPECT_EQ(port.sent()[2].ms, 1417);  // 50 bytes at 8334 us each
  EXPECT_EQ(port.sent()[2].bytes, std::string(50, 'b'));
  EXPECT_EQ(port.SentBytes(), std::string(40, 'a') + std::string(150, 'b'));

  port.SetModemControl(kMcrDtr | kMcrRts);
  clock.Advance(10);
  port.SetModemControl(kMcrDtr);
  ASSERT_EQ(port.controls().size(), 2u);
  EXPECT_EQ(port.controls()[0].bits, kMcrDtr | kMcrRts);
  EXPECT_EQ(port.controls()[1].ms, 1427);
  EXPECT_EQ(port.control(), kMcrDtr);

  EXPECT_EQ(port.ModemStatus(), kMsrCts | kMsrDsr);
  port.cts = false;
  EXPECT_EQ(port.ModemStatus(), kMsrDsr);
}

TEST_F(FakeSerialPortTest, QueueDrainDiscardAndTheNextArrival) {
  ASSERT_EQ(port.Open(SerialSettings{1200, 'N', 8, 1}), kOk);  // 120 bytes/s
  port.IncomingAt(700, "x");
  EXPECT_EQ(port.MsUntilInput(), 700);
  ASSERT_EQ(port.Write(std::string(30, 'a')), kOk);
  EXPECT_EQ(port.OutputQueued(), 30);
  clock.Advance(100);
  EXPECT_EQ(port.OutputQueued(), 18);
  ASSERT_EQ(port.Drain(), kOk);  // the clock runs until the last byte has left
  EXPECT_EQ(clock.Millis(), 250);
  EXPECT_EQ(port.OutputQueued(), 0);
  EXPECT_EQ(port.MsUntilInput(), 450);
  ASSERT_EQ(port.Write(std::string(12, 'b')), kOk);
  port.DiscardOutput();
  EXPECT_EQ(port.OutputQueued(), 0);
  EXPECT_EQ(port.discarded, 12);
  port.holdOutput = true;
  ASSERT_EQ(port.Write("c"), kOk);
  EXPECT_EQ(port.Drain(), kDeviceTimeout);
}

// The wait for a key or port input sleeps (in virtual time) until the first
// of them, or to its end.
TEST(WaitForInput, EndsAtAKeyAPortByteOrTheTimeOut) {
  struct Case {
    int keyAtMs, byteAtMs;  // -1: none
    bool keysToo;
    bool result;
    int64_t endMs;
  };
  for (const Case& c :
       {Case{-1, 300, true, true, 300}, Case{200, 300, true, true, 200}, Case{200, 300, false, true, 300},
        Case{-1, -1, true, false, 1000}, Case{200, -1, false, false, 1000}}) {
    test::Rig rig;
    FakeSerialPort port{rig.clock};
    ASSERT_EQ(port.Open(SerialSettings{}), kOk);
    if (c.byteAtMs >= 0) port.IncomingAt(c.byteAtMs, "x");
    if (c.keyAtMs >= 0) rig.keys.Timed(c.keyAtMs, Key::Char('k'));
    EXPECT_EQ(rig.p.WaitForInput(&port, 1000, c.keysToo), c.result) << c.keyAtMs << " " << c.byteAtMs;
    EXPECT_EQ(rig.clock.Millis(), c.endMs) << c.keyAtMs << " " << c.byteAtMs;
    if (c.keyAtMs >= 0) {
      std::optional<Key> k = rig.p.Inkey();  // the key was kept
      ASSERT_TRUE(k.has_value());
      EXPECT_EQ(k->ch, 'k');
    }
  }
}

TEST_F(FakeSerialPortTest, InjectedErrors) {
  port.FailNextOpen(kDeviceUnavailable);
  EXPECT_EQ(port.Open(SerialSettings{2400, 'E', 7, 1}), kDeviceUnavailable);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.Write("x"), kBadFileNumber);
  ASSERT_EQ(port.Open(SerialSettings{4800, 'O', 7, 2}), kOk);
  ASSERT_EQ(port.opens().size(), 2u);
  EXPECT_EQ(port.opens()[0].baud, 2400);
  EXPECT_EQ(port.opens()[1].parity, 'O');
  EXPECT_EQ(port.opens()[1].stopBits, 2);

  port.Incoming("data");
  port.FailNextRead(kDeviceIoError);
  std::string got;
  EXPECT_EQ(port.Read(got, 10), kDeviceIoError);
  ASSERT_EQ(port.Read(got, 10), kOk);  // the failure was once; the bytes are still there
  EXPECT_EQ(got, "data");

  // The far end holds off: the buffer fills and a Write that finds no room times out after 1 s.
  port.holdOutput = true;
  ASSERT_EQ(port.Write(std::string(100, 'h')), kOk);
  EXPECT_EQ(port.OutputFree(), 0);
  int64_t before = clock.Millis();
  EXPECT_EQ(port.Write("z"), kDeviceTimeout);
  EXPECT_EQ(clock.Millis() - before, 1000);
  port.holdOutput = false;

  port.FailWriteAfter(3, kDeviceFault);
  EXPECT_EQ(port.Write("ABCDE"), kDeviceFault);
  EXPECT_EQ(port.Write("F"), kDeviceFault);
  EXPECT_EQ(port.SentBytes(), std::string(100, 'h') + "ABC");
}

}  // namespace
}  // namespace ncw
