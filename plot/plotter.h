// The pen plotter as a second drawing sink: every drawing step of a plot run
// goes out as HP-GL text on a serial port, with the RS-232 device-control
// escapes of the plotter (on, off, label configuration). Plotter user units
// are screen pixels times ten; the scaling instructions make the travel frame
// fill a fixed area of the paper. The plotter keeps no drawing state of its
// own: the screen plot's pen is the pen.
//
// Everything goes through the character sender, so any call that sends may
// throw TransferAborted (ESC while sending or while the plotter holds the
// line). The link has closed its port by then; the plot run catches it and
// ends.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "plot/motion.h"
#include "plot/plot_view.h"
#include "tapeio/transfer.h"

namespace ncw {

// The plotter's line: 2400 baud (entry 5 of the baud list, with its pacing),
// even parity, 7 data bits, 1 stop bit.
constexpr int kPlotterBaudChoice = 5;
constexpr char kPlotterParity = 'E';
constexpr int kPlotterDataBits = 7;

class PlotterLink : public PlotSink {
 public:
  PlotterLink() = default;
  ~PlotterLink() override;
  PlotterLink(const PlotterLink&) = delete;
  PlotterLink& operator=(const PlotterLink&) = delete;

  // Opens `device` ("COM1:" or "COM2:") for the plotter, with the CTS/DSR
  // watch of the sender. Nothing is sent. Returns 0 or the platform error
  // number (the port is then closed).
  Status Open(Platform& p, const std::string& device);
  bool IsOpen() const;

  // Plotter on, initialisation and pen 1, a short pause; with labels the
  // label line and the one-inch ticks along the bottom and left edges; then
  // the scaling of the screen frame onto the paper. The program number and
  // machine file name go into the label as typed.
  void SetUp(const PlotView& view, const std::string& programNumber, const std::string& machineFile, bool labels);

  // The drawing of the run.
  void MarkStart(double x, double y) override;         // pen to the start point, down
  void MarkPoint(double x, double y) override;         // pen up to the point, down again
  void RapidLineType() override;                       // dashed line type
  void EndOfMove(double x, double y) override;         // to the end point, solid line type
  void DrawLine(double, double, LineKind) override {}  // EndOfMove draws it
  void DrawRapidCorner(double x, double y) override;
  void DrawArc(double cx, double cy, double radius, double start, double end, int stepSign) override;
  void DrawCycleBox(double x, double y, double x0, double y0) override;
  void MarkHole(double, double) override {}

  // The keys of the plot: HOME lifts the pen to the point; the cursor keys
  // (scan codes 72, 80, 77, 75) move it relatively, as on the screen.
  void Home(double x, double y);
  void Nudge(int scan);
  // Pen away, scaling off, to the origin, plotter off; the line is let run
  // out and the port closed.
  void ShutDown();
  // Lets what was sent leave the line, then closes the port.
  void Close();
  // True once after F7 or F9 was pressed while the plotter was being sent to.
  bool TakeStepRequest();

 private:
  // Hands the text to the sender; nothing while closed. ESC closes the port
  // (throwing away what waits in the driver) and passes TransferAborted on.
  void Send(std::string_view text);
  void PenUpTo(double x, double y);

  // What the plotter draws of its user units (screen pixels x 10): the
  // window of the scaling; everything until the first set-up.
  struct Window {
    double left = -HUGE_VAL, right = HUGE_VAL, top = -HUGE_VAL, bottom = HUGE_VAL;
    // How far a point lies outside, along the farther axis; 0 inside.
    double Outside(double x, double y) const { return std::max({left - x, x - right, top - y, y - bottom, 0.0}); }
  };

  TransferLine line_;
  bool open_ = false;
  Window window_;
};

}  // namespace ncw
