// The pen plotter: the HP-GL stream of a plot run on the fake port under the
// test clock, driven through the real checker and motion interpreter; flow
// control while it is sent; and a recorded stream drawn by an HP-GL renderer.
#include "plot/plotter.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "common/text.h"
#include "doubles/fake_serial.h"
#include "platform/errors.h"
#include "plot_fixtures.h"
#include "support/ci.h"
#include "support/rig.h"
#include "tapeio/load.h"

namespace ncw {
namespace {

using test::BlockRun;
using test::Rig;

const std::string kEsc = "\x1b";
const std::string kInit = std::string(
                              "\x14"
                              "7"
                              "\x14"
                              "7") +
                          kEsc + ".Y;IN;IN;SP1;";
const std::string kShutDown = "SP;SC;PA 0,0;" + kEsc + ".Z;";

// A mill of 20 by 12 inch in the X-Y view, 400 tenths a pixel across and 960
// down: the frame is 500 by 125 pixels with its lower left corner at (6, 150).
PlotView MillPlotView() {
  PlotView v;
  v.travelH = 200000;
  v.travelV = 120000;
  v.upx = 400;
  v.upy = 960;
  v.left = 6;
  v.bottom = 150;
  return v;
}
MachineData Mill20x12() {
  MachineData m = test::Mill();
  m.limitPlusY = "12";
  return m;
}

// The lathe of the plot tests (Z 10 inch across, X 5 inch of radius, larger
// diameters lower), 100 tenths a pixel: home at (100, 0).
PlotView LathePlotView() {
  PlotView v;
  v.orientation = 4;
  v.horizontal = 3, v.vertical = 1, v.depth = 2;
  v.diameterFactor = 2;
  v.travelH = 100000;
  v.travelV = 50000;
  v.upx = v.upy = 100;
  v.bottom = 500;
  v.shiftH = 90000;
  return v;
}

// The scaling text for P2 and the screen frame of a view.
std::string Scaling(const std::string& p2, const std::string& frame) {
  return "PU;IP 500,500," + p2 + ";SC " + frame + ";IW 499,499,9500,7650;";
}

// The label line and the ticks: `nx` X ticks `dx` apart, `ny` Y ticks `dy` apart.
std::string Labels(const std::string& program, const std::string& machine, int nx, int dx, int ny, int dy) {
  std::string s = kEsc + ".@:;PU;PA 300,50;SS;LB KELM plot of program # " + program + "    machine file # " + machine +
                  "    each hash mark = 1 inch\x03" + "PU;PA 500,500;PD;";
  for (int i = 1; i <= nx; ++i) s += "PA  " + std::to_string(500 + i * dx) + ",500;XT;";
  s += "PU;PA 500,500;PD;";
  for (int i = 1; i <= ny; ++i) s += "PA 500, " + std::to_string(500 + i * dy) + ";YT;";
  return s;
}

class PlotterTest : public ::testing::Test {
 protected:
  PlotterTest() { rig.p.com1 = &port; }

  void Open() { ASSERT_EQ(link.Open(rig.p, "COM1:"), kOk); }
  std::string Sent() const { return port.SentBytes(); }

