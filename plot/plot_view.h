// The screen plot's view of the machine: which axes the screen shows, the
// travel range, the base resolution of the 640 x 200 plane, the operator's
// zoom and shifts, and the frame's place on the plane. The screen plot and
// the plotter both work from it.
#pragma once

#include "plot/canon.h"
#include "plot/motion.h"
#include "plot/plot_sink.h"

namespace ncw {

// The view's scaling of plane tenths to pixels at the current zoom: the
// plane and its orientation, the frame's place, the resolution and the
// operator's shifts.
struct PlotMapping {
  int horizontal = 1, vertical = 2, depth = 3;
  int orientation = 1;
  double left = 0, bottom = 0;    // frame: left pixel column, bottom pixel row
  double tenthsPerPixelH = 1;     // zoomed resolution, horizontal
  double tenthsPerPixelV = 1;     // zoomed resolution, vertical
  double shiftH = 0, shiftV = 0;  // operator's shifts in tenths
  double travelV = 0;             // vertical travel in tenths (lathe type 2/4 view)

  struct Point {
    double x, y;
  };
  // The screen point of a plane position in tenths.
  Point ToScreen(double pH, double pV) const;
  MotionPlane Plane() const { return {horizontal, vertical, depth, orientation}; }
};

struct PlotView {
  // 1 X-Y, 2 X-Z, 3 Y-Z for mills; 4 lathe types 2 and 4; 5 lathe type 3.
  int orientation = 1;
  int horizontal = 1, vertical = 2, depth = 3;  // machine axes 1 X, 2 Y, 3 Z
  double diameterFactor = 1;
  double travelH = 0, travelV = 0;  // TH, TV in tenths (TV for the radius on a diameter lathe)
  double homeH = 0, homeV = 0;      // machine home of H and V, tenths (V as a machine position)
  double upx = 1, upy = 1;          // tenths per pixel at scale 1
  double left = 0, bottom = 0;      // frame: left pixel column, bottom pixel row
  double scale = 1;                 // s, at least 1
  double shiftH = 0, shiftV = 0;    // in tenths

  double Upxs() const { return upx / scale; }
  double Upys() const { return upy / scale; }
  double FrameWidth() const { return travelH / upx; }   // W, pixels
  double FrameHeight() const { return travelV / upy; }  // Hh, pixels
  // The mapping at the current zoom, and the plane it shows.
  PlotMapping Mapping() const;
  MotionPlane Plane() const { return {horizontal, vertical, depth, orientation}; }
  // The machine position of H and V under a screen point (the inverse mapping).
  StartPoint MachineAt(double x, double y) const;
};

// The base resolution and the frame's place from travelH and travelV: a
// machine at least 1.5 times as wide as high fills the width, a squarer one
// fills the height and is centred.
void ScalePlotView(PlotView& view);

// The view of a machine in an orientation (1-3 for mills, 4 or 5 for
// lathes): axes, travels, home, diameter factor and the base scaling.
PlotView ViewFor(const MachineData& machine, int orientation);

// The view in front of the drawing sinks (the screen plot, the plotter, a
// test's recorder): each canonical move of the interpreter becomes pixels
// on the 640 x 200 plane through the mapping, and the drawing requests of
// plot_sink.h go to the sink. It keeps the pen point on the screen, which
// the plot's keys move as well.
class PlotViewAdapter : public CanonSink {
 public:
  explicit PlotViewAdapter(PlotSink& sink) : sink_(sink) {}
  // The mapping of the run and the machine's diameter factor (2 for a
  // lathe programmed in diameters).
  void SetView(const PlotMapping& mapping, double diameterFactor) {
    map_ = mapping;
    diameterFactor_ = diameterFactor;
  }
  const PlotMapping& Mapping() const { return map_; }

  // The pen point: where the last move ended on the screen.
  PlotMapping::Point Pen() const { return pen_; }
  void SetPen(PlotMapping::Point p) { pen_ = p; }
  // The pen point becomes the start of the next move.
  void Settle() { start_ = pen_; }

  void StartAt(const MachinePoint& at) override;
  void StraightTraverse(const MachinePoint& to, const CanonTraverse& traverse) override;
  void StraightFeed(const MachinePoint& to) override;
  void ArcFeed(const MachinePoint& to, const CanonArc& arc) override;
  void MoveUnseen(const MachinePoint& to) override;
  void ToolSetting(const MachinePoint& at, CanonLine line) override;
  void TurningCycle(const MachinePoint& corner, const CanonTraverse* traverse, bool setting) override;
  void HoleDone() override;

 private:
  // The pen to the screen point of `to`, the move starting where it was.
  PlanePoint Advance(const MachinePoint& to);
  // The dashed line type of a rapid move, and its corner when its axes
  // move each at its own rate.
  void Traverse(const PlanePoint& to, const CanonTraverse& traverse);

  PlotSink& sink_;
  PlotMapping map_;
  double diameterFactor_ = 1;
  PlotMapping::Point pen_{}, start_{};
};

}  // namespace ncw
