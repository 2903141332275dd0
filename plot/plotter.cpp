#include "plot/plotter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/text.h"
#include "platform/errors.h"
#include "tapeio/load.h"

namespace ncw {
namespace {

constexpr char kEtx = 3;  // ends a label
constexpr char kDc4 = 20;
constexpr char kEsc = 27;

// After the initialisation: a pause of 1000 empty loop turns, a moment for
// the plotter to take it in before anything else comes.
constexpr int64_t kInitPauseMs = EmptyLoopMs(1000);

// The paper area the frame is scaled onto, in plotter units: P1 at
// (500, 500), P2 at most (9500, 7650).
constexpr double kPaperLeft = 500;
constexpr double kPaperWidth = 9000;
constexpr double kPaperRight = 9500;
constexpr double kPaperTop = 7650;
constexpr double kTickHeight = 6750;  // the height the Y ticks share out
constexpr double kWindowLow = 499;    // the window's lower left corner, both ways

// The screen's vertical pixel aspect, so that a plotted arc has the screen's shape.
constexpr double kArcAspect = 0.41666;

// Plotter units of a screen coordinate.
std::string Units(double pixels) { return NumText(pixels * 10); }
std::string At(double x, double y) { return Units(x) + "," + Units(y); }

}  // namespace

PlotterLink::~PlotterLink() {
  if (open_) PortCloser(line_.port).Abort();
}

Status PlotterLink::Open(Platform& p, const std::string& device) {
  Close();
  line_ = TransferLine{};
  TransferSettings& s = line_.settings;
  s.SerialDevice = device;
  s.baudChoice = kPlotterBaudChoice;
  s.parity = kPlotterParity;
  s.dataBits = kPlotterDataBits;
  s.pacingUnits = kBaudList[kPlotterBaudChoice].pacingUnits;
  const int err = OpenTransferLine(p, line_);
  open_ = err == kOk;
  return err;
}

bool PlotterLink::IsOpen() const { return open_ && line_.port && line_.port->IsOpen(); }

void PlotterLink::Send(std::string_view text) {
  if (!IsOpen()) return;
  try {
    SendBytes(line_, text);
  } catch (const TransferAborted&) {
    PortCloser(line_.port).Abort();
    open_ = false;
    throw;
  }
}

void PlotterLink::SetUp(const PlotView& view, const std::string& programNumber, const std::string& machineFile,
                        bool labels) {
  if (!IsOpen()) return;
  // Plotter on, initialise twice, pen 1.
  Send(std::string{kDc4, '7', kDc4, '7', kEsc} + ".Y;IN;IN;SP1;");
  line_.p->Pause(kInitPauseMs);

  if (labels) {
    // Inches of horizontal travel at the current zoom; the Y ticks count
    // three quarters of them.
    const double inchesH = view.travelH / (view.scale * 10000);
    const double inchesV = inchesH * 0.75;
    Send(std::string{kEsc} + ".@:;PU;PA 300,50;SS;LB KELM plot of program # " + programNumber + "    machine file # " +
         machineFile + "    each hash mark = 1 inch" + kEtx + "PU;PA 500,500;PD;");
    // Ticks a travel too wide for the paper puts on one spot go once.
    auto ticks = [&](double inches, double length, auto text) {
      const double spacing = std::trunc(length / inches);
      const long count = spacing > 0 ? std::lround(inches) : std::min(1L, std::lround(inches));
      for (long i = 1; i <= count; ++i) Send(text(NumText(static_cast<double>(i) * spacing + kPaperLeft)));
    };
    ticks(inchesH, kPaperWidth, [](const std::string& at) { return "PA " + at + ",500;XT;"; });
    Send("PU;PA 500,500;PD;");
    ticks(inchesV, kTickHeight, [](const std::string& at) { return "PA 500," + at + ";YT;"; });
  }

  // The screen frame at base resolution onto P1 and P2: the bottom row to
  // P1, the top row to P2, keeping the frame's shape.
  double p2y = std::round(view.travelV / view.travelH * kPaperWidth + kPaperLeft);
  double p2x = kPaperRight;
  if (p2y > kPaperTop) {
    p2x = std::round(p2x / p2y * kPaperTop);
    p2y = kPaperTop;
  }
  // The window in the plotter's user units (screen pixels x 10).
  const double frameW = view.travelH / view.upx * 10, frameH = view.travelV / view.upy * 10;
  if (p2x > kPaperLeft && p2y > kPaperLeft && std::isfinite(frameW) && std::isfinite(frameH)) {
    auto userX = [&](double px) { return view.left * 10 + (px - kPaperLeft) / (p2x - kPaperLeft) * frameW; };
    auto userY = [&](double py) { return view.bottom * 10 - (py - kPaperLeft) / (p2y - kPaperLeft) * frameH; };
    window_ = {std::min(userX(kWindowLow), userX(kPaperRight)), std::max(userX(kWindowLow), userX(kPaperRight)),
               std::min(userY(kWindowLow), userY(kPaperTop)), std::max(userY(kWindowLow), userY(kPaperTop))};
  } else {
    window_ = Window{};
  }
  Send("PU;IP 500,500," + NumText(p2x) + "," + NumText(p2y) + ";SC " + NumText(view.left * 10) + "," +
       NumText(view.travelH * 10 / view.upx + view.left * 10) + "," + NumText(view.bottom * 10) + "," +
       NumText((view.bottom - view.travelV / view.upy) * 10) + ";IW 499,499,9500,7650;");
}

void PlotterLink::MarkStart(double x, double y) { Send("PA " + At(x, y) + ";PD;"); }

void PlotterLink::PenUpTo(double x, double y) { Send("PU;PA " + At(x, y) + ";PD;"); }

void PlotterLink::MarkPoint(double x, double y) { PenUpTo(x, y); }

void PlotterLink::Home(double x, double y) { PenUpTo(x, y); }

void PlotterLink::RapidLineType() { Send("LT 3,2;"); }

void PlotterLink::DrawRapidCorner(double x, double y) { Send("PA " + At(x, y) + ";"); }

void PlotterLink::EndOfMove(double x, double y) { Send("PA " + At(x, y) + ";LT;"); }

void PlotterLink::DrawArc(double cx, double cy, double radius, double start, double end, int stepSign) {
  // Finer than the screen's step for small arcs, about 1.6 plotter units
  // apart for large ones.
  const double step = 2 * std::numbers::pi / (2 * radius + 20) * (stepSign < 0 ? -1 : 1);
  // The most one step moves a point, in plotter units, with the cut to whole units.
  const double reach = std::fabs(step * radius) * 10 + 2;
  ForEachArcAngle(start, end, step, [&](double a) -> long {
    const double x = std::trunc((std::cos(a) * radius + cx) * 10);
    const double y = std::trunc((cy - std::sin(a) * radius * kArcAspect) * 10);
    Send("PA" + NumText(x) + "," + NumText(y) + ";");
    // Far outside the window the points that cannot reach it are passed
    // over: every point within k steps lies within k x reach of this one, and
    // so does the line to it, which the plotter would not draw.
    const double out = window_.Outside(x, y);
    if (out > 2 * reach) return static_cast<long>(std::min(std::ceil(out / reach), 1e15)) - 2;
    return 0;
  });
}

void PlotterLink::DrawCycleBox(double x, double y, double x0, double y0) {
  // From the start point: dashed to (x0, y), solid to (x, y) and on to
  // (x, y0), dashed back to the start.
  Send("LT3,2;PA " + At(x0, y) + ";LT;PA " + At(x, y) + "," + At(x, y0) + ";LT3,2;PA " + At(x0, y0) + ";LT;");
}

void PlotterLink::Nudge(int scan) {
  switch (scan) {
    case keys::kUp: Send("PR 0,10;"); break;
    case keys::kDown: Send("PR 0,-10;"); break;
    case keys::kRight: Send("PR 20,0;"); break;
    case keys::kLeft: Send("PR -20,0;"); break;
    default: break;
  }
}

void PlotterLink::ShutDown() {
  // Pen away, scaling off, to the origin, plotter off.
  Send(std::string("SP;SC;PA 0,0;") + kEsc + ".Z;");
  Close();
}

void PlotterLink::Close() {
  if (open_ && line_.port && line_.port->IsOpen()) {
    FinishSending(line_);
    line_.port->Close();
  }
  open_ = false;
}

bool PlotterLink::TakeStepRequest() {
  const bool step = line_.stepPlot;
  line_.stepPlot = false;
  return step;
}

}  // namespace ncw
