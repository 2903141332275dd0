// The plotter of kelm's screen plot on real ports: a port that does not
// exist, a plotter set up twice on a pseudo-terminal, and a plotter that
// holds the line with XOFF until ESC ends the run.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "plot_steps.h"
#include "serial_peer.h"
#include "support/rig.h"
#include "support/tmux.h"

namespace ncw::test {
namespace {

TEST(PlotterTerminal, APortThatDoesNotExistIsToldAndThePlotGoesOn) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir disk;
  CopySamplePlot(disk);
  TmuxSession t(std::string("exec ") + NCW_BIN_DIR + "/kelm", disk.path().string(),
                {"NCW_COM1=" + (disk / "no-such-port").string()});
  ToThePlotterQuestion(t);
  if (HasFatalFailure()) return;
  t.SendKeys("Y");
  ASSERT_TRUE(t.WaitFor(2, 1, "PLOTTER ERROR #")) << t.Capture();
  // Keys typed while the beep sounds are dropped, as during drawing.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  t.SendKeys("F8");
  ASSERT_TRUE(t.WaitFor(2, 32, " TEST COMPLETED")) << t.Capture();
  t.SendKeys("F10");
  ASSERT_TRUE(t.WaitForText("CHECK PROGRAM FOR ERRORS")) << t.Capture();
  t.SendKeys("9");
  EXPECT_EQ(t.WaitExit(), 0);
}

// kelm at the plotter question of the sample plot, COM1 on a pseudo-terminal
// whose far end takes what a 2400-baud line carries.
class PlotterOnAPty : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    CopySamplePlot(disk);
    ASSERT_FALSE(plotter.slave().empty());
    session.emplace(std::string("exec ") + NCW_BIN_DIR + "/kelm", disk.path().string(),
                    std::vector<std::string>{"NCW_COM1=" + plotter.slave()});
    ToThePlotterQuestion(*session);
  }
  TempDir disk;
  LinePeer plotter{240};
  std::optional<TmuxSession> session;
};

// A pseudo-terminal cannot carry 7 bits with even parity: every set-up after
// the first (here F4 CLEAR and the plotter question again) still reaches the
// plotter, and so does the shut-down.
TEST_F(PlotterOnAPty, ASecondSetUpReachesThePlotter) {
  TmuxSession& t = *session;
  const std::string window = "IW 499,499,9500,7650;";
  t.SendKeys("M-y");  // without labels: a short set-up
  ASSERT_TRUE(plotter.WaitReceivedText(window, 1, std::chrono::seconds(10))) << t.Capture();
  ASSERT_TRUE(t.WaitFor(1, 1, "   0 : 0012")) << t.Capture();
  t.SendKeys("F4");
  ASSERT_TRUE(t.WaitFor(10, 24, "OUTPUT TO RS-232 PLOTTER ? (Y/N)")) << t.Capture();
  t.SendKeys("M-y");
  ASSERT_TRUE(plotter.WaitReceivedText(window, 2, std::chrono::seconds(10))) << t.Capture();
  EXPECT_EQ(t.Capture().find("PLOTTER ERROR"), std::string::npos) << t.Capture();
  // The position display shows once the plot waits for its key again (keys
  // typed while the plotter is sent to are dropped).
  bool waiting = false;
  for (int i = 0; i < 10 && !waiting; ++i) {
    t.SendKeys("F1");
    waiting = t.WaitFor(1, 1, "X  0", 1000);
  }
  ASSERT_TRUE(waiting) << t.Capture();
  t.SendKeys("F10");
  ASSERT_TRUE(plotter.WaitReceivedText("SP;SC;PA 0,0;\x1b.Z;", 1, std::chrono::seconds(10)))
      << plotter.Received() << t.Capture();
  ASSERT_TRUE(t.WaitForText("CHECK PROGRAM FOR ERRORS")) << t.Capture();
  t.SendKeys("9");
  EXPECT_EQ(t.WaitExit(), 0);
}

TEST_F(PlotterOnAPty, EscapeWhileThePlotterHoldsXoffGoesBackToTheMenu) {
  TmuxSession& t = *session;
  t.SendKeys("Y");
  ASSERT_TRUE(plotter.WaitReceived(40, std::chrono::seconds(10))) << t.Capture();
  plotter.Send('\x13');  // XOFF
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const int64_t held = plotter.Written();
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_EQ(plotter.Written(), held);  // nothing more while held
  EXPECT_LT(held, 200);                // the set-up is far longer
  t.SendKeys("Escape");
  ASSERT_TRUE(t.WaitForText("CHECK PROGRAM FOR ERRORS")) << t.Capture();
  t.SendKeys("9");
  EXPECT_EQ(t.WaitExit(), 0);
}

}  // namespace
}  // namespace ncw::test
