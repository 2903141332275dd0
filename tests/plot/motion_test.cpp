// The motion interpreter: blocks through the real checker into machine
// positions, time and the drawing requests a recording sink receives.
#include "plot/motion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "checker/checker.h"
#include "plot_fixtures.h"

namespace ncw {
namespace {

using test::Lathe;
using test::Mill;

// Numbers of a request rounded to hundredths, without trailing zeros.
std::string N(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", std::round(v * 100) / 100 + 0.0);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

// Every drawing request as a line of text.
class RecordingSink : public PlotSink {
 public:
  std::vector<std::string> calls;
  void MarkPoint(double x, double y) override { calls.push_back("mark " + N(x) + " " + N(y)); }
  void DrawLine(double x, double y, LineKind kind) override {
    calls.push_back("line " + N(x) + " " + N(y) + (kind == LineKind::Rapid ? " rapid" : " feed"));
  }
  void DrawRapidCorner(double x, double y) override { calls.push_back("corner " + N(x) + " " + N(y)); }
  void DrawArc(double cx, double cy, double r, double start, double end, int step) override {
    calls.push_back("arc " + N(cx) + " " + N(cy) + " " + N(r) + " " + N(start) + " " + N(end) + " " +
                    std::to_string(step));
  }
  void DrawCycleBox(double x, double y, double x0, double y0) override {
    calls.push_back("box " + N(x) + " " + N(y) + " " + N(x0) + " " + N(y0));
  }
  void MarkHole(double x, double y) override { calls.push_back("hole " + N(x) + " " + N(y)); }
};

// 100 tenths a pixel; X-Y: home at (0, 200).
PlotMapping MillView(int orientation = 1) {
  PlotMapping v;
  v.orientation = orientation;
  if (orientation == 2) v.vertical = 3, v.depth = 2, v.shiftV = 100000;
  v.tenthsPerPixelH = v.tenthsPerPixelV = 100;
  v.bottom = 200;
  return v;
}

// Z horizontal, X vertical with the larger diameter lower: home at (100, 0).
PlotMapping LatheView() {
  PlotMapping v;
  v.orientation = 4;
  v.horizontal = 3, v.vertical = 1, v.depth = 2;
  v.tenthsPerPixelH = v.tenthsPerPixelV = 100;
  v.bottom = 500;
  v.shiftH = 90000;
  v.travelV = 50000;
  return v;
}

// A plot run into a sink that records every request.
struct RecordedSink {
  RecordingSink sink;
};
struct PlotRun : RecordedSink, test::BlockRun {
  PlotRun(MachineData data, PlotMapping view, ToolLengthMethod method = ToolLengthMethod::OffsetsOnly)
      : BlockRun(std::move(data), view, sink, method) {}
};

struct MotionCase {
  const char* name;
  std::function<MachineData()> machine;
  std::vector<std::string> blocks;
  double machineX, machineZ;  // tenths
  double time;                // 1/10000 s
  std::string warning;        // the last warning at column 65
};

class MotionTable : public ::testing::TestWithParam<MotionCase> {};

TEST_P(MotionTable, PositionTimeAndWarning) {
  const MotionCase& c = GetParam();
  const MachineData m = c.machine();
  PlotRun run(m, IsMill(m) ? MillView() : LatheView());
  run.Run(c.blocks);
  EXPECT_NEAR(run.st.machinePos[1], c.machineX, 0.5);
  EXPECT_NEAR(run.st.machinePos[3], c.machineZ, 0.5);
  EXPECT_TRUE(std::isfinite(run.st.time));
  EXPECT_NEAR(run.st.time, c.time, 1);
  EXPECT_EQ(run.Message(65), c.warning);
}

MachineData MetricMill() {
  MachineData m = Mill();
  m.powerUpUnits = "2";
  return m;
}
MachineData NoRapids() {
  MachineData m = Mill();
  m.rapidX = m.rapidY = m.rapidZ = "0";
  m.accelX = m.accelY = m.accelZ = "0";
  return m;
}
MachineData NoTravel() {
  MachineData m = Mill();
  m.limitPlusX = m.limitMinusX = m.limitPlusY = m.limitMinusY = m.limitPlusZ = m.limitMinusZ = "0";
  return m;
}
MachineData TenthFeedMill() {
  MachineData m = Mill();
  m.feedScale = "2";
  return m;
}
MachineData MetricLathe() {
  MachineData m = Lathe();
  m.powerUpUnits = "2";
  return m;
}
MachineData LeadingZeroMill() {
  MachineData m = Mill();
  m.noPointMeaning = "2";
  m.feedScale = "4";
  return m;
}
MachineData GroupFourMill() {
  MachineData m = Mill();
  m.gCodeGroups[4] = "10";
  return m;
}
MachineData ThousandthsMill() {
  MachineData m = Mill();
  m.incrementInch = "1";
  return m;
}

MachineData OddLimitMill() {
  MachineData m = Mill();
  m.limitPlusX = "1.001";
  return m;
}

INSTANTIATE_TEST_SUITE_P(
    Moves, MotionTable,
    ::testing::Values(
        // 1.5 inch at 10 ipm: 15000 / 10.01 * 60.
        MotionCase{"FeedInch", Mill, {"G01 X15000 F10."}, 15000, 100000, 89910.09, ""},
        // 25.4 mm is one inch; 100 mm/min is 3.937 ipm.
        MotionCase{"Metric", MetricMill, {"G01 X25.4 F100."}, 10000, 100000, 10000 / (100 / 25.4 + 0.01) * 60, ""},
        // .001 inch increments: ten tenths each.
        MotionCase{"Thousandths", ThousandthsMill, {"G01 X1000 F10."}, 10000, 100000, 10000 / 10.01 * 60, ""},
        // Leading-zero reading: F1 is F10000, at .001 ipm a unit.
        MotionCase{"LeadingZeroFeed", LeadingZeroMill, {"G01 X.5 F1"}, 5000, 100000, 5000 / 10.01 * 60, ""},
        // Without a point F counts in the machine's feed steps: .1 ipm here.
        MotionCase{"FeedSteps", TenthFeedMill, {"G01 X1. F100"}, 10000, 100000, 10000 / 10.01 * 60, ""},
        // .1 mm a revolution at 1000 rpm is 3.937 ipm; 25.4 mm of diameter is
        // half an inch of radius.
        MotionCase{"MetricPerRevolution",
                   MetricLathe,
                   {"G97 S1000", "G01 X25.4 F.1"},
                   10000,
                   100000,
                   5000 / (0.1 * 1000 * 0.03937007933 + 0.01) * 60,
                   ""},
        // A word with a point is the nearest whole increment: 1.001 x 10000
        // is not exactly 10010 in binary, and incremental sums keep adding it.
        MotionCase{"PointWordNearestIncrement", Mill, {"G01 X1.001 F10."}, 10010, 100000, 10010 / 10.01 * 60, ""},
        MotionCase{"IncrementalSumsExact",
                   Mill,
                   {"G91 G01 X.0003 F10. L10", "X.043 L10"},
                   4330,
                   100000,
                   (30 + 4300) / 10.01 * 60,
                   ""},
        // A limit of 1.001 inch is 10010 tenths; the end of the travel is inside.
        MotionCase{"LimitNearestTenth", OddLimitMill, {"G01 X10010 F10."}, 10010, 100000, 10010 / 10.01 * 60, ""},
        MotionCase{"Incremental", Mill, {"G91 G01 X1. F10.", "X1."}, 20000, 100000, 2 * 10000 / 10.01 * 60, ""},
        // A long rapid accelerates for 60 ms: (10000 - 4000) * 60 / 400 + 1200.
        // A dwell's X is its time; a group-4 block moves nothing.
        MotionCase{"Dwell", Mill, {"G04 X2."}, 0, 100000, 0, ""},
        MotionCase{"GroupFour", GroupFourMill, {"G10 X5. Z-1."}, 0, 100000, 0, ""},
        // Six seconds a tool change.
        MotionCase{"ToolChange", Mill, {"T1", "T2 G00 X1.", "T0"}, 10000, 100000, 2 * 60000 + 2100, ""},
        MotionCase{"RapidLong", Mill, {"G00 X1."}, 10000, 100000, 2100, ""},
        // A short one never reaches full speed: 1000 * 120 / 400.
        MotionCase{"RapidShort", Mill, {"G00 X.1"}, 1000, 100000, 300, ""},
        // The slower of the plane and the depth move counts.
        MotionCase{"RapidDepth", Mill, {"G00 X.1 Z-1."}, 1000, 90000, 2100, ""},
        MotionCase{"ZeroRapidRates", NoRapids, {"G00 X1. Y1. Z-1."}, 10000, 90000, 0, ""},
        MotionCase{"ZeroTravel", NoTravel, {"G01 X1. F10."}, 10000, 0, 10000 / 10.01 * 60, "X OVERTRAVEL"},
        MotionCase{"HugeCoordinate",
                   Mill,
                   {"G00 X99999999."},
                   999999990000,
                   100000,
                   (999999990000 - 4000) * 60 / 400. + 1200,
                   "X OVERTRAVEL"},
        // The last failing axis names the overtravel.
        MotionCase{"OvertravelXZ", Mill, {"G00 X-1. Z1."}, -10000, 110000, 2100, "Z OVERTRAVEL"},
        // No feed programmed: the move is timed at 0.01 ipm.
        MotionCase{"ZeroFeed", Mill, {"G01 X.0001"}, 1, 100000, 1 / 0.02 * 60, "FEEDRATE = 0 IPM"},
        // Diameters: X8. is 4 inch from the centre, inside the doubled travel;
        // U adds to the diameter, W to Z. Per revolution: .01 * 1000 rpm.
        MotionCase{"LatheDiameter",
                   Lathe,
                   {"G97 S1000", "G01 X8. F.01", "U-2. W-1."},
                   60000,
                   90000,
                   40000 / 10.01 * 60 + std::hypot(10000, 10000) / 10.01 * 60,
                   ""},
        MotionCase{
            "LatheOvertravel", Lathe, {"G00 X12."}, 120000, 100000, (60000 - 4000) * 60 / 400. + 1200, "X OVERTRAVEL"}),
    [](const auto& info) { return std::string(info.param.name); });

struct DrawCase {
  const char* name;
  std::function<MachineData()> machine;
  int orientation;
  std::vector<std::string> blocks;
  std::vector<std::string> calls;  // after the home mark
  std::string message;             // the last message, column 59 or 65
};

class DrawTable : public ::testing::TestWithParam<DrawCase> {};

TEST_P(DrawTable, Requests) {
  const DrawCase& c = GetParam();
  PlotRun run(c.machine(), MillView(c.orientation));
  ASSERT_EQ(run.sink.calls.at(0), "mark 0 200");
  run.sink.calls.erase(run.sink.calls.begin());
  run.Run(c.blocks);
  EXPECT_EQ(run.sink.calls, c.calls);
  const std::string shown = run.Message(65).empty() ? run.Message(59) : run.Message(65);
  EXPECT_EQ(shown, c.message);
}

MachineData CornerMill() {
  MachineData m = Mill();
  m.rapidPath = "1";
  m.rapidY = "200";
  return m;
}
MachineData FastYMill() {
  MachineData m = CornerMill();
  m.rapidY = "800";
  return m;
}
MachineData NoMotionGroup() {
  MachineData m = Mill();
  m.gCodeGroups[1].clear();
  return m;
}

INSTANTIATE_TEST_SUITE_P(
    Drawing, DrawTable,
    ::testing::Values(
        DrawCase{"Feed", Mill, 1, {"G01 X15000 F10."}, {"line 150 200 feed"}, ""},
        // Y at half the speed of X: the corner where X has arrived.
        DrawCase{"RapidCorner", CornerMill, 1, {"G00 X1. Y1."}, {"corner 100 150", "line 100 100 rapid"}, ""},
        // Y at twice the speed of X: the corner where Y has arrived.
        DrawCase{
            "RapidCornerHorizontalLast", FastYMill, 1, {"G00 X1. Y1."}, {"corner 50 100", "line 100 100 rapid"}, ""},
        DrawCase{"RepeatL3",
                 Mill,
                 1,
                 {"G91 G01 X1. F10. L3"},
                 {"line 100 200 feed", "line 200 200 feed", "line 300 200 feed"},
                 ""},
        // From (0, 0) over the top: start pi, end 0, decreasing.
        DrawCase{"HalfCircle", Mill, 1, {"G02 X1. Y0 I.5 J0 F10."}, {"arc 50 200 50 3.14 0 -1"}, ""},
        DrawCase{
            "SignRetry", Mill, 1, {"G02 X1. Y0 I-.5 J0 F10."}, {"arc 50 200 50 3.14 0 -1"}, "I,J, or K SIGN ERROR ?"},
        // An absolute centre is accepted without a message.
        DrawCase{"AbsoluteCentre",
                 Mill,
                 1,
                 {"G00 X1.", "G02 X2. Y0 I1.5 J0 F10."},
                 {"line 100 200 rapid", "arc 150 200 50 3.14 0 -1"},
                 ""},
        // A centre word the block leaves out counts 0, not the last block's.
        DrawCase{"CentreWordsPerBlock",
                 Mill,
                 1,
                 {"G03 X0 Y2. I0 J1. F10.", "G02 X1. Y2. I.5"},
                 {"arc 0 100 100 4.71 7.85 1", "arc 50 0 50 3.14 0 -1"},
                 ""},
        DrawCase{"RadiusHalf", Mill, 1, {"G02 X1. Y0 R.5 F10."}, {"arc 50 200 50 3.14 0 -1"}, ""},
        DrawCase{"RadiusCounterClockwise", Mill, 1, {"G03 X1. Y0 R.5 F10."}, {"arc 50 200 50 3.14 6.28 1"}, ""},
        // R .6 over a 1 inch chord: the centre .3316 below (offsets cut to whole
        // increments), the short arc over it; R -.6 takes the long way round.
        DrawCase{"RadiusShortArc", Mill, 1, {"G02 X1. Y0 R.6 F10."}, {"arc 49.99 233.16 59.99 2.56 0.59 -1"}, ""},
        DrawCase{"RadiusLargeArc", Mill, 1, {"G02 X1. Y0 R-.6 F10."}, {"arc 50 166.84 60 10.01 5.7 -1"}, ""},
        // R counts increments of .001 inch, the chord tenths.
        DrawCase{"RadiusThousandths", ThousandthsMill, 1, {"G02 X1000 Y0 R500 F10."}, {"arc 50 200 50 3.14 0 -1"}, ""},
        DrawCase{"RadiusTooSmall", Mill, 1, {"G02 X1. Y0 R.4 F10."}, {}, "WRONG I,J,K or R"},
        // R 0, or an R shorter than half the chord, is wrong however short
        // the chord is.
        DrawCase{"RadiusZeroNoChord",
                 Mill,
                 1,
                 {"G00 X1.", "G02 X1. Y0 R0 F10."},
                 {"line 100 200 rapid"},
                 "WRONG I,J,K or R"},
        DrawCase{"RadiusTooSmallShortChord",
                 Mill,
                 1,
                 {"G00 X1.", "G02 X1.001 Y0 R.0001 F10."},
                 {"line 100 200 rapid"},
                 "WRONG I,J,K or R"},
        DrawCase{"ZeroRadius", Mill, 1, {"G02 X1. Y0 I0 J0 F10."}, {}, "WRONG I,J,K or R"},
        // An arc outside the view's plane is timed, not drawn.
        DrawCase{"OtherPlane", Mill, 1, {"G18 G02 X1. Z-1. I.5 F10."}, {}, ""},
        // Without a motion group the centre words make the arc.
        DrawCase{"NoMotionGroup",
                 NoMotionGroup,
                 1,
                 {"X1. Y0 I.5 J0 F10.", "X2."},
                 {"arc 50 200 50 3.14 6.28 1", "line 200 200 feed"},
                 ""},
        // To the program point, then from there to home on the named axes.
        DrawCase{"ReferenceReturn",
                 Mill,
                 1,
                 {"G00 X1. Y1.", "G92 X0 Y0", "X1. Y1.", "G28 X0 Y0"},
                 {"line 100 100 rapid", "line 100 100 rapid", "line 200 0 rapid", "line 100 100 rapid",
                  "line 0 200 rapid"},
                 ""},
        DrawCase{"ReferenceReturnMetric",
                 MetricMill,
                 1,
                 {"G00 X25.4 Y25.4", "G28 X12.7 Y0"},
                 {"line 100 100 rapid", "line 50 200 rapid", "line 0 200 rapid"},
                 ""},
        DrawCase{"ReferenceReturnOneAxis",
                 Mill,
                 1,
                 {"G00 X1. Y1.", "G28 Y.5"},
                 {"line 100 100 rapid", "line 100 150 rapid", "line 100 200 rapid"},
                 ""},
        // Position, rapid to R, feed to the bottom, rapid to R, rapid to the
        // initial level; the next block drills at its own position.
        DrawCase{"DrillReturnInitial",
                 Mill,
                 2,
                 {"G98 G81 X1. Y1. Z-.5 R.1 F10.", "X2."},
                 {"line 100 200 rapid", "line 100 190 rapid", "line 100 250 feed", "line 100 190 rapid",
                  "line 100 200 rapid", "line 200 200 rapid", "line 200 190 rapid", "line 200 250 feed",
                  "line 200 190 rapid", "line 200 200 rapid"},
                 ""},
        // In the cycle's modal state a later Z sets the depth: both holes go
        // to Z-.7 from the initial level, not with a rapid down to it.
        DrawCase{"DrillDepthModal",
                 Mill,
                 2,
                 {"G98 G81 X1. Y1. Z-.5 R.1 F10.", "X2. Z-.7", "X3."},
                 {"line 100 200 rapid", "line 100 190 rapid", "line 100 250 feed", "line 100 190 rapid",
                  "line 100 200 rapid", "line 200 200 rapid", "line 200 190 rapid", "line 200 270 feed",
                  "line 200 190 rapid", "line 200 200 rapid", "line 300 200 rapid", "line 300 190 rapid",
                  "line 300 270 feed", "line 300 190 rapid", "line 300 200 rapid"},
                 ""},
        // A later R sets the R level.
        DrawCase{"DrillRLevelModal",
                 Mill,
                 2,
                 {"G99 G81 X1. Y1. Z-.5 R.1 F10.", "X2. R.2"},
                 {"line 100 200 rapid", "line 100 190 rapid", "line 100 250 feed", "line 100 190 rapid",
                  "line 200 190 rapid", "line 200 180 rapid", "line 200 250 feed", "line 200 180 rapid"},
                 ""},
        // A repeat goes as the first hole went (incremental R from the
        // initial level, Z from the R level).
        DrawCase{"DrillRepeatLevels",
                 Mill,
                 2,
                 {"G91 G98 G81 X1. Z-.5 R-.4 F10. L2"},
                 {"line 100 200 rapid", "line 100 240 rapid", "line 100 290 feed", "line 100 240 rapid",
                  "line 100 200 rapid", "line 200 200 rapid", "line 200 240 rapid", "line 200 290 feed",
                  "line 200 240 rapid", "line 200 200 rapid"},
                 ""},
        // Under G91 the Z word is the depth below the R level: from Z1. the
        // R level is at .1 and every hole is drilled down to -.5, never up
        // to .4 (1. - .6).
        DrawCase{"DrillIncrementalDepthFromR",
                 Mill,
                 2,
                 {"G00 X0 Y0 Z1.", "G91 G81 X1. Y0 Z-.6 R-.9 F10. L3"},
                 {"line 0 100 rapid", "line 100 100 rapid", "line 100 190 rapid", "line 100 250 feed",
                  "line 100 190 rapid", "line 100 100 rapid", "line 200 100 rapid", "line 200 190 rapid",
                  "line 200 250 feed", "line 200 190 rapid", "line 200 100 rapid", "line 300 100 rapid",
                  "line 300 190 rapid", "line 300 250 feed", "line 300 190 rapid", "line 300 100 rapid"},
                 ""},
        // A later block's Z sets the depth below the R level in force, and a
        // new R level alone keeps the depth below it.
        DrawCase{"DrillIncrementalLaterBlocks",
                 Mill,
                 2,
                 {"G91 G98 G81 X1. Z-.5 R-.4 F10.", "X1. Z-.2", "X1. R-.1"},
                 {"line 100 200 rapid", "line 100 240 rapid", "line 100 290 feed", "line 100 240 rapid",
                  "line 100 200 rapid", "line 200 200 rapid", "line 200 240 rapid", "line 200 260 feed",
                  "line 200 240 rapid", "line 200 200 rapid", "line 300 200 rapid", "line 300 210 rapid",
                  "line 300 230 feed", "line 300 210 rapid", "line 300 200 rapid"},
                 ""},
        DrawCase{"DrillReturnR",
                 Mill,
                 2,
                 {"G99 G81 X1. Y1. Z-.5 R.1 F10."},
                 {"line 100 200 rapid", "line 100 190 rapid", "line 100 250 feed", "line 100 190 rapid"},
                 ""},
        DrawCase{"TapRetractsAtFeed",
                 Mill,
                 2,
                 {"G98 G84 X1. Y1. Z-.5 R.1 F10."},
                 {"line 100 200 rapid", "line 100 190 rapid", "line 100 250 feed", "line 100 190 feed",
                  "line 100 200 rapid"},
                 ""},
        DrawCase{"DrillHoleMark",
                 Mill,
                 1,
                 {"G98 G81 X1. Y1. Z-.5 R.1 F10.", "G80 G00 X2."},
                 {"line 100 100 rapid", "line 100 100 rapid", "line 100 100 feed", "line 100 100 rapid",
                  "line 100 100 rapid", "hole 100 100", "line 200 100 rapid"},
                 ""},
        DrawCase{"DrillRepeat",
                 Mill,
                 1,
                 {"G91 G99 G81 X1. Z-.5 R-.4 F10. L2"},
                 {"line 100 200 rapid", "line 100 200 rapid", "line 100 200 feed", "line 100 200 rapid", "hole 100 200",
                  "line 200 200 rapid", "line 200 200 rapid", "line 200 200 feed", "line 200 200 rapid",
                  "hole 200 200"},
                 ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A coordinate of 20 digits swallows nothing: the next move is measured
// from program zero, not from the huge position.
TEST(Motion, AHugeCoordinateLeavesNoOffset) {
  MachineData m = Mill();
  m.limitPlusX = "14.5";
  m.limitMinusX = "5.5";
  PlotRun run(m, MillView());
  run.Run({"G01 X99999999999999999999. F10."});
  EXPECT_EQ(run.Message(65), "X OVERTRAVEL");
  EXPECT_EQ(TimeText(run.st.time), "6E+20 SEC");
  run.Run({"X0 Y0"});
  EXPECT_EQ(TimeText(run.st.time), "1E+21 SEC");
  EXPECT_EQ(run.st.machinePos[1], 55000);
  EXPECT_EQ(run.st.machinePos[2], 0);
  EXPECT_EQ(run.Message(65), "");
  run.Run({"X1.5"});
  EXPECT_EQ(run.st.machinePos[1], 70000);
}

TEST(Motion, RepeatAdvancesTheLineOnce) {
  PlotRun run(Mill(), MillView());
  run.Run({"G91 G01 X1. F10. L3", "X1."});
  EXPECT_EQ(run.interpreted, 4);
  EXPECT_NEAR(run.st.machinePos[1], 40000, 0.5);
}

TEST(Motion, TimeTextInSeconds) {
  PlotRun run(Mill(), MillView());
  run.Run({"G01 X15000 F10."});
  EXPECT_EQ(TimeText(run.st.time), "8.9910 SEC");
  EXPECT_TRUE(run.st.timeChanged);
}

// Six characters of seconds, the decimals cut; beyond six whole digits a
// power of ten, never the first six digits of a larger number.
TEST(Motion, TimeTextKeepsItsMagnitude) {
  struct Case {
    double seconds;
    const char* text;
  } cases[] = {
      {0, "0 SEC"},           {20.511, "20.511 SEC"},   {123456.78, "123456 SEC"},
      {599400, "599400 SEC"}, {999999.99, "1E+06 SEC"},  // seven whole digits once rounded
      {1234567, "1E+06 SEC"}, {5.994e20, "6E+20 SEC"},  {1.1988e21, "1E+21 SEC"},
      {1e300, "1E+300 SEC"},  {INFINITY, "2E+308 SEC"},
  };
  for (const auto& c : cases) EXPECT_EQ(TimeText(c.seconds * 10000), c.text) << c.seconds;
}

TEST(Motion, ZeroFeedStepsAndF0IsRapid) {
  PlotRun run(Mill(), MillView());
  run.st.runMode = PlotRunMode::Running;
  run.Run({"G01 X1."});
  EXPECT_EQ(run.st.runMode, PlotRunMode::Stepping);
  EXPECT_EQ(run.Beeps(), 1);
  run.sink.calls.clear();
  run.Run({"G01 X2. F0", "X3."});
  EXPECT_EQ(run.sink.calls, (std::vector<std::string>{"line 200 200 rapid", "line 300 200 rapid"}));
  EXPECT_EQ(run.Message(65), "");
}

// The second coordinate setting of the per-tool method is a move; with
// offsets only it moves nothing.
TEST(Motion, CoordinateSettingPerTool) {
  PlotRun perTool(Mill(), MillView(), ToolLengthMethod::SettingPerTool);
  perTool.Run({"G92 X0 Y0", "G00 X1. Y1.", "G92 X0 Y0"});
  EXPECT_EQ(perTool.sink.calls.back(), "line 0 200 rapid");
  EXPECT_EQ(perTool.sink.calls.at(perTool.sink.calls.size() - 2), "mark 0 200");
  EXPECT_NEAR(perTool.st.machinePos[1], 0, 0.5);
  PlotRun offsets(Mill(), MillView());
  offsets.Run({"G92 X0 Y0", "G00 X1. Y1.", "G92 X0 Y0"});
  EXPECT_NEAR(offsets.st.machinePos[1], 10000, 0.5);
  EXPECT_EQ(offsets.sink.calls.back(), "line 100 100 rapid");
}

struct RpmCase {
  std::vector<std::string> blocks;
  double rpm;
};

// Constant surface speed: 500 at a 2 inch diameter, limited by G50 S.
TEST(Motion, LatheSpindleSpeed) {
  const std::vector<RpmCase> cases = {
      {{"G97 S800", "G00 X2."}, 800},
      {{"G96 S500", "G00 X2."}, 500 / (10000 * 3.14159) * 2 * 60000},
      {{"G50 S1500", "G96 S500", "G00 X2."}, 1500},
      {{"G96 S500", "G00 X0"}, 4000},
  };
  for (const RpmCase& c : cases) {
    PlotRun run(Lathe(), LatheView());
    run.Run(c.blocks);
    EXPECT_NEAR(run.st.rpm, c.rpm, 0.01) << c.blocks.front();
  }
}

// A turning cycle draws its box and leaves the tool at the start point.
TEST(Motion, LatheTurningCycle) {
  PlotRun run(Lathe(), LatheView());
  run.Run({"G97 S1000", "G90 X2. Z-1. F.01"});
  EXPECT_EQ(run.sink.calls.back(), "box 0 100 100 0");
  EXPECT_NEAR(run.st.machinePos[1], 0, 0.5);
  EXPECT_NEAR(run.st.machinePos[3], 100000, 0.5);
  run.Run({"G00 X1."});
  EXPECT_EQ(run.sink.calls.back(), "line 100 50 rapid");
}

// The box cycle's X and Z are modal: a block with X alone cuts to the Z of
// the cycle's earlier block.
TEST(Motion, LatheTurningCycleIsModal) {
  PlotRun run(Lathe(), LatheView());
  run.Run({"G97 S1000", "G90 X2. Z-1. F.01", "X1.6"});
  EXPECT_EQ(run.sink.calls.back(), "box 0 80 100 0");
  run.Run({"Z-.5"});
  EXPECT_EQ(run.sink.calls.back(), "box 50 80 100 0");
  // A new cycle starts from its own words.
  run.Run({"G00 X1.", "G90 X1.8"});
  EXPECT_EQ(run.sink.calls.back(), "box 100 90 100 50");
}

// On a diameter lathe the machine X counts diameters from the minus limit:
// home is twice the minus limit, where the run starts and G28 returns.
TEST(Motion, LatheHomeInDiameters) {
  MachineData m = Lathe();
  m.limitMinusX = "1";
  PlotRun run(m, LatheView());
  EXPECT_NEAR(run.st.machinePos[1], 20000, 0.5);
  EXPECT_NEAR(run.st.travel[1], 120000, 0.5);
  run.Run({"G00 X2."});
  EXPECT_NEAR(run.st.machinePos[1], 40000, 0.5);
  run.Run({"G28 U0"});
  EXPECT_NEAR(run.st.machinePos[1], 20000, 0.5);
  EXPECT_EQ(run.Message(65), "");
}

// The lathe view draws larger diameters lower, so its arc angles count the
// vertical downward: this G02 rises from 0 to 1.5 pi.
TEST(Motion, LatheArc) {
  PlotRun run(Lathe(), LatheView());
  EXPECT_EQ(run.sink.calls.at(0), "mark 100 0");
  run.Run({"G97 S1000", "G02 X2. Z-1. I0 K-1. F.01"});
  EXPECT_EQ(run.sink.calls.back(), "arc 0 0 100 0 4.71 1");
  EXPECT_NEAR(run.st.time, 1.5 * 3.14159265 / 10.01 * 10000 * 60, 1);
  EXPECT_EQ(run.Message(65), "");
}

TEST(Motion, RestartKeepsMaximumRpm) {
  PlotRun run(Lathe(), LatheView());
  run.Run({"G50 S1500", "G00 X2."});
  StartMotion(run.st, run.ctx, LatheView().Plane(), ToolLengthMethod::OffsetsOnly, run.out, true);
  EXPECT_EQ(run.st.maxRpm, 1500);
  EXPECT_EQ(run.st.time, 0);
  StartMotion(run.st, run.ctx, LatheView().Plane(), ToolLengthMethod::OffsetsOnly, run.out);
  EXPECT_EQ(run.st.maxRpm, 4000);
}

}  // namespace
}  // namespace ncw
