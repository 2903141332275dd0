// The plot run on the headless screen: the set-up dialogs, the frame and the
// plotter question, the keys after each block, the scale dialog, the faulty
// block, the end of the program and the restarts.
#include "plot/plot_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "common/text.h"
#include "doubles/fake_serial.h"
#include "plot_fixtures.h"
#include "support/rig.h"

namespace ncw {
namespace {

using test::Rig;

struct PlotRig : Rig {
  PlotRig() {
    browser.mode = BrowserMode::Check;
    store.dos = dos.get();
    MachineFile("MDF-MILL", Mill());
    MachineFile("MDF-EDGE", test::Mill());
  }
  // The test mill with home 2 inch inside the minus limits of X and Y, so
  // that moves from home are inside the drawing window.
  static MachineData Mill() {
    MachineData m = test::Mill();
    m.limitPlusX = m.limitPlusY = "18";
    m.limitMinusX = m.limitMinusY = "2";
    return m;
  }
  ProgramStore store;
  BrowserOptions browser;
  CheckSession session;

  void MachineFile(const std::string& fileName, const MachineData& data) { File(fileName, MachineFileText(data)); }
  // "PROG" + number with its header line, and its CONTENTS record.
  void Program(const std::string& number, const std::vector<std::string>& blocks) {
    std::string text = "\": " + number + " (TEST)\"\r\n";
    for (const auto& b : blocks) text += "\"" + b + "\"\r\n";
    File("PROG" + number, text);
    File("CONTENTS", FormatDirRecord({number, "TEST", 100}));
  }
  End FromMenu() {
    return Run([&](Platform& pl) { PlotFromMenu(pl, store, browser, session, "COM1:"); });
  }
  // Machine, program, plane, no plotter: the run waits at the header line.
  void Start(const std::string& machine = "MILL", const std::string& number = "0012", char plane = '1') {
    keys.Line(machine);
    keys.Line(number);
    if (plane) keys.Type(std::string(1, plane));
    keys.Type("n");
  }
  int RowOf(const std::string& text) const {
    for (int r = 1; r <= 25; ++r)
      if (Row(r).find(text) != std::string::npos) return r;
    return 0;
  }
  bool Pixel(int x, int y) const { return p.screen.Pixel(x, y); }
  // Pixels set in the rectangle.
  int Pixels(int x0, int y0, int x1, int y1) const {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) n += p.screen.Pixel(x, y);
    return n;
  }
  int AllPixels() const { return Pixels(0, 0, kGraphicsWidth - 1, kGraphicsHeight - 1); }
};

// The 20 x 20 inch test mill fills the height: 473.485 tenths a pixel across,
// 1136.36 up; its minus limits (102.8, 188), home 2 inch right and up.
constexpr double kUpx = 200000.0 / 176 * 0.416667, kUpy = 200000.0 / 176;
constexpr double kLeft = (628 - 200000 / kUpx) / 2;
int ScreenX(double inch) { return static_cast<int>(std::lround((inch + 2) * 10000 / kUpx + kLeft)); }
int ScreenY(double inch) { return static_cast<int>(std::lround(188 - (inch + 2) * 10000 / kUpy)); }

TEST(PlotSetUp, PlaneQuestionAndEscape) {
  PlotRig r;
  r.Program("0012", {"G01 X1. F10."});
  r.keys.Line("MILL");
  r.keys.Line("0012");
  r.keys.Check([&] {
    EXPECT_TRUE(r.p.screen.GraphicsMode());
    EXPECT_EQ(r.At(4, 26, 28), "PLANE SELECTION FOR PLOTTING");
    EXPECT_EQ(r.At(8, 35, 1), "1");
    EXPECT_EQ(r.At(8, 42, 5), "X - Y");
    EXPECT_EQ(r.At(10, 42, 5), "X - Z");
    EXPECT_EQ(r.At(12, 42, 5), "Y - Z");
    EXPECT_EQ(r.At(14, 34, 3), "ESC");
    EXPECT_EQ(r.At(14, 42, 4), "MENU");
  });
  r.keys.Type("4x");  // ignored
  r.keys.Check([&] { EXPECT_EQ(r.At(4, 26, 28), "PLANE SELECTION FOR PLOTTING"); });
  r.keys.Press(keys::Esc());
  EXPECT_EQ(r.FromMenu(), Rig::End::Returned);
  EXPECT_FALSE(r.p.screen.GraphicsMode());
}

TEST(PlotSetUp, ToolLengthQuestionForTheOtherPlanes) {
  PlotRig r;
  r.Program("0012", {"G01 X1. F10."});
  r.keys.Line("MILL");
  r.keys.Line("0012");
  r.keys.Type("2");
  r.keys.Check([&] {
    EXPECT_EQ(r.At(8, 19, 42), "METHOD USED TO COMPENSATE FOR TOOL LENGTH:");
    EXPECT_EQ(r.At(11, 23, 35), "1   G50/G92 STATEMENT FOR EACH TOOL");
    EXPECT_EQ(r.At(13, 23, 27), "2   TOOL OFFSET VALUES ONLY");
  });
  r.keys.Type("3");  // ignored
  r.keys.Check([&] { EXPECT_EQ(r.At(8, 19, 6), "METHOD"); });
  r.keys.Type("2");
  r.keys.Check([&] {
    EXPECT_EQ(r.At(10, 24, 32), "OUTPUT TO RS-232 PLOTTER ? (Y/N)");
    EXPECT_EQ(r.At(25, 1, 79), kPlotKeyBar);
    // The X-Z view: z up the left side, x along the bottom.
    EXPECT_EQ(r.At(13, 3, 1), "z");  // the 20 x 10 inch view fills the width
  });
  r.keys.Press(keys::F(10));
  EXPECT_EQ(r.FromMenu(), Rig::End::Returned);
}

TEST(PlotSetUp, ALatheIsNotAskedForAPlane) {
  PlotRig r;
  r.MachineFile("MDF-LATH", test::Lathe());
  r.Program("0020", {"G01 X1. F.01"});
  r.keys.Line("LATH");
  r.keys.Line("0020");
  r.keys.Check([&] { EXPECT_EQ(r.At(8, 19, 6), "METHOD"); });
  r.keys.Type("2");
  r.keys.Check([&] {
    EXPECT_EQ(r.At(10, 24, 32), "OUTPUT TO RS-232 PLOTTER ? (Y/N)");
    EXPECT_EQ(r.At(13, 3, 1), "x");  // X up the left side of the lathe view
  });
  r.keys.Press(keys::F(10));
  EXPECT_EQ(r.FromMenu(), Rig::End::Returned);
}

TEST(PlotSetUp, PlotterQuestionIgnoresOtherKeys) {
  PlotRig r;
  r.Program("0012", {"G01 X1. F10."});
  r.keys.Line("MILL");
  r.keys.Line("0012");
  r.keys.Type("1");
  r.keys.Type("q");
  r.keys.Check([&] { EXPECT_EQ(r.At(10, 24, 32), "OUTPUT TO RS-232 PLOTTER ? (Y/N)"); });
  r.keys.Type("N");
  r.keys.Check([&] {
    EXPECT_EQ(r.At(10, 24, 32), std::string(32, ' '));
    EXPECT_EQ(r.At(1, 1, 19), "   0 : 0012 (TEST) ");
  });
  r.keys.Press(keys::F(10));
  EXPECT_EQ(r.FromMenu(), Rig::End::Returned);
}

TEST(PlotSteps, EachBlockIsDrawnThenWaitsForAKey) {
  PlotRig r;
  r.Program("0012", {"N10 G01 X10. F100.", "N20 Y5.", "N30 G00 X0 Y0"});
  r.Start();
  const int y0 = ScreenY(0), x10 = ScreenX(10), y5 = ScreenY(5);
  r.keys.Check([&] {
    EXPECT_EQ(r.At(1, 1, 70), "   0 : 0012 (TEST)" + std::string(52, ' '));
    EXPECT_EQ(r.At(1, 71, 10), "0 SEC     ");
    // The start point and the marker around it.
    EXPECT_TRUE(r.Pixel(ScreenX(0), y0));
    EXPECT_GT(r.Pixels(ScreenX(0) - 5, y0 - 3, ScreenX(0) + 5, y0 - 1), 0);
  });
  r.keys.Type(" ");
  r.keys.Check([&] {
    EXPECT_EQ(r.At(1, 1, 24), "   1 N10 G01 X10. F100. ");
    EXPECT_EQ(r.At(1, 71, 10), "5.9994 SEC");  // 100000 tenths at 100.01
    // A solid feed line along the bottom of the travel.
    EXPECT_EQ(r.Pixels(ScreenX(1), y0, ScreenX(9), y0), ScreenX(9) - ScreenX(1) + 1);
    EXPECT_EQ(r.Pixels(110, 13, 520, y0 - 6), 0);  // inside the frame
  });
  r.keys.Type(" ");
  r.keys.Check([&] {
    EXPECT_EQ(r.At(1, 1, 12), "   2 N20 Y5.");
    EXPECT_EQ(r.Pixels(x10, y5 + 6, x10, y0 - 6), y0 - 6 - (y5 + 6) + 1);
  });
  r.keys.Type(" ");
  r.keys.Check([&] {
    // The rapid back home is dashed.
    const int onDiagonal = r.Pixels(ScreenX(2), y0 - 40, ScreenX(8), y0 - 2);
    EXPECT_GT(onDiagonal, 10);
    EXPECT_LT(onDiagonal, 80);
  });
  r.keys.Type(" ");
  r.keys.Check([&] { EXPECT_GT(r.RowOf("TEST COMPLETED"), 0); });
  r.keys.Press(keys::F(10));
  EXPECT_EQ(r.FromMenu(), Rig::End::Returned);
  EXPECT_FALSE(r.p.screen.GraphicsMode());
}

TEST(PlotSteps, RunToTheEndAndRestart) {
  PlotRig r;
  r.Program("0012", {"N10 G01 X10. F100.", "N20 Y5."});
  r.Start();
  r.keys.Press(keys::F(8));
  r.keys.Check([&] {
    const int row = r.RowOf("TEST COMPLETED");
    ASSERT_GT(row, 0);
    EXPECT_EQ(r.At(row, 32, 16), " TEST COMPLETED ");
    EXPECT_GT(r.AllPixels(), 200);
  });
  r.keys.Type("x");  // any key: the plot again from line 0
  r.keys.Check([&] {
    EXPECT_EQ(r.At(10, 24, 32), "OUTPUT TO RS-232 PLOTTER ? (Y/N)");
    EXPECT_EQ(r.Pixels(ScreenX(1), ScreenY(0), ScreenX(9), ScreenY(0)), 0);
  });
  r.keys.Type("n");
  r.keys.Check([&] { EXPECT_EQ(r.At(1, 1, 5), "   0 "); });
  r.keys.Press(keys::F(8));
  r.keys.Check([&] { EXPECT_GT(r.RowOf("TEST COMPLETED"), 0); });
  r.keys.Press(keys::F(10));
  EXPECT_EQ(r.FromMenu(), Rig::End::Returned);
}

TEST(PlotSteps, PositionDisplayAndBlockDisplay) {
  PlotRig r;
  r.Program("0012", {"N10 G01 X10. Y2.5 F100.", "N20 Z-1."});
  r.Start();
  r.keys.Type(" ");
  r.keys.Press(keys::F(1));
  r.keys.Check([&] {
    EXPECT_EQ(r.At(1, 1, 14), "X  100000     ");
    EXPECT_EQ(r.At(1, 15, 15), "Y  25000       ");
    EXPECT_EQ(r.At(1, 30, 30), "Z  0 " + std::string(25, ' '));
  });
  r.keys.Type(" ");
  r.keys.Check([&] { EXPECT_EQ(r.At(1, 30, 9), "Z -10000 "); });
  r.keys.Press(keys::F(2));
  r.keys.Check([&] { EXPECT_EQ(r.At(1, 1, 12), "   2 N20 Z-1"); });
  r.keys.Press(keys::F(10));
  EXPECT_EQ(r.FromMenu(), Rig::End::Returned);
}

// A number too wide for its field is shown shorter: Y and Z keep columns 15
// and 30, and the time field stays clear.
TEST(PlotSteps, PositionFieldsKeepTheirColumns) {
  PlotRig r;
  r.Program("0012", {"N10 G01 X99999999999999999999. Y-9999999999999999999999999. F100."});
  r.Start();
  r.keys.Press(keys::F(1));
  r.keys.Type(" ");
  r.keys.Check([&] {
    EXPECT_EQ(r.At(1, 1, 2), "X ");
    EXPECT_EQ(r.At(1, 15, 2), "Y ");
    EXPECT_EQ(r.At(1, 30, 30), "Z  0 " + std::string(25, ' '));
    EXPECT_EQ(r.At(1, 3, 12), " 1E+24      ");
    EXPECT_EQ(r.At(1, 17, 13), "-1E+29       ");
  });
  r.keys.Press(keys::F(10));
  EXPECT_EQ(r.FromMenu(), Rig::End::Returned);
}

TEST(PlotSteps, EscapeWhileRunningGoesBackToStepping) {
  PlotRig r;
  std::vector<std::string> blocks;
  for (int i = 1; i <= 40; ++i)
    blocks.push_back("N" + std::to_string(i) + " G01 X" + std::to_string(i % 10) + ". F100.");
  r.Program("0012", blocks);
  r.Start();
  r.keys.Press(keys::F(8));
  r.keys.Polled(5, keys::Esc());
  r.keys.Check([&] {
    EXPECT_EQ(r.RowOf("TEST COMPLETED"), 0);
    const int line = static_cast<int>(Val(r.At(1, 1, 4)));
    EXPECT_GT(line, 0);
    EXPECT_LT(line, 40);
  });
  r.keys.Press(keys::F(10));
  EXPECT_EQ(r.FromMenu(), Rig::End::Returned);
}

TEST(PlotKeys, ClearErasesTheDrawingAndGoesOn) {
  PlotRig r;
  r.Program("0012", {"N10 G01 X10. F100.", "N20 Y5."});
  r.Start();
  r.keys.Type(" ");
  r.keys.Press(keys::F(4));
  r.keys.Check([&] {
    EXPECT_EQ(r.At(10, 24, 32), "OUTPUT TO RS-232 PLOTTER ? (Y/N)");
    EXPECT_EQ(r.Pixels(ScreenX(1), ScreenY(0), ScreenX(9), ScreenY(0)), 0);
  });
  r.keys.Type("n");
  r.keys.Type(" ");
  r.keys.Check([&] {
    // The next block, not the program again: the line up from X10.
    EXPECT_EQ(r.At(1, 1, 12), "   2 N20 Y5.");
    EXPECT_GT(r.Pixels(ScreenX(10), ScreenY(5) + 6, ScreenX(10), ScreenY(0) - 6), 20);
    EXPECT_EQ(r.Pixels(ScreenX(1), ScreenY(0), ScreenX(9), ScreenY(0)), 0);
  });
  r.keys.Press(keys::F(10));
  EXPECT_EQ(r.FromMenu(), Rig::End::Returned);
}

TEST(PlotKeys, HomeMovesThePenNotTheMachine) {
  PlotRig r;
  r.Program("0012", {"N10 G01 X10. F100.", "N20 G91 Y5."});
  r.Start();
  r.keys.Type(" ");
  r.keys.Press(keys::F(5));
  r.keys.Type(" ");
  r.keys.Check([&] {
    // The next move starts at home, and ends where the machine goes: X10 Y5.
    EXPECT_GT(r.Pixels(ScreenX(0) + 2, ScreenY(4.5), ScreenX(10) - 2, ScreenY(0.5)), 20);
    EXPECT_EQ(r.Pixels(ScreenX(10), ScreenY(4), ScreenX(10), ScreenY(1)), 0);
  });
  r.keys.Press(keys::F(10));
  EXPECT_EQ(r.FromMenu(), Rig::End::Returned);
}

TEST(PlotKeys, ZeroAfterTheCursorKeysMakesTheMovedPointProgramZero) {
  PlotRig r;
  r.Program("0012", {"N10 G01 X10. F100.", "N20 X1."});
  r.Start();
  r.keys.Type(" ");
  for (int i = 0; i < 10; ++i) r.keys.Press(Key::Ext(77));  // 20 pixels right
  for (int i = 0; i < 20; ++i) r.keys.Press(Key::Ext(72));  // 20 pixels up
  r.keys.Press(keys::F(6));
  r.keys.Check([&] { EXPECT_EQ(r.Beeps(), 1); });
  r.keys.Type(" ");
  r.keys.Check([&] {
    // X1. from the new zero: one inch right of the moved point.
    const int x0 = ScreenX(10) + 20, y = ScreenY(0) - 20;
    const int x1 = static_cast<int>(std::lround(x0 + 10000 / kUpx));
    EXPECT_EQ(r.Pixels(x0 + 6, y, x1 - 6, y), x1 - 6 - (x0 + 6) + 1);
  });
  r.keys.Press(keys::F(1));
  r.keys.Check([&] { EXPECT_EQ(r.At(1, 1, 10), "X  10000  "); });
  r.keys.Press(keys::F(10));
  EXPECT_EQ(r.FromMenu(), Rig::End::Returned);
}

TEST(PlotKeys, CursorKeysStopAtTheFrame) {
  PlotRig r;
  r.Program("0012", {"N10 G01 X0 F100."});
  r.Start("EDGE");                                         // home in the corner of the frame
  for (int i = 0; i < 5; ++i) r.keys.Press(Key::Ext(75));  // left of home: refused
  for (int i = 0; i < 5; ++i) r.keys.Press(Key::Ext(80));  // below home: refused
  r.keys.Press(keys::F(6));
  r.keys.Press(keys::F(1));
  r.keys.Check([&] {
    // The zero is still home: the machine position in increments is 0.
    EXPECT_EQ(r.At(1, 1, 4), "X  0");
  });
  r.keys.Press(keys::F(10));
  EXPECT_EQ(r.FromMenu(), Rig::End::Returned);
}

TEST(PlotScale, ZoomedViewShowsTwoSidesAndStartsAgain) {
  PlotRig r;
  r.Program("0012", {"N10 G01 X5. Y5. F100.", "N20 X6."});
  r.Start();
  r.keys.Type(" ");
  r.keys.Press(keys::F(3));
  r.keys.Check([&] {
    EXPECT_EQ(r.At(3, 49, 28), "OLD SETTING: 1, 0.00 , 0.00 ");
    EXPECT_EQ(r.At(1, 1, 61), "ENTER SCALE FACTOR (comma) HORIZ. SHIFT (comma) VERT. SHIFT  ");
    EXPECT_EQ(r.At(1, 71, 10), std::string(10, ' '));
  });
  r.keys.Line("2,0,0");
  r.keys.Check([&] {
    EXPECT_EQ(r.At(10, 24, 32), "OUTPUT TO RS-232 PLOTTER ? (Y/N)");
    // No top side: the frame's top right corner at scale 1 is empty now.
    EXPECT_FALSE(r.Pixel(static_cast<int>(std::lround(kLeft + 200000 / kUpx + 5)), 10));
    EXPECT_FALSE(r.Pixel(static_cast<int>(std::lround(kLeft + 200000 / kUpx + 5)), 100));
    EXPECT_TRUE(r.Pixel(static_cast<int>(std::lround(kLeft - 5)), 100));
  });
  r.keys.Type("n");
  r.keys.Check([&] { EXPECT_EQ(r.At(1, 1, 5), "   0 "); });
  r.keys.Type(" ");
  r.keys.Check([&] {
    // X5 Y5 (7 inch from the minus limits) at twice the size.
    const int x = static_cast<int>(std::lround(kLeft + 70000 / (kUpx / 2)));
    const int y = static_cast<int>(std::lround(188 - 70000 / (kUpy / 2)));
    EXPECT_GT(r.Pixels(x - 8, y - 1, x - 5, y + 8), 0);
  });
  r.keys.Press(keys::F(3));
  r.keys.Line("0.5,30,-3");  // 0.5 counts as 1; no shift is left at scale 1
  r.keys.Type("n");
  r.keys.Press(keys::F(3));
  r.keys.Check([&] { EXPECT_EQ(r.At(3, 49, 28), "OLD SETTING: 1, 0.00 , 0.00 "); });
  r.keys.Line("2,30,3");  // at scale 2 the 20-inch travel allows a 10-inch shift
  r.keys.Type("n");
  r.keys.Press(keys::F(3));
  r.keys.Check([&] { EXPECT_EQ(r.At(3, 49, 28), "OLD SETTING: 2,10.00 , 3.00 "); });
  r.keys.Line("1");
  r.keys.Press(keys::F(10));
  EXPECT_EQ(r.FromMenu(), Rig::End::Returned);
}

TEST(PlotScale, FromThePlotterQuestionAndTheEnd) {
  PlotRig r;
  r.Program("0012", {"N10 G01 X5. F100."});
  r.keys.Line("MILL");
  r.keys.Line("0012");
  r.keys.Type("1");
  r.keys.Press(keys::F(3));
  r.keys.Check([&] { EXPECT_EQ(r.At(1, 1, 18), "ENTER SCALE FACTOR"); });
  r.keys.Line("3");
  r.keys.Type("n");
  r.keys.Press(keys::F(8));
  r.keys.Press(keys::F(3));  // at the end
  r.keys.Check([&] { EXPECT_EQ(r.At(3, 49, 28), "OLD SETTING: 3, 0.00 , 0.00 "); });
  r.keys.Line("1");
  r.keys.Press(keys::F(10));
  EXPECT_EQ(r.FromMenu(), Rig::End::Returned);
}

TEST(PlotKeys, ResetAsksAMillForItsPlaneAgain) {
  PlotRig r;
  r.Program("0012", {"N10 G01 X5. F100.", "N20 X6."});
  r.Start();
  r.keys.Type(" ");
  r.keys.Press(keys::F(9));
  r.keys.Check([&] { EXPECT_EQ(r.At(4, 26, 28), "PLANE SELECTION FOR PLOTTING"); });
  r.keys.Type("1n");
  r.keys.Check([&] { EXPECT_EQ(r.At(1, 1, 5), "   0 "); });
  r.keys.Press(keys::F(10));
  EXPECT_EQ(r.FromMenu(), Rig::End::Returned);
}

TEST(PlotFaults, AFaultyBlockIsReportedOnTheGraphicsScreenAndEndsTheRun) {
  PlotRig r;
  r.Program("0012", {"N10 G01 X5. F100.", "N20 X1..5", "N30 X6."});
  r.Start();
  r.keys.Press(keys::F(8));
  r.keys.Check([&] {
    EXPECT_TRUE(r.p.screen.GraphicsMode());
    EXPECT_EQ(r.At(1, 1, 20), "LINE  2 : N20 X1..5 ");
    EXPECT_EQ(r.RowOf("PRESS ANY KEY TO RETURN TO MENU"), 3);
    EXPECT_EQ(r.ErrorTones(), 1);
    EXPECT_GT(r.AllPixels(), 500);  // the drawing stays behind the report
  });
  r.keys.Type("x");
  EXPECT_EQ(r.FromMenu(), Rig::End::Returned);
  EXPECT_FALSE(r.p.screen.GraphicsMode());
}

// A line too long for any program (here a block in quotes) ends the run in
// text mode with "PROGRAM TOO LARGE"; the block after it is never drawn.
TEST(PlotFaults, ALineTooLongForAnyProgramEndsTheRun) {
  PlotRig r;
  r.Program("0012", {"N10 G01 X5. F100.", std::string(kMaxProgramLine - 1, 'X'), "N30 Y6."});
  r.Start();
  r.keys.Press(keys::F(8));
  EXPECT_EQ(r.FromMenu(), Rig::End::Returned);
  ASSERT_EQ(r.ErrorTones(), 1);
  EXPECT_EQ(r.AtTone(0, 10, 32, 17), "PROGRAM TOO LARGE");
  EXPECT_FALSE(r.p.screen.GraphicsMode());
}

// Programs a machine or a program should never bring down: each runs to its
// end with the message the interpreter gives, or a drawing that stays sane.
TEST(PlotFaults, BadInputRunsToTheEnd) {
  MachineData noTravel = test::Mill();
  noTravel.limitPlusX = noTravel.limitMinusX = noTravel.limitPlusY = noTravel.limitMinusY = "0";
  MachineData noRapid = test::Mill();
  noRapid.rapidX = noRapid.rapidY = noRapid.rapidZ = "0";
  noRapid.rapidPath = "1";
  struct Case {
    const char* name;
    MachineData machine;
    std::vector<std::string> blocks;
    std::string message;  // on row 2 at some key wait, or empty
  } cases[] = {
      {"zero radius", test::Mill(), {"G01 X1. F10.", "G02 X1. Y0 I0 J0"}, ""},
      {"R below half the chord", test::Mill(), {"G01 X1. F10.", "G02 X5. Y0 R1."}, "WRONG I,J,K or R"},
      {"huge coordinate", test::Mill(), {"G02 X0 Y0 I-99999. J0 F10.", "G01 X99999999."}, "X OVERTRAVEL"},
      {"zero travel", noTravel, {"G01 X1. Y1. F10.", "G02 X2. Y0 I.5 J-.5"}, "X OVERTRAVEL"},
      {"zero rapid rates", noRapid, {"G00 X5. Y5.", "G00 X0 Y0"}, ""},
      {"only comments", test::Mill(), {"(A COMMENT)", "(AND ANOTHER)"}, ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlotRig r;
    r.MachineFile("MDF-TEST", c.machine);
    r.Program("0012", c.blocks);
    r.Start("TEST");
    std::vector<std::string> row2;
    bool completed = false;
    for (int i = 0; i < 6; ++i) {
      r.keys.Check([&] {
        row2.push_back(r.Row(2));
        completed = completed || r.RowOf("TEST COMPLETED") > 0;
      });
      r.keys.Press(keys::F(8));
    }
    r.keys.Press(keys::F(10));
    EXPECT_EQ(r.FromMenu(), Rig::End::Returned);
    EXPECT_TRUE(completed);
    if (!c.message.empty()) {
      bool seen = false;
      for (const auto& row : row2) seen = seen || row.find(c.message) != std::string::npos;
      EXPECT_TRUE(seen) << c.message;
    }
  }
}

TEST(PlotEditor, PlotsTheRangeAndKeepsTheScale) {
  PlotRig r;
  std::vector<std::string> blocks = {": 0077 (EDIT)", "N10 G01 X5. F100.", "N20 X6.", "N30 Y2."};
  PlotMemory memory;
  auto plot = [&](Platform& pl) {
    ProgramSource range = ProgramSource::Range(blocks, 0, 3, HeaderUse::Given);
    range.programNumber = "0077";
    PlotFromEditor(pl, std::move(range), r.session, memory, "COM1:");
  };
  r.keys.Line("MILL");
  r.keys.Type("1");
  r.keys.Press(keys::F(3));
  r.keys.Line("2,1,1");
  r.keys.Type("n");
  r.keys.Press(keys::F(8));
  r.keys.Check([&] { EXPECT_GT(r.RowOf("TEST COMPLETED"), 0); });
  r.keys.Press(keys::F(10));
  EXPECT_EQ(r.Run(plot), Rig::End::Returned);
  EXPECT_FALSE(r.p.screen.GraphicsMode());
  EXPECT_EQ(memory.scale, 2);
  EXPECT_EQ(memory.shiftH, 10000);
  // The second plot from the editor: no machine question, the same scale.
  r.keys.Type("1");
  r.keys.Press(keys::F(3));
  r.keys.Check([&] { EXPECT_EQ(r.At(3, 49, 28), "OLD SETTING: 2, 1.00 , 1.00 "); });
  r.keys.Line("2,1,1");
  r.keys.Press(keys::F(10));
  EXPECT_EQ(r.Run(plot), Rig::End::Returned);
  EXPECT_EQ(blocks.size(), 4u);
}

TEST(PlotPicture, ACompletedRunLeavesItsPicture) {
  PlotRig r;
  r.Program("0012", {"N10 G01 X5. F100."});
  r.p.plotPictureDir = r.c.path().string();
  r.Start();
  r.keys.Press(keys::F(8));
  r.keys.Check([&] { EXPECT_TRUE(r.Has("PLOT0012.PNG")); });
  r.keys.Press(keys::F(10));
  EXPECT_EQ(r.FromMenu(), Rig::End::Returned);
  EXPECT_EQ(r.Read("PLOT0012.PNG").substr(1, 3), "PNG");
}

}  // namespace
}  // namespace ncw

