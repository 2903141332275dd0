// The plotter of kelm's screen plot on real ports: a port that does not
// exist, and a plotter that holds the line with XOFF until ESC ends the run.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "serial_peer.h"
#include "support/rig.h"
#include "support/tmux.h"

namespace ncw::test {
namespace {

void SampleDisk(const TempDir& disk) {
  const std::filesystem::path sample = std::filesystem::path(NCW_SOURCE_DIR) / "sample/disk";
  for (const char* name : {"MDF-VMC1", "PROG0012", "CONTENTS"}) std::filesystem::copy_file(sample / name, disk / name);
}

// Main menu 7 up to the plotter question.
void ToThePlotterQuestion(TmuxSession& t) {
  ASSERT_TRUE(t.WaitForText("CHECK DATA + SCREEN-PLOT")) << t.Capture();
  t.SendKeys("7");
  ASSERT_TRUE(t.WaitFor(21, 23, "ENTER 4-CHARACTER MACHINE FILE NAME")) << t.Capture();
  t.SendText("VMC1");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitForText("0012")) << t.Capture();
  t.SendText("0012");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor(4, 26, "PLANE SELECTION FOR PLOTTING")) << t.Capture();
  t.SendKeys("1");
  ASSERT_TRUE(t.WaitFor(10, 24, "OUTPUT TO RS-232 PLOTTER ? (Y/N)")) << t.Capture();
}

TEST(PlotterTerminal, APortThatDoesNotExistIsToldAndThePlotGoesOn) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir disk;
  SampleDisk(disk);
  TmuxSession t(std::string("exec ") + NCW_BIN_DIR + "/kelm", disk.path().string(),
                {"NCW_COM1=" + (disk / "no-such-port").string()});
  ToThePlotterQuestion(t);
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

TEST(PlotterTerminal, EscapeWhileThePlotterHoldsXoffGoesBackToTheMenu) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir disk;
  SampleDisk(disk);
  LinePeer plotter(240);  // 2400 baud
  ASSERT_FALSE(plotter.slave().empty());
  TmuxSession t(std::string("exec ") + NCW_BIN_DIR + "/kelm", disk.path().string(), {"NCW_COM1=" + plotter.slave()});
  ToThePlotterQuestion(t);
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
