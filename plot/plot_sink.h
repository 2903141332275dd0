// The drawing side of the toolpath plot: what the view adapter (plot_view.h)
// asks to be drawn of the interpreter's moves, in the screen's coordinates,
// and the fan-out of those requests to the screen and the plotter.
//
// Every position is a point of the 640 x 200 graphics plane in pixels, as a
// real number that is not rounded yet: x grows to the right from column 0, y
// grows downward from row 0 (the top row). A point may lie anywhere, far off
// the plane as well; each sink clips what it cannot show. Angles are radians,
// counted counter-clockwise as the picture is seen (0 points to the right,
// pi/2 up the screen), and a radius is counted in horizontal pixels: the
// vertical radius is 5/12 of it, the height of a pixel over its width.
#pragma once

#include <vector>

namespace ncw {

enum class LineKind { Rapid, Feed };

class PlotSink {
 public:
  virtual ~PlotSink() = default;
  // Sets the pen to (x, y) without drawing (a coordinate setting, home). The
  // point itself is marked.
  virtual void MarkPoint(double x, double y) = 0;
  // The first point of a run and of every restart, at (x, y): where the pen
  // starts.
  virtual void MarkStart(double x, double y) { MarkPoint(x, y); }
  // A rapid move follows (before its corner and its line).
  virtual void RapidLineType() {}
  // Every interpreted move ends at (x, y), drawn or not (lines, arcs, arcs
  // that cannot be shown or are rejected, coordinate settings); not a turning
  // cycle.
  virtual void EndOfMove(double /*x*/, double /*y*/) {}
  // A straight line from the last pen point to (x, y): dashed for rapid,
  // solid for feed. (x, y) becomes the pen point.
  virtual void DrawLine(double x, double y, LineKind kind) = 0;
  // The intermediate corner (x, y) of a rapid move whose axes are not
  // interpolated: a dashed line to it from the pen point.
  virtual void DrawRapidCorner(double x, double y) = 0;
  // An arc around the centre (cx, cy) with `radius` in horizontal pixels,
  // from the angle `start` until the angle passes `end`; the angle grows for
  // stepSign +1 (counter-clockwise on the screen) and falls for -1.
  virtual void DrawArc(double cx, double cy, double radius, double start, double end, int stepSign) = 0;
  // The box of a lathe turning cycle between the corners (x, y) and (x0, y0).
  virtual void DrawCycleBox(double x, double y, double x0, double y0) = 0;
  // The small circle of a finished canned-cycle hole, around (x, y).
  virtual void MarkHole(double x, double y) = 0;
};

// Hands every request to each of its sinks in turn (the screen, the plotter).
class PlotSinks : public PlotSink {
 public:
  void Add(PlotSink* sink) { sinks_.push_back(sink); }
  void Remove(PlotSink* sink);

  void MarkPoint(double x, double y) override;
  void MarkStart(double x, double y) override;
  void RapidLineType() override;
  void DrawLine(double x, double y, LineKind kind) override;
  void DrawRapidCorner(double x, double y) override;
  void DrawArc(double cx, double cy, double radius, double start, double end, int stepSign) override;
  void DrawCycleBox(double x, double y, double x0, double y0) override;
  void MarkHole(double x, double y) override;
  void EndOfMove(double x, double y) override;

 private:
  std::vector<PlotSink*> sinks_;
};

}  // namespace ncw