namespace ncw {
namespace {

// The plot run with the plotter on a fake port.
struct PlotterRig : PlotRig {
  PlotterRig() {
    p.com1 = &com1;
    p.com2 = &com2;
  }
  FakeSerialPort com1{clock, 1 << 20}, com2{clock, 1 << 20};
  End FromMenu(const std::string& device = "COM1:") {
    return Run([&, device](Platform& pl) { PlotFromMenu(pl, store, browser, session, device); });
  }
  void StartWithPlotter(const std::string& answer) {
    keys.Line("MILL");
    keys.Line("0012");
    keys.Type("1");
    if (answer == "alt")
      keys.Press(Key::Ext(keys::kAltY));
    else
      keys.Type(answer);
  }
};

const std::string kShutDown = "SP;SC;PA 0,0;\x1b.Z;";

TEST(PlotPlotter, YesSendsTheDrawingAndF10ShutsTheplotterDown) {
  PlotterRig r;
  r.Program("0012", {"N10 G01 X5. F100.", "N20 G00 X0"});
  r.StartWithPlotter("Y");
  r.keys.Press(keys::F(8));
  r.keys.Press(keys::F(10));  // after " TEST COMPLETED "
  EXPECT_EQ(r.FromMenu(), Rig::End::Returned);
  ASSERT_FALSE(r.com1.opens().empty());
  EXPECT_EQ(r.com1.opens()[0].baud, 2400);
  EXPECT_EQ(r.com1.opens()[0].parity, 'E');
  EXPECT_EQ(r.com1.opens()[0].dataBits, 7);
  const std::string sent = r.com1.SentBytes();
  EXPECT_EQ(sent.rfind("\x14"
                       "7\x14"
                       "7\x1b.Y;IN;IN;SP1;",
                       0),
            0u)
      << sent.substr(0, 40);
  EXPECT_NE(sent.find("LB KELM plot of program # 0012    machine file # MILL"), std::string::npos);
  EXPECT_NE(sent.find("LT 3,2;"), std::string::npos);  // the rapid home
  EXPECT_EQ(sent.substr(sent.size() - kShutDown.size()), kShutDown);
  EXPECT_FALSE(r.com1.IsOpen());
  EXPECT_TRUE(r.com2.opens().empty());
}

TEST(PlotPlotter, AltYLeavesOutTheLabelsOnTheSecondPort) {
  PlotterRig r;
  r.Program("0012", {"N10 G01 X5. F100."});
  r.StartWithPlotter("alt");
  r.keys.Press(keys::F(8));
  r.keys.Press(keys::F(10));
  EXPECT_EQ(r.FromMenu("COM2:"), Rig::End::Returned);
  const std::string sent = r.com2.SentBytes();
  EXPECT_EQ(sent.find("LB"), std::string::npos);
  EXPECT_NE(sent.find(";SC "), std::string::npos);
  EXPECT_TRUE(r.com1.opens().empty());
}

TEST(PlotPlotter, APortThatWillNotOpenIsToldAndTheScreenPlotGoesOn) {
  PlotterRig r;
  r.Program("0012", {"N10 G01 X5. F100."});
  r.com1.FailNextOpen(68);
  r.StartWithPlotter("y");
  r.keys.Check([&] {
    EXPECT_EQ(r.At(2, 1, 19), "PLOTTER ERROR # 68 ");
    EXPECT_EQ(r.Beeps(), 1);
  });
  r.keys.Press(keys::F(8));
  r.keys.Check([&] { EXPECT_GT(r.RowOf("TEST COMPLETED"), 0); });
  r.keys.Press(keys::F(10));
  EXPECT_EQ(r.FromMenu(), Rig::End::Returned);
  EXPECT_EQ(r.com1.SentBytes(), "");
}

TEST(PlotPlotter, EscapeWhileThePlotterHoldsTheLineEndsTheRun) {
  PlotterRig r;
  r.Program("0012", {"N10 G01 X5. F100."});
  r.com1.IncomingAt(300, "\x13");  // XOFF while the set-up is sent
  r.StartWithPlotter("Y");
  r.keys.Timed(5000, keys::Esc());
  EXPECT_EQ(r.FromMenu(), Rig::End::Returned);
  EXPECT_FALSE(r.p.screen.GraphicsMode());
  EXPECT_FALSE(r.com1.IsOpen());
  // Nothing more than what waited in the line left after the XOFF.
  size_t afterXoff = 0;
  for (const auto& s : r.com1.sent())
    if (s.ms > 300) afterXoff += s.bytes.size();
  EXPECT_LE(afterXoff, 3u);
  EXPECT_EQ(r.com1.SentBytes().find("PD;"), std::string::npos);
}

TEST(PlotPlotter, ClearClosesThePortAndAsksAgain) {
  PlotterRig r;
  r.Program("0012", {"N10 G01 X5. F100.", "N20 X6."});
  r.StartWithPlotter("Y");
  r.keys.Type(" ");
  r.keys.Press(keys::F(4));
  r.keys.Check([&] {
    EXPECT_FALSE(r.com1.IsOpen());
    EXPECT_EQ(r.At(10, 24, 32), "OUTPUT TO RS-232 PLOTTER ? (Y/N)");
  });
  r.keys.Type("Y");
  r.keys.Check([&] {
    EXPECT_TRUE(r.com1.IsOpen());
    EXPECT_EQ(r.com1.opens().size(), 2u);
  });
  r.keys.Press(keys::F(10));
  EXPECT_EQ(r.FromMenu(), Rig::End::Returned);
  // The second set-up puts the pen down at the pen point again.
  const std::string sent = r.com1.SentBytes();
  const size_t second = sent.rfind("IW 499,499,9500,7650;");
  ASSERT_NE(second, std::string::npos);
  EXPECT_NE(sent.find(";PD;", second), std::string::npos);
  EXPECT_EQ(sent.substr(sent.size() - kShutDown.size()), kShutDown);
}

}  // namespace
}  // namespace ncw

