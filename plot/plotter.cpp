#include "plot/plotter.h"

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

// The screen's vertical pixel aspect, so that a plotted arc has the screen's shape.
constexpr double kArcAspect = 0.41666;

// Plotter units of a screen coordinate.
std::string Units(double pixels) { return NumText(pixels * 10); }
std::string At(double x, double y) { return Units(x) + "," + Units(y); }

}  // namespace

PlotterLink::~PlotterLink() {
  if (open_) PortCloser(line_.port).Abort();
}

int PlotterLink::Open(Platform& p, const std::string& device) {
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
    Send(std::string{kEsc} + ".@:;PU;PA 300,50;SS;LB KELM plot of program # " + programNumber +
         "    machine file # " + machineFile + "    each hash mark = 1 inch" + kEtx + "PU;PA 500,500;PD;");
    const long ticksH = std::lround(inchesH);
    for (long i = 1; i <= ticksH; ++i)
      Send("PA " + NumText(static_cast<double>(i) * std::trunc(kPaperWidth / inchesH) + kPaperLeft) + ",500;XT;");
    Send("PU;PA 500,500;PD;");
    const long ticksV = std::lround(inchesV);
    for (long i = 1; i <= ticksV; ++i)
      Send("PA 500," + NumText(static_cast<double>(i) * std::trunc(kTickHeight / inchesV) + kPaperLeft) + ";YT;");
  }

  // The screen frame at base resolution onto P1 and P2: the bottom row to
  // P1, the top row to P2, keeping the frame's shape.
  double p2y = std::round(view.travelV / view.travelH * kPaperWidth + kPaperLeft);
  double p2x = kPaperRight;
  if (p2y > kPaperTop) {
    p2x = std::round(p2x / p2y * kPaperTop);
    p2y = kPaperTop;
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
  ForEachArcAngle(start, end, step, [&](double a) {
    Send("PA" + NumText(std::trunc((std::cos(a) * radius + cx) * 10)) + "," +
         NumText(std::trunc((cy - std::sin(a) * radius * kArcAspect) * 10)) + ";");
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
