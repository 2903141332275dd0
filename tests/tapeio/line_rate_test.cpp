// The character sender on a real port (a pseudo-terminal) against a peer that
// takes the characters at the line rate, as a machine on a 9600 baud line
// does: XOFF and ESC stop the line within a few characters.
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "doubles/scripted_keys.h"
#include "doubles/virtual_clock.h"
#include "e2e/serial_peer.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/errors.h"
#include "platform/serial_port.h"
#include "tapeio/transfer.h"

namespace ncw {
namespace {

using namespace std::chrono_literals;
using test::LinePeer;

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

TEST_F(LineRate, XoffStopsTheLineWithinAFewCharacters) {
  ASSERT_FALSE(peer.slave().empty());
  int64_t atXoff = -1, aheadAtXoff = -1, afterHold = -1;
  std::thread machine([&] {
    if (!peer.WaitReceived(500, 5s)) return;
    peer.Send(19);  // XOFF
    atXoff = peer.Written();
    aheadAtXoff = atXoff - peer.received();
    std::this_thread::sleep_for(400ms);
    afterHold = peer.Written();
    peer.Send(17);  // XON
  });
  const TransferOutcome outcome = RunTransfer(p, line, [&](TransferLine& l) {
    SendBytes(l, data);
    FinishSending(l);
  });
  machine.join();
  EXPECT_EQ(outcome.end, TransferEnd::Done);
  ASSERT_GE(atXoff, 500);
  EXPECT_LE(aheadAtXoff, test::kPeerLag) << "characters written ahead of the line";
  EXPECT_LE(afterHold - atXoff, 3) << "characters written after XOFF";
  EXPECT_TRUE(peer.WaitReceived(kReady + static_cast<int64_t>(data.size()), 1s));
  EXPECT_FALSE(port.IsOpen());
}

TEST_F(LineRate, EscStopsTheLineWithinAFewCharacters) {
  ASSERT_FALSE(peer.slave().empty());
  keys.Timed(300, Key::Char(27));
  const TransferOutcome outcome = RunTransfer(p, line, [&](TransferLine& l) { SendBytes(l, data); });
  const int64_t atEsc = peer.Written();
  const int64_t aheadAtEsc = atEsc - peer.received();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(outcome.end, TransferEnd::Aborted);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_LT(atEsc, 600);  // about 300 ms of the line, not the whole data
  EXPECT_LE(peer.Written() - atEsc, 3) << "characters written after ESC";
  EXPECT_LE(aheadAtEsc, test::kPeerLag) << "characters written ahead of the line";
}

}  // namespace
}  // namespace ncw
