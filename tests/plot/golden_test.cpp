// Whole plots compared pixel for pixel with pictures that were looked at and
// found right. NCW_UPDATE_GOLDEN=1 writes the pictures anew (look at them
// before committing them).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "plot/plot_run.h"
#include "plot_fixtures.h"
#include "support/rig.h"

namespace ncw {
namespace {

using test::Rig;

const std::filesystem::path kGolden = std::filesystem::path(NCW_SOURCE_DIR) / "tests/plot/golden";

// Plots program `number` on `machine` to its end with the keys `setUp`
// (plane and tool-length answers) and returns the picture kept of it.
std::string PlotPicture(const MachineData& machine, const std::vector<std::string>& blocks, const std::string& setUp) {
  Rig r;
  r.File("MDF-TEST", MachineFileText(machine));
  std::string text = "\": 0500 (GOLDEN)\"\r\n";
  for (const auto& b : blocks) text += "\"" + b + "\"\r\n";
  r.File("PROG0500", text);
  r.File("CONTENTS", FormatDirRecord({"0500", "GOLDEN", 100}));
  ProgramStore store{r.dos.get(), ""};
  BrowserOptions browser;
  CheckSession session;
  r.p.plotPictureDir = r.c.path().string();
  r.keys.Line("TEST");
  r.keys.Line("0500");
  r.keys.Type(setUp);
  r.keys.Type("n");
  r.keys.Press(keys::F(8));
  r.keys.Press(keys::F(10));
  EXPECT_EQ(r.Run([&](Platform& pl) { PlotFromMenu(pl, store, browser, session, "COM1:"); }), Rig::End::Returned);
  return r.Has("PLOT0500.PNG") ? r.Read("PLOT0500.PNG") : std::string();
}

void CompareWithGolden(const std::string& picture, const std::string& name) {
  ASSERT_FALSE(picture.empty());
  const std::filesystem::path golden = kGolden / name;
  const char* update = std::getenv("NCW_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    std::filesystem::create_directories(kGolden);
    test::WriteHostFile(golden, picture);
  }
  ASSERT_TRUE(std::filesystem::exists(golden)) << golden;
  EXPECT_TRUE(picture == test::ReadHostFile(golden)) << "the plot differs from " << golden;
}

// mill.png: the X-Y view of a 20 x 20 inch mill, home 2 inch inside the
// minus limits. To be seen: the full frame with 21 ticks along the bottom and
// up the left side, "y" on the left and "x" under the frame; a dashed rapid
// from home to (1, 1); a solid pocket outline going right, a quarter arc
// counter-clockwise up to (10, 5), up to (10, 10), a quarter arc over to
// (6, 14), left to (2, 14) and a half circle bulging right down to (2, 8); the
// dashed rapids of a drilling cycle with a small circle at each of the three
// holes (4, 4), (8, 4), (8, 8); the dashed rapid back home; the key bar at
// the bottom, the last block and the time on row 1, " TEST COMPLETED " on row 2.
// The text takes its cells: the frame's top side runs through row 2 and is
// cut where " TEST COMPLETED " and the cleared message area (columns 59-80)
// were written.
TEST(GoldenPlot, Mill) {
  MachineData m = test::Mill();
  m.limitPlusX = m.limitPlusY = "18";
  m.limitMinusX = m.limitMinusY = "2";
  const std::vector<std::string> program = {"N10 G90 G20 G17",
                                            "N20 G00 X1. Y1.",
                                            "N30 G01 Z-.25 F20.",
                                            "N40 X6. F30.",
                                            "N50 G03 X10. Y5. I0 J4.",
                                            "N60 G01 Y10.",
                                            "N70 G03 X6. Y14. I-4. J0",
                                            "N80 G01 X2.",
                                            "N90 G02 X2. Y8. I0 J-3.",
                                            "N100 G00 Z0",
                                            "N110 G81 X4. Y4. Z-.5 R.1 F8.",
                                            "N120 X8.",
                                            "N130 Y8.",
                                            "N140 G80 G00 X0 Y0",
                                            "N150 M30"};
  CompareWithGolden(PlotPicture(m, program, "1"), "mill.png");
}

// label.png: the mill of mill.png. To be seen: the frame with its ticks,
// "y" on the left and "x" under the frame; a dashed rapid from home to the
// left edge of the travel at Y8.; a solid feed line from there across to
// X4., which runs through the "y" written at set-up and stays lit over it
// (the letter still readable around the line), as on the PC; the dashed
// rapid back home; the last block and the time on row 1, " TEST COMPLETED "
// whole on row 2, the key bar at the bottom.
TEST(GoldenPlot, FeedOverTheAxisLetter) {
  MachineData m = test::Mill();
  m.limitPlusX = m.limitPlusY = "18";
  m.limitMinusX = m.limitMinusY = "2";
  const std::vector<std::string> program = {"N10 G90 G20 G17", "N20 G00 X-2. Y8.", "N30 G01 X4. F20.", "N40 G00 X0 Y0",
                                            "N50 M30"};
  CompareWithGolden(PlotPicture(m, program, "1"), "label.png");
}

// lathe.png: the lathe view (Z across, X down: the larger diameter lower) of
// a lathe with diameter programming, 10 inch of Z and 5 inch of X radius,
// home at the top right corner. To be seen: the frame filling the width, ten
// ticks along the bottom and five up the left side; a dashed rapid from home
// down and left to the part at Z-.5; a solid facing move up to X2., a solid
// turn left along Z to Z-3., a dotted half-inch arc stepping down and out to
// X3., a solid step down to X4.; a dashed rapid right and down to the start of
// the turning cycle; two solid boxes of its passes, to X4. and to X3.5, both
// reaching left to Z-6.; the dashed rapid down and right to the frame's edge;
// the last block and the time on row 1, " TEST COMPLETED " on row 2, the key
// bar at the bottom.
TEST(GoldenPlot, Lathe) {
  const std::vector<std::string> program = {
      "N10 G20 G97 S1000 M03", "N20 G00 X3. Z-.5", "N30 G01 X2. F.01", "N40 Z-3.",
      "N50 G02 X3. Z-3.5 R.5", "N60 G01 X4.",      "N70 G00 X5. Z-.5", "N80 G90 X4. Z-6. F.01",
      "N90 X3.5 Z-6.",         "N100 G00 X6. Z0",  "N110 M30"};
  CompareWithGolden(PlotPicture(test::Lathe(), program, "2"), "lathe.png");
}

}  // namespace
}  // namespace ncw