namespace ncw {
namespace {

// A directory that is not there is made; one that cannot be made is told
// once, for the shell.
TEST(PlotPicture, TheDirectoryIsMadeOrTheFailureToldOnce) {
  PlotRig r;
  r.Program("0012", {"N10 G01 X5. F100."});
  r.p.plotPictureDir = (r.c / "new" / "pictures").string();
  r.Start();
  r.keys.Press(keys::F(8));
  r.keys.Press(keys::F(10));
  EXPECT_EQ(r.FromMenu(), Rig::End::Returned);
  EXPECT_TRUE(std::filesystem::is_regular_file(r.c / "new" / "pictures" / "PLOT0012.PNG"));
  EXPECT_TRUE(r.p.shellNotices.empty());

  PlotRig blocked;
  blocked.Program("0012", {"N10 G01 X5. F100."});
  blocked.p.plotPictureDir = (blocked.c / "CONTENTS" / "pictures").string();  // under a file
  blocked.Start();
  blocked.keys.Press(keys::F(8));
  blocked.keys.Type("x");  // the run again: still told once
  blocked.keys.Type("n");
  blocked.keys.Press(keys::F(8));
  blocked.keys.Press(keys::F(10));
  EXPECT_EQ(blocked.FromMenu(), Rig::End::Returned);
  ASSERT_EQ(blocked.p.shellNotices.size(), 1u);
  EXPECT_NE(blocked.p.shellNotices[0].find("PLOT0012.PNG"), std::string::npos);
}

// The sample disk's programs on its machines run to their end inside the
// travel: no overtravel (nor any other warning) beeps, and every drawn pixel
// lies inside the frame.
TEST(PlotSamples, TheSampleProgramsDrawInsideTheirFrames) {
  struct Sample {
    const char* machine;
    const char* program;
    const char* setUp;  // plane and tool-length answers
  };
  for (const Sample& sample : {Sample{"VMC1", "0012", "1"}, Sample{"VMC1", "0003", "1"}, Sample{"VMC1", "0100", "1"},
                               Sample{"LTH1", "0020", "2"}}) {
    SCOPED_TRACE(sample.program);
    PlotRig r;
    const std::filesystem::path disk = std::filesystem::path(NCW_SOURCE_DIR) / "sample/disk";
    for (const std::string& name :
         {std::string("MDF-") + sample.machine, std::string("PROG") + sample.program, std::string("CONTENTS")})
      r.File(name, test::ReadHostFile(disk / name));
    r.keys.Line(sample.machine);
    r.keys.Line(sample.program);
    r.keys.Type(sample.setUp);
    r.keys.Type("n");
    const size_t tonesBefore = r.speaker.tones.size();
    r.keys.Press(keys::F(8));
    r.keys.Check([&] {
      EXPECT_GT(r.RowOf("TEST COMPLETED"), 0);
      EXPECT_EQ(r.speaker.tones.size(), tonesBefore);
      // The frame: the outermost lit pixels below the text rows 1 and 2 and
      // above the key bar; nothing of the toolpath lies outside them.
      int left = kGraphicsWidth, right = -1, top = kGraphicsHeight, bottom = -1;
      for (int y = 16; y < 192; ++y)
        for (int x = 0; x < kGraphicsWidth; ++x)
          if (r.Pixel(x, y))
            left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
      ASSERT_GE(right, 0);
      EXPECT_EQ(r.Pixels(left + 1, top + 1, right - 1, bottom - 1) > 0, true);
      EXPECT_EQ(r.Pixels(left, top, left, bottom), bottom - top + 1) << "the frame's left side";
      EXPECT_EQ(r.Pixels(right, top, right, bottom), bottom - top + 1) << "the frame's right side";
    });
    r.keys.Press(keys::F(10));
    EXPECT_EQ(r.FromMenu(), Rig::End::Returned);
  }
}

TEST(PlotPicture, ANumberThatCannotNameAFileLeavesNoPicture) {
  PlotRig r;
  const std::filesystem::path pictures = r.c / "pictures";
  std::filesystem::create_directories(pictures / "PLOT");
  r.p.plotPictureDir = pictures.string();
  std::vector<std::string> blocks = {": X (EDIT)", "N10 G01 X5. F100."};
  r.keys.Line("MILL");
  r.keys.Type("1n");
  r.keys.Press(keys::F(8));
  r.keys.Press(keys::F(10));
  PlotMemory memory;
  EXPECT_EQ(r.Run([&](Platform& pl) {
    ProgramSource range = ProgramSource::Range(blocks, 0, 1, HeaderUse::Given);
    range.programNumber = "/../../X";  // would be pictures/PLOT/../../X.PNG
    PlotFromEditor(pl, std::move(range), r.session, memory, "COM1:");
  }),
            Rig::End::Returned);
  EXPECT_TRUE(std::filesystem::is_empty(pictures / "PLOT"));
  EXPECT_FALSE(r.Has("X.PNG"));
}

}  // namespace
}  // namespace ncw