  Rig rig;
  FakeSerialPort port{rig.clock, 1 << 20};
  PlotterLink link;
};

TEST_F(PlotterTest, OpensTheLineAt2400Even7Bits1StopAndSendsNothing) {
  Open();
  EXPECT_TRUE(link.IsOpen());
  ASSERT_EQ(port.opens().size(), 1u);
  const SerialSettings& s = port.opens()[0];
  EXPECT_EQ(s.baud, 2400);
  EXPECT_EQ(s.parity, 'E');
  EXPECT_EQ(s.dataBits, 7);
  EXPECT_EQ(s.stopBits, 1);
  EXPECT_EQ(Sent(), "");  // no controller ready string for a plotter
  link.Close();
  EXPECT_FALSE(port.IsOpen());
  EXPECT_FALSE(link.IsOpen());
}

TEST_F(PlotterTest, APortThatCannotBeOpenedGivesItsErrorAndSendsNothing) {
  port.FailNextOpen(kDeviceIoError);
  EXPECT_EQ(link.Open(rig.p, "COM1:"), kDeviceIoError);
  EXPECT_FALSE(link.IsOpen());
  EXPECT_FALSE(port.IsOpen());
  link.SetUp(MillPlotView(), "0001", "MILL", true);
  link.MarkStart(10, 10);
  link.EndOfMove(20, 20);
  link.ShutDown();
  EXPECT_EQ(Sent(), "");

  // No second port on this PC.
  PlotterLink other;
  EXPECT_EQ(other.Open(rig.p, "COM2:"), kDeviceUnavailable);
  EXPECT_FALSE(other.IsOpen());
}

TEST_F(PlotterTest, SetUpWithLabelsForTwentyInchesOfTravel) {
  Open();
  link.SetUp(MillPlotView(), "1234", "mill-a", true);
  // 20 inch: X ticks 450 apart at 950 ... 9500; 15 Y ticks 450 apart up to 7250.
  EXPECT_EQ(Sent(),
            kInit + Labels("1234", "mill-a", 20, 450, 15, 450) + Scaling(" 9500, 5900", " 60, 5060, 1500, 250"));
  EXPECT_NE(Sent().find("PA  9500,500;XT;PU;"), std::string::npos);
  EXPECT_NE(Sent().find("PA 500, 7250;YT;PU;"), std::string::npos);
}

TEST_F(PlotterTest, SetUpPausesAfterTheInitialisation) {
  Open();
  link.SetUp(MillPlotView(), "1234", "MILL", false);
  ASSERT_GE(port.sent().size(), kInit.size() + 1);
  // The first byte after the initialisation leaves a pause after its last.
  const int64_t initEnd = port.sent()[kInit.size() - 1].ms;
  const int64_t next = port.sent()[kInit.size()].ms;
  EXPECT_GE(next - initEnd, EmptyLoopMs(1000));
}

struct ScalingCase {
  const char* name;
  double travelH, travelV, scale;
  bool labels;
  std::string expected;  // after the initialisation
};

void PrintTo(const ScalingCase& c, std::ostream* os) { *os << c.name; }

class PlotterScaling : public ::testing::TestWithParam<ScalingCase> {};

TEST_P(PlotterScaling, Stream) {
  const ScalingCase& c = GetParam();
  Rig rig;
  FakeSerialPort port{rig.clock, 1 << 20};
  rig.p.com1 = &port;
  PlotterLink link;
  ASSERT_EQ(link.Open(rig.p, "COM1:"), kOk);
  PlotView v;
  v.travelH = c.travelH;
  v.travelV = c.travelV;
  v.scale = c.scale;
  v.upx = 400;
  v.upy = 1000;
  v.left = 6;
  v.bottom = 180;
  link.SetUp(v, "0007", "M7", c.labels);
  EXPECT_EQ(port.SentBytes(), kInit + c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlotterScaling,
    ::testing::Values(
        // No labels: no label line and no ticks, the scaling all the same.
        ScalingCase{"TwelveByTwentyNoLabels", 200000, 120000, 1, false, Scaling(" 9500, 5900", " 60, 5060, 1800, 600")},
        // As high as wide: P2 is held inside the window, keeping the shape.
        ScalingCase{"Square", 200000, 200000, 1, false, Scaling(" 7650, 7650", " 60, 5060, 1800,-200")},
        // Zoomed in twice: ticks for the ten inches the width shows.
        ScalingCase{"ScaleTwo", 200000, 100000, 2, true,
                    Labels("0007", "M7", 10, 900, 8, 900) + Scaling(" 9500, 5000", " 60, 5060, 1800, 800")},
        // 7.5 Y ticks round to 8, 900 apart: the last stands at 7700.
        ScalingCase{"TenInches", 100000, 50000, 1, true,
                    Labels("0007", "M7", 10, 900, 8, 900) + Scaling(" 9500, 5000", " 60, 2560, 1800, 1300")}),
    [](const auto& info) { return std::string(info.param.name); });

// The commands of the drawing between the start point and the end of the
// program: rapid, feed, an arc over the top, rapid home.
TEST_F(PlotterTest, MillProgramStream) {
  Open();
  const PlotView view = MillPlotView();
  link.SetUp(view, "0100", "MILL", false);
  const size_t setUp = Sent().size();
  BlockRun run(Mill20x12(), view.Mapping(), link);
  run.Run({"G00 X1. Y.96", "G01 X2. F10.", "G02 X3. I.5 J0", "G00 X0 Y0"});
  link.ShutDown();
  EXPECT_FALSE(port.IsOpen());

  const std::string draw = Sent().substr(setUp);
  // The pen starts at home, down; the header line draws nothing.
  const std::string head =
      "PA  60, 1500;PD;"
      "LT 3,2;PA  310, 1400;LT;"
      "PA  560, 1400;LT;";
  const std::string tail =
      "PA  810, 1400;LT;"
      "LT 3,2;PA  60, 1500;LT;" +
      kShutDown;
  ASSERT_GT(draw.size(), head.size() + tail.size());
  EXPECT_EQ(draw.substr(0, head.size()), head);
  EXPECT_EQ(draw.substr(draw.size() - tail.size()), tail);

  // The arc: centre (68.5, 140), 12.5 pixels, from pi down to 0 in steps of
  // 2 pi / 45: 23 points, the last at 4 degrees.
  const std::string arc = draw.substr(head.size(), draw.size() - head.size() - tail.size());
  std::vector<std::string> points;
  for (size_t at = 0; at < arc.size();) {
    size_t end = arc.find(';', at);
    ASSERT_NE(end, std::string::npos) << arc;
    points.push_back(arc.substr(at, end + 1 - at));
    at = end + 1;
  }
  ASSERT_EQ(points.size(), 23u) << arc;
  EXPECT_EQ(points.front(), "PA 560, 1400;");
  EXPECT_EQ(points[11], "PA 680, 1347;");  // 92 degrees, just past the top
  EXPECT_EQ(points.back(), "PA 809, 1396;");
}

TEST_F(PlotterTest, LatheTurningCycleWithLabels) {
  Open();
  const PlotView view = LathePlotView();
  link.SetUp(view, "0042", "LATHE-2", true);
  const std::string expectedSetUp =
      kInit + Labels("0042", "LATHE-2", 10, 900, 8, 900) + Scaling(" 9500, 5000", " 0, 10000, 5000, 0");
  EXPECT_EQ(Sent(), expectedSetUp);

  BlockRun run(test::Lathe(), view.Mapping(), link);
  run.Run({"G97 S1000", "G90 X2. Z-1. F.01", "G00 X1."});
  // Start (100, 0); the spindle block is a rapid that stays there; the box
  // to the corner (0, 100): dashed, solid, solid, dashed back, with no end
  // of move after it; then a rapid to (100, 50).
  EXPECT_EQ(Sent().substr(expectedSetUp.size()),
            "PA  1000, 0;PD;"
            "LT 3,2;PA  1000, 0;LT;"
            "LT3,2;PA  1000, 1000;LT;PA  0, 1000, 0, 0;LT3,2;PA  1000, 0;LT;"
            "LT 3,2;PA  1000, 500;LT;");
}

TEST_F(PlotterTest, CoordinateSettingLiftsThePen) {
  Open();
  const PlotView view = MillPlotView();
  BlockRun run(Mill20x12(), view.Mapping(), link, ToolLengthMethod::SettingPerTool);
  const size_t start = Sent().size();
  // The first setting names the position where the tool is; the second is
  // a move made with the pen up. Neither is a rapid with its dashes.
  run.Run({"G92 X0 Y0", "G92 X1. Y.96"});
  EXPECT_EQ(Sent().substr(start),
            "PU;PA  60, 1500;PD;PA  60, 1500;LT;"
            "PU;PA  310, 1400;PD;PA  310, 1400;LT;");
}

TEST_F(PlotterTest, KeysHomeCursorAndShutDown) {
  Open();
  link.Home(6, 150);
  link.Nudge(keys::kUp);
  link.Nudge(keys::kDown);
  link.Nudge(keys::kRight);
  link.Nudge(keys::kLeft);
  link.Nudge(keys::kF5);  // not a cursor key
  link.DrawLine(100, 100, LineKind::Feed);
  link.MarkHole(100, 100);
  link.ShutDown();
  EXPECT_EQ(Sent(), "PU;PA  60, 1500;PD;PR 0,10;PR 0,-10;PR 20,0;PR -20,0;" + kShutDown);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_FALSE(link.IsOpen());
  link.EndOfMove(1, 1);  // closed: nothing more
  EXPECT_EQ(Sent(), "PU;PA  60, 1500;PD;PR 0,10;PR 0,-10;PR 20,0;PR -20,0;" + kShutDown);
}

TEST_F(PlotterTest, NumbersCarryTheirFractionAndSign) {
  Open();
  link.DrawRapidCorner(12.345, -0.5);
  link.EndOfMove(0.05, 123.4567891);
  EXPECT_EQ(Sent(), "PA  123.45,-5;PA  .5, 1234.568;LT;");
}

// An XOFF from the plotter holds the stream until its XON; then all of it goes.
TEST_F(PlotterTest, XoffHoldsTheStreamUntilXon) {
  Open();
  const int64_t t0 = rig.clock.Millis();
  port.IncomingAt(t0 + 200, "\x13");
  port.IncomingAt(t0 + 1700, "\x11");
  link.SetUp(MillPlotView(), "1234", "MILL", true);
  EXPECT_EQ(Sent(), kInit + Labels("1234", "MILL", 20, 450, 15, 450) + Scaling(" 9500, 5900", " 60, 5060, 1500, 250"));
  // The longest silence on the line: from a character or two after the XOFF
  // to the XON.
  size_t longest = 1;
  for (size_t i = 1; i < port.sent().size(); ++i)
    if (port.sent()[i].ms - port.sent()[i - 1].ms > port.sent()[longest].ms - port.sent()[longest - 1].ms) longest = i;
  EXPECT_GE(port.sent()[longest - 1].ms, t0 + 190);
  EXPECT_LE(port.sent()[longest - 1].ms, t0 + 210);
  EXPECT_GE(port.sent()[longest].ms, t0 + 1700);
  EXPECT_LE(port.sent()[longest].ms, t0 + 1710);
}

TEST_F(PlotterTest, EscWhileHeldAbortsAndClosesThePort) {
  Open();
  const int64_t t0 = rig.clock.Millis();
  port.IncomingAt(t0 + 200, "\x13");
  rig.keys.Timed(1000, keys::Esc());
  EXPECT_THROW(link.SetUp(MillPlotView(), "1234", "MILL", true), TransferAborted);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_FALSE(link.IsOpen());
  ASSERT_FALSE(port.sent().empty());
  EXPECT_LE(port.sent().back().ms, t0 + 210);
  const std::string sent = Sent();
  EXPECT_LT(sent.size(), 200u);
  link.EndOfMove(1, 1);
  link.ShutDown();
  EXPECT_EQ(Sent(), sent);  // nothing after the abort
}

// CTS dropping below what it showed at the open holds the line as well.
TEST_F(PlotterTest, LineDownHoldsUntilEsc) {
  Open();
  port.cts = false;
  rig.keys.Timed(500, keys::Esc());
  EXPECT_THROW(link.MarkStart(6, 150), TransferAborted);
  EXPECT_EQ(Sent(), "");
  EXPECT_FALSE(port.IsOpen());
}

TEST_F(PlotterTest, StepKeyWhileSendingIsAStepRequestOnce) {
  Open();
  EXPECT_FALSE(link.TakeStepRequest());
  rig.keys.Timed(100, keys::F(7));
  link.SetUp(MillPlotView(), "1234", "MILL", true);
  EXPECT_TRUE(link.TakeStepRequest());
  EXPECT_FALSE(link.TakeStepRequest());
  rig.keys.Timed(10, keys::F(9));
  link.SetUp(MillPlotView(), "1234", "MILL", false);
  EXPECT_TRUE(link.TakeStepRequest());
  // The stream went out whole.
  EXPECT_EQ(Sent().size(), 2 * kInit.size() + Labels("1234", "MILL", 20, 450, 15, 450).size() +
                               2 * Scaling(" 9500, 5900", " 60, 5060, 1500, 250").size());
}

TEST_F(PlotterTest, DestroyedWhileOpenClosesThePort) {
  {
    PlotterLink other;
    ASSERT_EQ(other.Open(rig.p, "COM1:"), kOk);
    other.MarkStart(6, 150);
    EXPECT_TRUE(port.IsOpen());
  }
  EXPECT_FALSE(port.IsOpen());
}

// The points of an arc stream, as they were sent.
std::vector<std::string> ArcPoints(const std::string& stream) {
  std::vector<std::string> points;
  for (size_t at = stream.find("PA", 0); at != std::string::npos; at = stream.find("PA", at + 1))
    points.push_back(stream.substr(at, stream.find(';', at) + 1 - at));
  return points;
}

// A circle of 1000 inch radius whose rightmost part crosses the frame: every
// point of the stream that falls in the frame is sent, in its order, and the
// rest of the circle costs next to nothing.
TEST_F(PlotterTest, AHugeArcSendsOnlyWhatFallsInTheWindow) {
  Open();
  link.SetUp(MillPlotView(), "0100", "MILL", false);
  const size_t setUp = Sent().size();
  const double radius = 25000, cx = 356 - radius, cy = 87;
  link.DrawArc(cx, cy, radius, 0, 2 * std::numbers::pi, 1);
  const std::vector<std::string> sent = ArcPoints(Sent().substr(setUp));

  // The stream of every point, and those in the frame (60..5060 x 250..1500).
  std::vector<std::string> inFrame;
  const double step = 2 * std::numbers::pi / (2 * radius + 20);
  ForEachArcAngle(0, 2 * std::numbers::pi, step, [&](double a) {
    const double x = std::trunc((std::cos(a) * radius + cx) * 10);
    const double y = std::trunc((cy - std::sin(a) * radius * 0.41666) * 10);
    if (x >= 60 && x <= 5060 && y >= 250 && y <= 1500) inFrame.push_back("PA" + NumText(x) + "," + NumText(y) + ";");
  });
  ASSERT_GT(inFrame.size(), 50u);
  std::vector<std::string> sentInFrame;
  for (const std::string& point : sent)
    if (std::find(inFrame.begin(), inFrame.end(), point) != inFrame.end()) sentInFrame.push_back(point);
  EXPECT_EQ(sentInFrame, inFrame);
  EXPECT_LT(sent.size(), inFrame.size() + 400);
}

// A travel far wider than the paper puts every tick on the same spot: it is
// sent once.
TEST_F(PlotterTest, TicksThatFallOnOneSpotAreSentOnce) {
  Open();
  PlotView wide = MillPlotView();
  wide.travelH = 99999.0 * 10000;
  wide.upx = wide.travelH / 500;
  link.SetUp(wide, "0100", "MILL", true);
  const std::string sent = Sent();
  EXPECT_LT(sent.size(), 2000u);
  EXPECT_NE(sent.find("PA  500,500;XT;"), std::string::npos);
  EXPECT_NE(sent.find("PA 500, 500;YT;"), std::string::npos);
}

TEST(ArcAngles, StepsUntilTheEndIsPassed) {
  std::vector<double> up, down, none;
  ForEachArcAngle(0, 1, 0.25, [&](double a) { up.push_back(a); });
  ForEachArcAngle(1, 0.1, -0.3, [&](double a) { down.push_back(a); });
  ForEachArcAngle(0, 1, 0, [&](double a) { none.push_back(a); });
  ForEachArcAngle(0, std::nan(""), 0.1, [&](double a) { none.push_back(a); });
  EXPECT_EQ(up, (std::vector<double>{0, 0.25, 0.5, 0.75, 1}));
  ASSERT_EQ(down.size(), 4u);
  EXPECT_NEAR(down.back(), 0.1, 1e-12);
  EXPECT_TRUE(none.empty());
}

// ---- The stream drawn by an HP-GL renderer ---------------------------------

// hp2xx on the PATH, or "" when there is none.
std::string FindHp2xx() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t at = 0; at <= dirs.size();) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    std::filesystem::path candidate = std::filesystem::path(dirs.substr(at, end - at)) / "hp2xx";
    std::error_code ec;
    if (end > at && std::filesystem::is_regular_file(candidate, ec)) return candidate.string();
    at = end + 1;
  }
  return "";
}

