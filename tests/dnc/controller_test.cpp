/*
 * Checks the host's side of the RS-232 port controller: its picture on the screen, the selection
 * of a port, and the sending of characters under pacing and XON/XOFF. ComputePacing turns the
 * configured baud rates into a wait per port, which SendRaw then looks up by the transfer's port,
 * while SelectPort and ClearBuffers keep the host's current port and the lit lamp in step. Most
 * tests use a fake line that records what was written and when on a simulated clock; the last one
 * runs against a pseudo-terminal in real time.
 */
#include "dnc/controller.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/text.h"
#include "dnc/host_fixture.h"
#include "platform/serial_port.h"
#include "tapeio/transfer.h"

namespace ncw {
namespace {

using test::HostFixture;

// DC1 serves as XON and DC3 as XOFF.
constexpr char kDc1 = 17, kDc3 = 19;

// Gives the raw character code, so that line-drawing characters and lamps can be compared as
// numbers.
uint8_t Ch(const HostFixture& f, int row, int col) { return f.rig.p.screen.At(row, col).ch; }

TEST(ControllerPicture, BoxTitleLabelsAndLamps) {
  HostFixture f;
  DrawControllerPicture(f.rig.p);
  EXPECT_EQ(Ch(f, 1, 10), 218);
  EXPECT_EQ(Ch(f, 1, 11), 196);
  EXPECT_EQ(Ch(f, 1, 70), 191);
  EXPECT_EQ(Ch(f, 5, 10), 179);
  EXPECT_EQ(Ch(f, 5, 70), 179);
  EXPECT_EQ(Ch(f, 9, 10), 192);
  EXPECT_EQ(Ch(f, 9, 70), 217);
  EXPECT_EQ(f.rig.AttrAt(1, 40), 6);
  EXPECT_EQ(f.rig.At(3, 31, 22), "RS-232 PORT CONTROLLER");
  EXPECT_EQ(f.rig.At(6, 14, 5), "POWER");
  for (int port = 1; port <= 8; ++port) {
    // Digits and lamps share the column 5 * port + 24, from 29 for port 1 to 64 for port 8. The
    // selection tests below find their lamps by the same sum.
    EXPECT_EQ(Ch(f, 6, 5 * port + 24), '0' + port) << port;
    EXPECT_EQ(Ch(f, 8, 5 * port + 24), kLampOff) << port;
    EXPECT_EQ(f.rig.AttrAt(8, 5 * port + 24), 12) << port;
  }
  EXPECT_EQ(Ch(f, 8, 16), kLampOn);
  EXPECT_EQ(f.rig.AttrAt(8, 16), 2);
  // Drawing changes the screen's attribute and has to put 7 back, or later text would take on the
  // picture's colours.
  EXPECT_EQ(f.rig.p.screen.Attr(), 7);
}

TEST(SelectPort, WritesSelectAndPollAndMovesTheLamp) {
  HostFixture f;
  DrawControllerPicture(f.rig.p);
  // Bytes that came before the select cannot be assigned to the new port, so they must be gone
  // before its answers arrive.
  f.line.Incoming("stale bytes of no port");
  EXPECT_EQ(SelectPort(f.h, 3), 0);
  EXPECT_EQ(f.line.Waiting(), 0);  // thrown away before the select
  EXPECT_EQ(f.h.port, 3);
  // Port 3 has its lamp in column 5 * 3 + 24 = 39, port 5 in column 49.
  EXPECT_EQ(Ch(f, 8, 39), kLampOn);
  EXPECT_EQ(SelectPort(f.h, 5), kOk);
  EXPECT_EQ(Ch(f, 8, 39), kLampOff);
  EXPECT_EQ(Ch(f, 8, 49), kLampOn);
  EXPECT_EQ(SelectPort(f.h, 5), kOk);  // the same port twice: its lamp stays lit
  EXPECT_EQ(Ch(f, 8, 49), kLampOn);
  EXPECT_EQ(f.rig.AttrAt(8, 49), 12);
  // Each selection sends DC4, the digit and CR, even when the port is already selected. The
  // literals are split because a hex escape would take the following digit as part of itself.
  EXPECT_EQ(f.line.SentBytes(),
            "\x14"
            "3\r\x14"
            "5\r\x14"
            "5\r");
  EXPECT_EQ(f.rig.p.screen.Attr(), 7);
}

// The wait does not simply grow as the speed falls: 110 baud gives 84, but 100 gives 0. Empty text
// is 0 here, since Val is used directly; the 300 for an empty line comes from parsing the
// configuration.
TEST(Pacing, ByBaudRate) {
  const std::pair<const char*, int64_t> cases[] = {
      {"1200", 2}, {"2400", 0}, {"9600", 0}, {"100", 0}, {"150", 68},  {"110", 84},
      {"135", 68}, {"300", 27}, {"600", 10}, {"", 0},    {"19200", 0},
  };
  for (const auto& [baud, wait] : cases) EXPECT_EQ(PacingOfBaud(ClampToLong(Val(baud))), wait) << baud;
}

// Ports 1 and 2, 3 and 4 and so on share one wait, taken from the odd port's rate. Port 4 is set
// to 9600, which alone would give 0, yet it gets the 68 of port 3.
TEST(Pacing, EachPairByItsOddPort) {
  HostFixture f;
  f.h.config.Port(3).baud = 150;
  f.h.config.Port(4).baud = 9600;
  f.h.config.Port(1).baud = 1200;
  ComputePacing(f.h);
  EXPECT_EQ(f.h.portState[1].pacing, 2);
  EXPECT_EQ(f.h.portState[2].pacing, 2);
  EXPECT_EQ(f.h.portState[3].pacing, 68);
  EXPECT_EQ(f.h.portState[4].pacing, 68);  // port 4's own field has no effect
  EXPECT_EQ(f.h.portState[7].pacing, 27);  // unconfigured: 300 baud
  EXPECT_EQ(f.h.portState[8].pacing, 27);
}

TEST(SendRaw, WaitsThePacingAfterEachCharacter) {
  HostFixture f;
  f.t.port = 4;
  // The wait is looked up under the transfer's port, so both have to name port 4.
  f.h.portState[4].pacing = 68;
  const int64_t t0 = f.rig.clock.Millis();
  ASSERT_EQ(SendRaw(f.h, f.t, "ABC").value, SendResult::Sent);
  ASSERT_EQ(f.line.sent().size(), 3u);
  // The characters leave at 0, 68 and 136 after the start. The wait also follows the last one, so
  // the call returns at 204.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(f.line.sent()[i].ms, t0 + 68 * static_cast<int64_t>(i)) << i;
  EXPECT_EQ(f.rig.clock.Millis(), t0 + 3 * 68);
}

TEST(SendRaw, XoffHoldsUntilXonWithOrWithoutBit7) {
  // Codes 147 and 145 are 19 and 17 with 128 added, as they arrive from a machine that sets the
  // top bit.
  const std::pair<char, char> cases[] = {{kDc3, kDc1}, {static_cast<char>(147), static_cast<char>(145)}};
  for (const auto& [xoff, xon] : cases) {
    HostFixture f;
    const int64_t t0 = f.rig.clock.Millis();
    // The XOFF is waiting before the call, so even the first character must be held until the XON
    // arrives.
    f.line.Incoming(std::string(1, xoff));
    f.line.IncomingAt(t0 + 1234, std::string(1, xon));
    ASSERT_EQ(SendRaw(f.h, f.t, "AB").value, SendResult::Sent);
    ASSERT_EQ(f.line.SentBytes(), "AB");
    EXPECT_EQ(f.line.sent()[0].ms, t0 + 1234) << static_cast<int>(static_cast<uint8_t>(xoff));
  }
}

// At every link speed the sender keeps the line busy, and a machine's XOFF
// stops it within the few characters waiting in the driver.
TEST(SendRaw, KeepsTheLineBusyAndStopsWithinAFewCharactersOfAnXoff) {
  for (const int baud : {9600, 19200, 38400}) {
    HostFixture f;
    ASSERT_EQ(kOk, f.line.Open({baud, 'N', 8, 1}));
    // The allowance for queued characters is worked out from the host's link settings, so these
    // must match the speed the line was opened with.
    f.h.link = {baud, 'N', 8, 1};
    const int64_t t0 = f.rig.clock.Millis();
    f.line.IncomingAt(t0 + 500, std::string(1, kDc3));
    f.line.IncomingAt(t0 + 800, std::string(1, kDc1));
    // With 8 data bits, no parity and 1 stop bit a character takes ten bit times, so 9600 baud
    // carries 960 characters a second.
    const size_t total = static_cast<size_t>(baud / 10);  // a second's worth and more
    ASSERT_EQ(SendRaw(f.h, f.t, std::string(total, 'A')).value, SendResult::Sent);
    size_t before = 0, held = 0;
    for (const FakeSerialPort::Sent& s : f.line.sent()) {
      // A write at the very moment the XOFF arrives still counts as before it. Writes from 800 on,
      // after the XON, fall in neither sum.
      if (s.ms <= t0 + 500)
        before += s.bytes.size();
      else if (s.ms < t0 + 800)
        held += s.bytes.size();
    }
    // At 9600 baud this asks for 0.9 * 960 * 0.5 = 432 characters.
    EXPECT_GE(before, static_cast<size_t>(0.9 * baud / 10 * 0.5)) << baud << ": 90% of the line in the first 500 ms";
    EXPECT_EQ(held, 0u) << baud << ": nothing written while stopped";
    EXPECT_LE(QueueAllowance(f.h.link), baud / 10 * kQueuedLineMs / 1000 + 1) << baud;
  }
}

TEST(SendRaw, CtsLowWithoutXoffDoesNotDelay) {
  HostFixture f;
  // A low CTS by itself is no reason to stop; it takes an XOFF to hold the sender.
  f.line.cts = false;
  const int64_t t0 = f.rig.clock.Millis();
  EXPECT_EQ(SendRaw(f.h, f.t, "N10 G00\r\n").value, SendResult::Sent);
  EXPECT_EQ(f.line.SentBytes(), "N10 G00\r\n");
  // Only the line's own pace (about a millisecond a character at 9600 baud),
  // never the 100-unit wait of the flow-control check.
  EXPECT_LT(f.rig.clock.Millis() - t0, 20);
}

TEST(SendRaw, StoppedForTwentySecondsGivesUp) {
  HostFixture f;
  const int64_t t0 = f.rig.clock.Millis();
  f.line.Incoming(std::string(1, kDc3));
  // Chatter while stopped neither starts the line nor shortens the wait.
  for (int ms = 10; ms < 20000; ms += 10) f.line.IncomingAt(t0 + ms, "x");
  EXPECT_EQ(SendRaw(f.h, f.t, "AB").value, SendResult::TimedOut);
  EXPECT_EQ(f.line.SentBytes(), "");
  // Giving up takes 201 waits of kFlowWaitUnits, and the characters arriving in between do not
  // change that total.
  EXPECT_EQ(f.rig.clock.Millis(), t0 + 201 * kFlowWaitUnits);
}

TEST(SendRaw, XonJustBeforeTheTimeOutStillSends) {
  HostFixture f;
  const int64_t t0 = f.rig.clock.Millis();
  f.line.Incoming(std::string(1, kDc3));
  // An XON one unit before the limit still counts, so the last wait must not end in a time-out
  // without a look at what has arrived.
  f.line.IncomingAt(t0 + 201 * kFlowWaitUnits - 1, std::string(1, kDc1));
  EXPECT_EQ(SendRaw(f.h, f.t, "A").value, SendResult::Sent);
  EXPECT_EQ(f.line.SentBytes(), "A");
}

TEST(SendRaw, AReadErrorDuringTheCheckIsIgnored) {
  HostFixture f;
  f.line.cts = false;
  // A waiting byte gives the check something to read, and that read fails. The error must not end
  // the transfer, as no XOFF was seen.
  f.line.Incoming("z");
  f.line.FailNextRead(57);
  EXPECT_EQ(SendRaw(f.h, f.t, "A").value, SendResult::Sent);
  EXPECT_EQ(f.line.SentBytes(), "A");
}

TEST(SendRaw, AWriteErrorIsReported) {
  HostFixture f;
  // The first write succeeds and the next fails with 25. The value says that the line failed and
  // the status carries the number; nothing after the "A" is sent.
  f.line.FailWriteAfter(1, 25);
  const Result<SendResult> sent = SendRaw(f.h, f.t, "ABC");
  EXPECT_EQ(sent.value, SendResult::LineFailed);
  EXPECT_EQ(sent.status, 25);
  EXPECT_EQ(f.line.SentBytes(), "A");
}

TEST(ClearBuffers, PollsEveryPortAndThrowsTheAnswersAway) {
  HostFixture f;
  f.h.port = 2;
  const int64_t t0 = f.rig.clock.Millis();
  // Each answer is timed 10 ms after its port's poll, from t0 + 10 for port 1 to t0 + 4210 for
  // port 8, so it arrives during that port's 600 ms wait.
  for (int port = 1; port <= 8; ++port) f.line.IncomingAt(t0 + 600 * (port - 1) + 10, "held data\r\n");
  ClearBuffers(f.h);
  std::string polls;
  for (int port = 1; port <= 8; ++port) polls += SelectString(port);
  EXPECT_EQ(f.line.SentBytes(), polls);
  ASSERT_EQ(f.line.sent().size(), 8u);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(f.line.sent()[i].ms, t0 + 600 * static_cast<int64_t>(i)) << i;
  // No further select follows port 8 to discard its answer, so the clearing has to empty the line
  // once more after the last wait.
  EXPECT_EQ(f.line.Waiting(), 0);
  // The earlier port 2 is not restored: whoever needs a certain port afterwards must select it
  // again.
  EXPECT_EQ(f.h.port, 8);
  EXPECT_EQ(f.rig.At(15, 27, 26), "Clearing all input buffers");
  EXPECT_EQ(Ch(f, 8, 64), kLampOn);
  EXPECT_EQ(Ch(f, 1, 10), 218);
}

// Adds user and system time of the whole process, so the helper thread is included; it adds
// little, as it mostly sleeps.
double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The real port on a pseudo-terminal, with the real clock: the machine's
// XOFF holds the sender, which sleeps, and its XON lets it go on.
TEST(SendRaw, APseudoTerminalHeldByXoffSleepsUntilXon) {
  // O_NOCTTY keeps the terminal from becoming the controlling one of the test process. The grant
  // and unlock below must come before the other end is opened by name.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  TermiosPort port(ptsname(master));
  ASSERT_EQ(port.Open(SerialSettings{}), kOk);
  SystemClock clock;
  Platform p;
  p.clock = &clock;
  DncHost h;
  h.p = &p;
  h.line = &port;
  ASSERT_EQ(write(master, "\x13", 1), 1);
  // Waits up to half a second for the XOFF to reach the port; a sender started earlier could let
  // characters out before seeing it.
  for (int i = 0; i < 100 && port.Waiting() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // SendRaw blocks this thread, so the XON has to come from another one.
  std::thread machine([master] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    (void)!write(master, "\x91", 1);  // XON with bit 7
  });
  const double cpu0 = CpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(SendRaw(h, HostTransfer{}, "N1\r\n").value, SendResult::Sent);
  const auto held = std::chrono::steady_clock::now() - t0;
  const double cpu = CpuSeconds() - cpu0;
  // The thread uses the descriptor, so it must have ended before the close below.
  machine.join();
  // The helper starts its 400 ms before the timing begins, so 10 ms of slack are allowed.
  EXPECT_GE(held, std::chrono::milliseconds(390));
  EXPECT_LT(cpu, 0.2);  // slept, never spun
  std::string got;
  for (int i = 0; i < 100 && got.size() < 4; ++i) {
    // Polling first keeps the read from blocking for ever if characters are missing; 100 rounds of
    // 20 ms limit the wait to about two seconds.
    pollfd pfd{master, POLLIN, 0};
    if (poll(&pfd, 1, 20) <= 0) continue;
    char buf[16];
    const ssize_t r = read(master, buf, sizeof buf);
    if (r > 0) got.append(buf, static_cast<size_t>(r));
  }
  EXPECT_EQ(got, "N1\r\n");
  port.Close();
  close(master);
}

}  // namespace
}  // namespace ncw
