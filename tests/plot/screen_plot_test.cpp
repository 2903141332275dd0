// The screen plot's drawing: the view's scaling, the dashed and solid line
// routine with its window, the arc routine, the frame and its ticks.
#include "plot/screen_plot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "plot_fixtures.h"

namespace ncw {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The pixels of a row from x0 to x1 as '#' and '.'.
std::string RowBits(const Screen& s, int y, int x0, int x1) {
  std::string bits;
  for (int x = x0; x <= x1; ++x) bits += s.Pixel(x, y) ? '#' : '.';
  return bits;
}

std::string ColumnBits(const Screen& s, int x, int y0, int y1) {
  std::string bits;
  for (int y = y0; y <= y1; ++y) bits += s.Pixel(x, y) ? '#' : '.';
  return bits;
}

int PixelCount(const Screen& s) {
  int n = 0;
  for (uint8_t v : s.Plane()) n += v;
  return n;
}

struct Plane {
  Screen screen;
  ScreenPlot plot{screen};
  Plane() { screen.SetGraphicsMode(true); }
};

TEST(PlotView, AWideMachineFillsTheWidth) {
  MachineData m = test::Mill();
  m.limitPlusY = "10";  // X 20 inch, Y 10 inch
  const PlotView v = ViewFor(m, 1);
  EXPECT_DOUBLE_EQ(v.upx, 200000.0 / 628);
  EXPECT_DOUBLE_EQ(v.upy, v.upx * 2.4);
  EXPECT_EQ(v.left, 6);
  EXPECT_DOUBLE_EQ(v.bottom, 100000 / v.upy + (180 - 100000 / v.upy) * 0.5 + 8);
  EXPECT_NEAR(v.left + v.FrameWidth(), 634, 1e-9);
}

TEST(PlotView, ASquarerMachineFillsTheHeightAndIsCentred) {
  const PlotView v = ViewFor(test::Mill(), 1);  // 20 x 20 inch
  EXPECT_DOUBLE_EQ(v.upy, 200000.0 / 176);
  EXPECT_DOUBLE_EQ(v.upx, v.upy * 0.416667);
  EXPECT_EQ(v.bottom, 188);
  EXPECT_NEAR(v.left + v.FrameWidth() / 2, 314, 1e-9);
  EXPECT_NEAR(v.FrameHeight(), 176, 1e-9);
}

TEST(PlotView, AxesOfEachOrientation) {
  struct Case {
    int orientation, h, v, d;
  } cases[] = {{1, 1, 2, 3}, {2, 1, 3, 2}, {3, 2, 3, 1}, {4, 3, 1, 2}, {5, 3, 1, 2}};
  for (const auto& c : cases) {
    const PlotView v = ViewFor(c.orientation >= 4 ? test::Lathe() : test::Mill(), c.orientation);
    EXPECT_EQ(v.horizontal, c.h) << c.orientation;
    EXPECT_EQ(v.vertical, c.v) << c.orientation;
    EXPECT_EQ(v.depth, c.d) << c.orientation;
  }
  // A diameter lathe: the radius travel as read, home as a diameter.
  const PlotView lathe = ViewFor(test::Lathe(), 4);
  EXPECT_EQ(lathe.diameterFactor, 2);
  EXPECT_EQ(lathe.travelV, 50000);
  EXPECT_EQ(lathe.homeV, 0);
  EXPECT_EQ(lathe.homeH, 100000);
}

TEST(PlotView, ZeroTravelStillScales) {
  MachineData m = test::Mill();
  m.limitPlusX = m.limitMinusX = m.limitPlusY = m.limitMinusY = "0";
  const PlotView v = ViewFor(m, 1);
  EXPECT_TRUE(std::isfinite(v.upx) && v.upx > 0);
  EXPECT_TRUE(std::isfinite(v.bottom));
  EXPECT_EQ(v.FrameWidth(), 0);
}

TEST(PlotView, TheInverseMappingUndoesTheMapping) {
  for (int o : {1, 4}) {
    PlotView v = ViewFor(o == 4 ? test::Lathe() : test::Mill(), o);
    v.scale = 3;
    v.shiftH = 20000;
    v.shiftV = 10000;
    const PlotMapping m = v.Mapping();
    const double dF = v.diameterFactor;
    const PlotMapping::Point pt = m.ToScreen(45000, 30000);
    const StartPoint back = v.MachineAt(pt.x, pt.y);
    EXPECT_NEAR(back.h, 45000, 1e-6) << o;
    // A lathe's machine X is a diameter; a mill's V has no factor.
    EXPECT_NEAR(back.v, o == 4 ? 30000 * dF : 30000, 1e-6) << o;
  }
}

TEST(LineRoutine, DashesOfAHorizontalRapid) {
  Plane p;
  p.plot.SetPen(100, 100);
  p.plot.DrawLine(130, 100, LineKind::Rapid);
  // Period 14: six dots drawn, eight left out.
  EXPECT_EQ(RowBits(p.screen, 100, 100, 130), "######........######........###");
  EXPECT_EQ(p.plot.PenX(), 130);
}

TEST(LineRoutine, DashesOfAVerticalRapidAndASteepOne) {
  Plane p;
  p.plot.SetPen(50, 20);
  p.plot.DrawLine(50, 40, LineKind::Rapid);  // period 6
  EXPECT_EQ(ColumnBits(p.screen, 50, 20, 40), "##....##....##....##.");
  // A 45-degree line: period 14 - pi/4 x 5.1, just under 10: four on, six off.
  p.plot.SetPen(200, 50);
  p.plot.DrawLine(220, 70, LineKind::Rapid);
  std::string diagonal;
  for (int i = 0; i <= 20; ++i) diagonal += p.screen.Pixel(200 + i, 50 + i) ? '#' : '.';
  EXPECT_EQ(diagonal, "####......####......#");
}

TEST(LineRoutine, FeedIsSolidAndARapidOverItLeavesGaps) {
  Plane p;
  p.plot.SetPen(100, 100);
  p.plot.DrawLine(127, 100, LineKind::Feed);
  EXPECT_EQ(RowBits(p.screen, 100, 100, 127), std::string(28, '#'));
  p.plot.SetPen(100, 100);
  p.plot.DrawLine(127, 100, LineKind::Rapid);
  EXPECT_EQ(RowBits(p.screen, 100, 100, 127), "######........######........");
}

TEST(LineRoutine, EndsOnTheNearestPixels) {
  Plane p;
  p.plot.SetPen(10.4, 100.6);
  p.plot.DrawLine(13.6, 100.6, LineKind::Feed);
  EXPECT_EQ(RowBits(p.screen, 101, 9, 15), ".#####.");
  EXPECT_EQ(RowBits(p.screen, 100, 9, 15), ".......");
}

TEST(LineRoutine, PointsOutsideTheWindowAreLeftOut) {
  Plane p;
  p.plot.SetPen(-1000, 100);
  p.plot.DrawLine(1000, 100, LineKind::Feed);
  EXPECT_FALSE(p.screen.Pixel(0, 100));
  EXPECT_TRUE(p.screen.Pixel(1, 100));
  EXPECT_TRUE(p.screen.Pixel(639, 100));
  p.plot.SetPen(300, 0);
  p.plot.DrawLine(300, 199, LineKind::Feed);
  EXPECT_EQ(ColumnBits(p.screen, 300, 11, 14), "..##");
  EXPECT_EQ(ColumnBits(p.screen, 300, 186, 189), "##..");
}

TEST(LineRoutine, TheDashGoesOnOutsideTheWindow) {
  // The same line once from inside, once from far outside: the dashes in the
  // window fall on the same pixels.
  Plane whole, clipped;
  whole.plot.SetPen(-1400, 100);
  whole.plot.DrawLine(300, 100, LineKind::Rapid);
  clipped.plot.SetPen(-1400, 100);
  clipped.plot.DrawLine(300, 100, LineKind::Rapid);
  EXPECT_EQ(RowBits(whole.screen, 100, 1, 300), RowBits(clipped.screen, 100, 1, 300));
  // Counted from x = -1400, x = 1 is the 1402nd point: 1402 = 14 x 100 + 2.
  EXPECT_EQ(RowBits(whole.screen, 100, 1, 16), "#####........###");
}

TEST(LineRoutine, AHugeCoordinateDrawsThePartInTheWindow) {
  Plane p;
  p.plot.SetPen(100, 100);
  p.plot.DrawLine(1e18, 100, LineKind::Feed);
  EXPECT_EQ(PixelCount(p.screen), 540);
  p.plot.SetPen(100, 150);
  p.plot.DrawLine(NAN, 150, LineKind::Feed);
  EXPECT_EQ(PixelCount(p.screen), 540);
}

TEST(ArcRoutine, AHalfCircleOverTheTop) {
  Plane p;
  // Start angle pi, end angle 0, falling: through pi / 2, the top.
  p.plot.DrawArc(200, 100, 48, kPi, 0, -1);
  EXPECT_TRUE(p.screen.Pixel(200, 80));  // 100 - 48 x 5 / 12
  EXPECT_TRUE(p.screen.Pixel(152, 100));
  EXPECT_TRUE(p.screen.Pixel(248, 100));
  EXPECT_FALSE(p.screen.Pixel(200, 120));
  for (int y = 101; y < 200; ++y) EXPECT_EQ(RowBits(p.screen, y, 0, 639).find('#'), std::string::npos);
  EXPECT_NEAR(p.plot.PenX(), 248, 1e-9);
}

TEST(ArcRoutine, RisingAngleAndAFullCircle) {
  Plane p;
  p.plot.DrawArc(300, 100, 24, 0, 2 * kPi, 1);
  EXPECT_TRUE(p.screen.Pixel(300, 90));
  EXPECT_TRUE(p.screen.Pixel(300, 110));
  EXPECT_TRUE(p.screen.Pixel(276, 100));
  EXPECT_TRUE(p.screen.Pixel(324, 100));
}

TEST(ArcRoutine, ZeroRadiusAndHugeRadius) {
  Plane p;
  p.plot.DrawArc(100, 100, 0, 0, 2 * kPi, 1);
  EXPECT_EQ(PixelCount(p.screen), 1);
  EXPECT_TRUE(p.screen.Pixel(100, 100));
  // A radius of a thousand million pixels whose top passes through the
  // window: the visible stretch is drawn, the rest passed over.
  Plane big;
  const double r = 1e9;
  big.plot.DrawArc(320, 100 + r * 5 / 12, r, kPi / 2 + 0.01, kPi / 2 - 0.01, -1);
  // Neighbouring points lie pi / 2 pixels apart across the whole row.
  EXPECT_EQ(PixelCount(big.screen), 407);
  const std::string row = RowBits(big.screen, 100, 0, 639);
  EXPECT_EQ(row.find("###"), std::string::npos);
  EXPECT_EQ(row.find("..."), std::string::npos);
  Plane none;
  none.plot.DrawArc(NAN, 100, 10, 0, 1, 1);
  none.plot.DrawArc(100, 100, INFINITY, 0, 1, 1);
  EXPECT_EQ(PixelCount(none.screen), 0);
}

TEST(ArcRoutine, ArcsAreClippedToTheWindow) {
  Plane p;
  p.plot.DrawArc(320, 14, 100, 0, 2 * kPi, 1);
  for (int y = 0; y < kPlotTop; ++y) EXPECT_EQ(RowBits(p.screen, y, 0, 639).find('#'), std::string::npos);
  EXPECT_TRUE(p.screen.Pixel(320, 56));  // 14 + 100 x 5 / 12, the bottom
}

// A stroke met again is played back from the pixels it set: the plane ends
// as when every stroke is worked out afresh (a new ScreenPlot for each one,
// which keeps nothing), though a dashed line erases pixels in between and a
// stroke too long to keep is worked out again.
TEST(StrokeReplay, APlayedBackStrokeSetsWhatItSetBefore) {
  struct Stroke {
    double x0, y0, x1, y1;
    int arc;  // 0 a line (x1, y1 from x0, y0); +1 or -1 an arc about x0, y0 of radius x1
    bool dashed;
  };
  const Stroke round[] = {
      {100, 100, 60, 0, 1, false},    {40, 100, 300, 100, 0, true},       {100, 100, 60, 0, -1, false},
      {50.5, 20, 600, 180, 0, false}, {320, 100, 2000, 0, 1, false},  // too long to keep
      {600, 180, 50.5, 20, 0, true},  {100, 100, 60.000001, 0, 1, false},
  };
  Plane kept, fresh;
  for (int pass = 0; pass < 3; ++pass)
    for (const Stroke& k : round) {
      auto draw = [&](ScreenPlot& plot) {
        if (k.arc != 0) {
          plot.DrawArc(k.x0, k.y0, k.x1, 0.25, 0.25 + kPi * 1.5, k.arc);
        } else {
          plot.SetPen(k.x0, k.y0);
          plot.DrawLine(k.x1, k.y1, k.dashed ? LineKind::Rapid : LineKind::Feed);
        }
      };
      draw(kept.plot);
      ScreenPlot once(fresh.screen);
      draw(once);
      EXPECT_EQ(kept.plot.PenX(), once.PenX());
      EXPECT_EQ(kept.plot.PenY(), once.PenY());
    }
  EXPECT_GT(PixelCount(kept.screen), 500);
  EXPECT_EQ(kept.screen.Plane(), fresh.screen.Plane());
}

TEST(Frame, FourSidesAtScaleOneAndTwoWhenZoomed) {
  MachineData m = test::Mill();
  m.limitPlusY = "10";
  PlotView v = ViewFor(m, 1);  // left 6, frame from x 1 to 639
  Screen s;
  s.SetGraphicsMode(true);
  DrawTravelFrame(s, v);
  const int bottom = static_cast<int>(PlotRound(v.bottom + 2));
  const int top = static_cast<int>(PlotRound(v.bottom - v.FrameHeight() - 2));
  EXPECT_TRUE(s.Pixel(1, bottom));
  EXPECT_TRUE(s.Pixel(639, bottom));
  EXPECT_TRUE(s.Pixel(320, top));
  EXPECT_TRUE(s.Pixel(639, (top + bottom) / 2));
  EXPECT_EQ(s.At(13, 3).ch, 'y');  // rnd(6 / 8 + 2)
  EXPECT_EQ(s.At(static_cast<int>(v.bottom / 8), 39).ch, 'x');
  v.scale = 2;
  DrawTravelFrame(s, v);
  EXPECT_TRUE(s.Pixel(1, bottom));
  EXPECT_TRUE(s.Pixel(1, top));
  EXPECT_TRUE(s.Pixel(639, bottom));
  EXPECT_FALSE(s.Pixel(320, top));
  EXPECT_FALSE(s.Pixel(639, (top + bottom) / 2));
}

TEST(Frame, TicksEveryInch) {
  MachineData m = test::Mill();
  m.limitPlusY = "10";
  PlotView v = ViewFor(m, 1);  // 31.4 pixels an inch across
  Screen s;
  s.SetGraphicsMode(true);
  DrawTravelFrame(s, v);
  // Ticks take the two rows above the frame's bottom side.
  const int tickRow = static_cast<int>(PlotRound(v.bottom));
  int ticks = 0;
  for (int x = 2; x < 639; ++x)  // inside the frame's sides
    if (s.Pixel(x, tickRow) && s.Pixel(x, tickRow + 1)) ++ticks;
  EXPECT_EQ(ticks, 21);  // 0 to 20 inch
  EXPECT_TRUE(s.Pixel(6, tickRow));
  EXPECT_TRUE(s.Pixel(37, tickRow));  // rnd(31.4) + 6
  EXPECT_TRUE(s.Pixel(69, tickRow));  // rnd(62.8) + 6
  // Zoomed by 2, one tick every 62.8 pixels.
  v.scale = 2;
  DrawTravelFrame(s, v);
  EXPECT_FALSE(s.Pixel(37, tickRow));
  EXPECT_TRUE(s.Pixel(69, tickRow));
  // Left side: a tick per inch of the 10-inch travel, 4 to 2 pixels left of the frame.
  int sideTicks = 0;
  for (int y = 0; y < tickRow + 2; ++y)
    if (s.Pixel(4, y) && s.Pixel(2, y)) ++sideTicks;
  EXPECT_EQ(sideTicks, 6);  // 0, 2, 4, ... 10 inch at scale 2
}

TEST(Frame, ATravelOfMillionsOfInchesDrawsNoTicksButAFrame) {
  MachineData m = test::Mill();
  m.limitPlusX = "99999999";
  const PlotView v = ViewFor(m, 1);
  Screen s;
  s.SetGraphicsMode(true);
  DrawTravelFrame(s, v);
  EXPECT_GT(PixelCount(s), 600);
}

}  // namespace
}  // namespace ncw