// The pixels of a PNG as 8-bit grey; false when it cannot be read.
bool ReadGrey(const std::string& file, int& width, int& height, std::vector<uint8_t>& pixels) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return false;
  image.format = PNG_FORMAT_GRAY;
  pixels.assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  return true;
}

TEST_F(PlotterTest, RecordedStreamRendersToAPicture) {
  const std::string hp2xx = FindHp2xx();
  if (hp2xx.empty()) NCW_SKIP_OR_FAIL_UNDER_CI("hp2xx is not installed (tools/install-deps installs it)");
  Open();
  const PlotView view = MillPlotView();
  link.SetUp(view, "0100", "MILL", true);
  BlockRun run(Mill20x12(), view.Mapping(), link);
  run.Run({"G00 X1. Y.96", "G01 X2. F10.", "G02 X3. I.5 J0", "G01 Y6.", "X10.", "G03 X15. Y6. I2.5 J0", "G00 X0 Y0"});
  link.ShutDown();

  const std::filesystem::path in = rig.c / "plot.hpgl";
  const std::filesystem::path out = rig.c / "plot.png";
  test::WriteHostFile(in, Sent());
  const std::string command =
      "'" + hp2xx + "' -q -m png -f '" + out.string() + "' '" + in.string() + "' </dev/null >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  int width = 0, height = 0;
  std::vector<uint8_t> grey;
  ASSERT_TRUE(ReadGrey(out.string(), width, height, grey));
  EXPECT_GT(width, 100);
  EXPECT_GT(height, 50);
  // Ink on the paper: pixels unlike the background of the corner.
  const uint8_t paper = grey[0];
  size_t ink = 0;
  for (uint8_t g : grey) ink += g != paper;
  EXPECT_GT(ink, 500u);
  EXPECT_LT(ink, grey.size() / 2);
}

}  // namespace
}  // namespace ncw
