// The character sender on a real port (a pseudo-terminal) against a peer that
// takes the characters at the line rate, as a machine on a 9600 baud line
// does: XOFF and ESC stop the line within a few characters, and a transfer
// ends only when its last byte has left.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/display.h"
#include "platform/errors.h"
#include "platform/scripted_keys.h"
#include "platform/serial_port.h"
#include "tapeio/transfer.h"

namespace ncw {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// The far end: reads the master side of a pseudo-terminal at `perSecond`
// bytes a second (never faster, catching up when it fell behind), and can
// send bytes back.
class LinePeer {
 public:
  explicit LinePeer(int perSecond) : perSecond_(perSecond) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    slave_ = ptsname(master_);
    reader_ = std::thread([this] { Run(); });
  }
  ~LinePeer() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (master_ >= 0) close(master_);
  }
  const std::string& slave() const { return slave_; }
  int64_t received() const { return received_; }
  void Send(char byte) { (void)!write(master_, &byte, 1); }
  // Waits until `n` bytes have come, or `limit` passed.
  bool WaitReceived(int64_t n, std::chrono::milliseconds limit) {
    const auto end = Steady::now() + limit;
    while (received_ < n && Steady::now() < end) std::this_thread::sleep_for(5ms);
    return received_ >= n;
  }

 private:
  void Run() {
    const auto start = Steady::now();
    while (!stop_) {
      std::this_thread::sleep_for(2ms);
      const double seconds = std::chrono::duration<double>(Steady::now() - start).count();
      int64_t allowed = static_cast<int64_t>(seconds * perSecond_) - received_;
      // The line does not store up time while it stands idle.
      if (allowed > 4) allowed = 4;
      if (allowed <= 0) continue;
      pollfd pfd{master_, POLLIN, 0};
      if (poll(&pfd, 1, 0) <= 0) continue;
      char buf[8];
      ssize_t n = read(master_, buf, static_cast<size_t>(std::min<int64_t>(allowed, sizeof buf)));
      if (n > 0) received_ += n;
    }
  }

  int perSecond_;
  int master_ = -1;
  std::string slave_;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> received_{0};
};

class LineRate : public ::testing::Test {
 protected:
  LineRate() {
    p.clock = &clock;
    p.keys = &keys;
    p.display = &display;
    p.com1 = &port;
    line.settings.tapeCode = 3;
    line.settings.baudChoice = 7;  // 9600 baud: 960 characters a second, no pacing
  }
  SystemClock clock;
  ScriptedKeys keys{clock};
  HeadlessDisplay display;
  Platform p;
  LinePeer peer{960};
  TermiosPort port{peer.slave()};
  TransferLine line;
  const std::string data = std::string(2000, 'N');
  // The bytes of the transfer besides the data: DC4 Q.
  static constexpr int64_t kReady = 2;
};

TEST_F(LineRate, XoffStopsTheLineWithinAFewCharactersAndTheEndWaitsForTheLastByte) {
  ASSERT_FALSE(peer.slave().empty());
  int64_t atXoff = -1, afterHold = -1, atEnd = -1;
  std::thread machine([&] {
    if (!peer.WaitReceived(500, 5s)) return;
    peer.Send(19);  // XOFF
    atXoff = peer.received();
    std::this_thread::sleep_for(400ms);
    afterHold = peer.received();
    peer.Send(17);  // XON
  });
  const TransferOutcome outcome = RunTransfer(p, line, [&](TransferLine& l) {
    SendBytes(l, data);
    FinishSending(l);
    atEnd = peer.received();
  });
  machine.join();
  EXPECT_EQ(outcome.end, TransferEnd::Done);
  ASSERT_GE(atXoff, 500);
  EXPECT_LE(afterHold - atXoff, 3) << "characters that still came after XOFF";
  EXPECT_GE(atEnd, kReady + static_cast<int64_t>(data.size()) - 3) << "the transfer ended before its bytes had left";
  EXPECT_TRUE(peer.WaitReceived(kReady + static_cast<int64_t>(data.size()), 1s));
  EXPECT_FALSE(port.IsOpen());
}

TEST_F(LineRate, EscStopsTheLineWithinAFewCharacters) {
  ASSERT_FALSE(peer.slave().empty());
  keys.Timed(300, Key::Char(27));
  const TransferOutcome outcome = RunTransfer(p, line, [&](TransferLine& l) { SendBytes(l, data); });
  const int64_t atEsc = peer.received();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(outcome.end, TransferEnd::Aborted);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_LT(atEsc, 600);  // about 300 ms of the line, not the whole data
  EXPECT_LE(peer.received() - atEsc, 3) << "characters that still came after ESC";
}

}  // namespace
}  // namespace ncw
