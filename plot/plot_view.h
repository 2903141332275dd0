// The screen plot's view of the machine: which axes the screen shows, the
// travel range, the base resolution of the 640 x 200 plane, the operator's
// zoom and shifts, and the frame's place on the plane. The screen plot and
// the plotter both work from it.
#pragma once

#include "plot/motion.h"

namespace ncw {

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
  // The interpreter's mapping at the current zoom.
  PlotMapping Mapping() const;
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

}  // namespace ncw
