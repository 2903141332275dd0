// The screen plot of kelm in a real terminal: the plane drawn as Braille
// cells under the text rows, stepping, running to the end and back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "plot_steps.h"
#include "support/rig.h"
#include "support/tmux.h"

namespace ncw::test {
namespace {

// Braille cells with at least one dot set (U+2801 to U+28FF) on the screen.
int DottedCells(const std::string& screen) {
  int n = 0;
  for (size_t i = 0; i + 2 < screen.size(); ++i) {
    const auto b0 = static_cast<unsigned char>(screen[i]), b1 = static_cast<unsigned char>(screen[i + 1]),
               b2 = static_cast<unsigned char>(screen[i + 2]);
    // U+2800..U+28FF is E2 A0 80 .. E2 A3 BF in UTF-8.
    if (b0 == 0xE2 && b1 >= 0xA0 && b1 <= 0xA3 && (b2 & 0xC0) == 0x80 && !(b1 == 0xA0 && b2 == 0x80)) ++n;
  }
  return n;
}

TEST(PlotTerminal, MainMenuSevenPlotsAProgramToTheEnd) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir disk;
  CopySamplePlot(disk);
  TmuxSession t(std::string("exec ") + NCW_BIN_DIR + "/kelm", disk.path().string());
  ToThePlotterQuestion(t);
  if (HasFatalFailure()) return;
  const int frameOnly = DottedCells(t.Capture());
  EXPECT_GT(frameOnly, 150) << t.Capture();  // the frame and its ticks
  EXPECT_TRUE(t.WaitFor(25, 1, "F1-POS F2-COM F3-SCALE")) << t.Capture();
  t.SendKeys("n");
  ASSERT_TRUE(t.WaitFor(1, 1, "   0 : 0012 (FLANGE OP 10)")) << t.Capture();
  t.SendKeys("Space");
  // The comment lines hold no word and are passed over.
  ASSERT_TRUE(t.WaitFor(1, 1, "   3 N10 G90 G20 G40 G80")) << t.Capture();
  t.SendKeys("F8");
  ASSERT_TRUE(t.WaitFor(2, 32, " TEST COMPLETED")) << t.Capture();
  const std::string done = t.Capture();
  EXPECT_GT(DottedCells(done), frameOnly + 20) << done;  // the toolpath on top
  EXPECT_NE(done.find("SEC"), std::string::npos) << done;
  t.SendKeys("F10");
  ASSERT_TRUE(t.WaitForText("CHECK PROGRAM FOR ERRORS")) << t.Capture();
  EXPECT_EQ(DottedCells(t.Capture()), 0) << t.Capture();  // the text screen again
  t.SendKeys("9");
  EXPECT_EQ(t.WaitExit(), 0);
}

// A machine as wide as it is deep fills the height: the frame's top side
// runs through row 2, where the plot ends with " TEST COMPLETED ". The text
// takes its cells, blanks too, so the row reads exactly that between the
// frame's dots.
TEST(PlotTerminal, TestCompletedReadsAsWrittenOverTheFrame) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir disk;
  CopySamplePlot(disk);
  {
    // Y from -5 to +15: 20 inch of Y as of X.
    std::string machine = ReadHostFile(disk / "MDF-VMC1");
    size_t at = 0;
    for (int item = 1; item < 22; ++item) at = machine.find("\r\n", at) + 2;
    machine.replace(at, machine.find("\r\n", at) - at, "15");
    WriteHostFile(disk / "MDF-VMC1", machine);
  }
  TmuxSession t(std::string("exec ") + NCW_BIN_DIR + "/kelm", disk.path().string());
  ToThePlotterQuestion(t);
  if (HasFatalFailure()) return;
  t.SendKeys("n");
  ASSERT_TRUE(t.WaitFor(1, 1, "   0 : 0012 (FLANGE OP 10)")) << t.Capture();
  const std::string before = t.Row(2);
  EXPECT_GT(DottedCells(before), 40) << before;  // the frame's top side
  t.SendKeys("F8");
  ASSERT_TRUE(t.WaitFor(2, 32, " TEST COMPLETED ")) << t.Capture();
  const std::string row = t.Row(2);
  EXPECT_GT(DottedCells(row), 20) << row;  // the frame on either side
  t.SendKeys("F10");
  ASSERT_TRUE(t.WaitForText("CHECK PROGRAM FOR ERRORS")) << t.Capture();
  t.SendKeys("9");
  EXPECT_EQ(t.WaitExit(), 0);
}

}  // namespace
}  // namespace ncw::test
